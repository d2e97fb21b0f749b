// The real backend client (PlarixApi: Plarix.Rquest, RegisterOrLogin, AES.AESEncrypt) against
// the reference backend over HTTP on loopback: both sides of the same wire.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "backend/AES.h"
#include "backend/Plarix.h"
#include "core/BuildSettings.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/platform/CurlHttp.h"
#include "tests/support/ClientRequest.h"

namespace {

using namespace PlarixApi;

// Runs the game's own backend client against a live service on a loopback port, from login through
// game start and end report to the leaderboard. The fixture gives both sides the same end token
// keys and points the client's global build settings at the port the service got. Requests are
// sent from the test and answered while the engine world is stepped, so each helper steps frames
// until its answer is there. A test logs in first, then starts a game for a game token, builds a
// run around that token and reports it encrypted.
class DevserverEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build settings are global to the process, so the whole object is kept here and put back
    // in TearDown; otherwise later tests would talk to a stopped server.
    saved_ = BuildSettings::Current();
    std::random_device seed;
    dir_ = std::filesystem::temp_directory_path() /
           ("devserver-e2e-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(dir_ / "client");

    devserver::ServerSettings s;
    s.dbPath = (dir_ / "server.db").string();
    s.endTokenKeyTest = *devserver::RandomHex(16);
    s.endTokenKeyProduction = *devserver::RandomHex(16);
    s.endTokenIV = *devserver::RandomHex(8);
    // Two strikes match the two cheating reports of the blocking test; a higher limit would leave
    // that account open.
    s.strikesToBlock = 2;
    s.checkWallClock = false;  // the runs are reported at once
    // The service reads the fixture's clock, the same one that dates the login tokens. It stands
    // still during a test, so no token ages.
    service_ = std::make_unique<devserver::Service>(s, [this] { return now_.load(); });
    std::string error;
    ASSERT_TRUE(service_->Open(true, error)) << error;
    auto port = service_->Start(0);
    ASSERT_TRUE(port);

    auto& settings = BuildSettings::Current();
    settings.IsTest = true;
    settings.TestServerAddress = "http://127.0.0.1:" + std::to_string(*port) + "/bogsprint/v1";
    settings.ProductionServerAddress = "http://127.0.0.1:" + std::to_string(*port) + "/api/v1";
    // The client encrypts the end report with these values and the service has to read it with its
    // own copy, so both must be equal.
    settings.EndTokenKeyTest = s.endTokenKeyTest;
    settings.EndTokenKeyProduction = s.endTokenKeyProduction;
    settings.EndTokenIV = s.endTokenIV;

    services_ = std::make_unique<engine::Services>(engine::Services::Headless(dir_ / "client"));
    world_ = std::make_unique<engine::World>(services_.get());
    world_->SetFixedStep(1.0f / 60.0f);

    key_ = *devserver::FromHex(*devserver::RandomHex(32));
    wallet_ = *devserver::AddressOfKey(key_);
  }

  void TearDown() override {
    // The world holds a raw pointer to the services and so goes first; the directory is removed
    // last, once the service using its database is gone.
    world_.reset();
    services_.reset();
    service_.reset();
    BuildSettings::Current() = saved_;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
    return testsupport::StepUntil(*world_, done, maxFrames);
  }

  // One request through the client; the parsed answer (nullptr: none).
  template <class Rq>
  std::shared_ptr<typename Rq::Result> Send(const Rq& rq) {
    return testsupport::Request(*world_, rq);
  }

  std::string LoginToken() {
    return *devserver::MakeLoginToken(key_, "bsc-testnet", "e2e-player", now_);
  }

  // Returns -1 when the callback has not come within the 600 frames, which is 10 s of world time
  // at the fixed step of 1/60 s.
  int Login() {
    std::optional<int> outcome;
    Plarix::Instance()->RegisterOrLogin("e2e-player", LoginToken(), [&](int o) { outcome = o; });
    EXPECT_TRUE(StepUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(-1);
  }

  // Takes the contract address from the service's own list, and returns an empty string when
  // either request fails.
  std::string StartGame() {
    auto contracts = Send(ContractAddressListRquest{});
    EXPECT_TRUE(Plarix::isSuccess(contracts));
    if (!Plarix::isSuccess(contracts) || contracts->data.KLN.empty()) return "";
    GameStartRquest rq;
    rq.data.seasonId = "2";
    rq.data.wallet = wallet_;
    rq.data.murboAddress = "3";
    rq.data.token = LoginToken();
    rq.data.contractAddress = contracts->data.KLN[0];
    auto r = Send(rq);
    EXPECT_TRUE(Plarix::isSuccess(r)) << (r ? r->code : "no answer");
    return Plarix::isSuccess(r) ? r->data : "";
  }

  // A run whose figures agree with each other: 4000 of distance in 40,000 ms is 100 a second, the
  // two coins of the block are the two awards, and the total follows the score rule with no bonus.
  GameEndRquestData Run(const std::string& gameToken) {
    GameEndRquestData d;
    d.seasonId = "2";
    d.gameToken = gameToken;
    d.runTime = 40'000;
    d.distance = 4000;
    d.distanceScore = 3999;
    d.awardsCount = 2;
    d.totalAwardsScore = 2;
    d.blocks = {{"017", {{"Coin", 2}}}};
    d.totalScore = devserver::FinalScore(0.0f, d.distanceScore, d.totalAwardsScore);
    return d;
  }

  // A failed encryption becomes an empty token, which the check below reports. The token sent is
  // kept so that the log can be searched for it.
  std::shared_ptr<GameEndResult> EndGame(const GameEndRquestData& d) {
    GameEndRquest rq;
    rq.endToken = AES::AESEncrypt(WriteJson(d)).value_or("");
    EXPECT_FALSE(rq.endToken.empty());
    lastEndToken_ = rq.endToken;
    return Send(rq);
  }

  std::atomic<std::int64_t> now_{devserver::Service::SystemNowMs()};
  std::filesystem::path dir_;
  std::unique_ptr<devserver::Service> service_;
  std::unique_ptr<engine::Services> services_;
  std::unique_ptr<engine::World> world_;
  BuildSettings saved_;
  std::string key_;
  std::string wallet_;
  std::string lastEndToken_;
};

TEST_F(DevserverEndToEnd, RankedRunFromLoginToLeaderboard) {
  // Capturing starts before the login, so the checks at the end cover every request of the test.
  engine::LogCapture log;
  ASSERT_EQ(Login(), Plarix::kLoggedIn);
  const std::string first = PlarixNet::GetToken();
  ASSERT_FALSE(first.empty());
  // A stored token is refreshed, not registered again.
  ASSERT_EQ(Login(), Plarix::kLoggedIn);
  EXPECT_NE(PlarixNet::GetToken(), first);

  auto season = Send(SeasonCurrentRquest{});
  ASSERT_TRUE(Plarix::isSuccess(season));
  EXPECT_EQ(season->data.id, 2);

  const std::string gameToken = StartGame();
  ASSERT_FALSE(gameToken.empty());
  const auto run = Run(gameToken);
  auto end = EndGame(run);
  ASSERT_TRUE(Plarix::isSuccess(end)) << (end ? end->code : "no answer");

  SeasonUserScoreTopRquest top;
  top.seasonId = "2";
  auto best = Send(top);
  ASSERT_TRUE(Plarix::isSuccess(best));
  EXPECT_EQ(best->data, run.totalScore);
  SeasonRankRquest rank;
  rank.seasonId = "2";
  rank.pageSize = 10;
  auto board = Send(rank);
  ASSERT_TRUE(Plarix::isSuccess(board));
  ASSERT_FALSE(board->data.empty());
  EXPECT_EQ(board->data[0].wallet, wallet_);
  EXPECT_EQ(board->data[0].topScore, run.totalScore);

  // The same end report again (an answer the client never saw): the same answer, booked once.
  auto replay = EndGame(run);
  ASSERT_TRUE(Plarix::isSuccess(replay));
  EXPECT_EQ(replay->data, end->data);
  // Another report for the spent game token is refused.
  auto other = run;
  // Distance becomes 3990 and its score 3989, with the total worked out again, so the report is
  // consistent and only the spent game token is left to refuse it.
  other.distance -= 10;
  other.distanceScore -= 10;
  other.totalScore = devserver::FinalScore(0.0f, other.distanceScore, other.totalAwardsScore);
  auto second = EndGame(other);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->success);
  EXPECT_EQ(second->code, devserver::codes::kUsed);
  // Three end reports were sent, yet one row may exist: the replay and the refused report must add
  // none.
  EXPECT_EQ(service_->WithDb([](devserver::Db& db) {
    devserver::Stmt s(db, "SELECT COUNT(*) FROM runs");
    s.Step();
    return s.Int(0);
  }),
            1);

  // Neither side logs the bearer token, the wallet login token or the end token.
  EXPECT_FALSE(log.Contains(first));
  EXPECT_FALSE(log.Contains(PlarixNet::GetToken()));
  EXPECT_FALSE(log.Contains(LoginToken().substr(LoginToken().rfind(':') + 1)));
  ASSERT_FALSE(lastEndToken_.empty());
  EXPECT_FALSE(log.Contains(lastEndToken_));
  // A form body carries the token percent-encoded, so a logged body could slip past the search for
  // the plain text.
  EXPECT_FALSE(log.Contains(PercentEncode(lastEndToken_)));
}

TEST_F(DevserverEndToEnd, CheatingRunsAreFlaggedUntilTheAccountIsBlocked) {
  ASSERT_EQ(Login(), Plarix::kLoggedIn);
  for (int i = 0; i < 2; ++i) {
    // The second start must still succeed, as the account has one strike by then; the second
    // report brings the other.
    auto run = Run(StartGame());
    run.totalScore += 1000;  // not the score rule for any bonus
    auto end = EndGame(run);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, kCodeCheating);
  }
  GameStartRquest rq;
  rq.data.seasonId = "2";
  rq.data.wallet = wallet_;
  rq.data.murboAddress = "3";
  rq.data.token = LoginToken();
  // This address is not taken from the service's list; the expected code shows that the block is
  // what gets reported.
  rq.data.contractAddress = "0x0";
  auto blocked = Send(rq);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->code, kCodeAccountBlocked);
}

}  // namespace
