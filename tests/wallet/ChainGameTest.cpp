// A ranked game on a real local chain, as the game plays it: e-mail login with our wallet SDK,
// RegisterOrLogin with the reference backend, the contract list the backend takes from the
// chain's deployment, the holdings read from the chain, a game start with an NFT the account
// owns (checked by the backend with ownerOf) and an end report scored with exactly that NFT's
// bonus. NFTs the account does not own, and bonuses of other levels, are refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/AES.h"
#include "devserver/Crypto.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"
#include "engine/Log.h"
#include "tests/support/ClientRequest.h"
#include "tests/wallet/ChainFixture.h"
#include "wallet/WalletSDK.h"

namespace {

using namespace PlarixApi;

constexpr char kEmail[] = "ranked.player@example.org";

class ChainGameTest : public wallettest::ChainWorld<kEmail> {
 protected:
  void SetUp() override {
    ChainWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    login_ = WalletSDK::Instance()->WalletRe();
    StartBackend(chain_->contracts()["rpc"]);

    std::optional<int> outcome;
    Plarix::Instance()->RegisterOrLogin(login_->uuid, login_->token, [&](int o) { outcome = o; });
    ASSERT_TRUE(StepUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(*outcome, Plarix::kLoggedIn);
  }
  void TearDown() override {
    service_.reset();
    Plarix::MurboConfigListResultDatas.clear();
    ChainWorld::TearDown();
  }

  // The reference backend on a free port, reading the chain's deployment file; `rpc` is the
  // node it asks.
  void StartBackend(const std::string& rpc) {
    service_.reset();
    devserver::ServerSettings s;
    s.dbPath = (dir_.path() / "server.db").string();
    s.endTokenKeyTest = *devserver::RandomHex(16);
    s.endTokenKeyProduction = *devserver::RandomHex(16);
    s.endTokenIV = *devserver::RandomHex(8);
    s.checkWallClock = false;  // the runs are reported at once
    s.chainContracts = (chainDir_->path() / "contracts.json").string();
    s.chainRpc = rpc;
    service_ = std::make_unique<devserver::Service>(s);
    std::string error;
    ASSERT_TRUE(service_->Open(true, error)) << error;
    auto port = service_->Start(0);
    ASSERT_TRUE(port);
    auto& settings = BuildSettings::Current();
    settings.TestServerAddress = "http://127.0.0.1:" + std::to_string(*port) + "/bogsprint/v1";
    settings.ProductionServerAddress = "http://127.0.0.1:" + std::to_string(*port) + "/api/v1";
    settings.EndTokenKeyTest = s.endTokenKeyTest;
    settings.EndTokenKeyProduction = s.endTokenKeyProduction;
    settings.EndTokenIV = s.endTokenIV;
  }

  template <class Rq>
  std::shared_ptr<typename Rq::Result> Send(const Rq& rq) {
    return testsupport::Request(*world_, rq);
  }

  // What the login screen and the main menu fetch: contract addresses and NFT configuration.
  void FetchConfiguration() {
    auto contracts = Send(ContractAddressListRquest{});
    ASSERT_TRUE(Plarix::isSuccess(contracts));
    Plarix::AddContractAddresses(contracts->data);
    auto config = Send(MurboConfigListRquest{});
    ASSERT_TRUE(Plarix::isSuccess(config));
    ASSERT_FALSE(config->data.empty()) << "the seed configures the NFT levels";
    Plarix::MurboConfigListResultDatas = config->data;
  }

  // The account's KLN NFTs as the pre-run check reads them.
  std::vector<NftData> OwnKln() {
    const auto got = Holdings();
    std::vector<NftData> out;
    if (!got) return out;
    for (const auto& n : got->result.nfts)
      if (devserver::SameAddress(n.address, Kln())) out.push_back(n);
    return out;
  }

  std::shared_ptr<GameStartResult> StartGame(const std::string& tokenId) {
    GameStartRquest rq;
    rq.data.seasonId = "2";
    rq.data.wallet = login_->chain()->public_address;
    rq.data.murboAddress = tokenId;
    rq.data.token = login_->token;
    rq.data.contractAddress = Kln();
    return Send(rq);
  }

  std::shared_ptr<GameEndResult> EndGame(const std::string& gameToken, float bonus) {
    GameEndRquestData d;
    d.seasonId = "2";
    d.gameToken = gameToken;
    d.runTime = 40'000;
    d.distance = 4000;
    d.distanceScore = 3999;
    d.awardsCount = 2;
    d.totalAwardsScore = 2;
    d.blocks = {{"017", {{"Coin", 2}}}};
    d.totalScore = devserver::FinalScore(bonus, d.distanceScore, d.totalAwardsScore);
    GameEndRquest rq;
    rq.endToken = AES::AESEncrypt(WriteJson(d)).value_or("");
    EXPECT_FALSE(rq.endToken.empty());
    endTokens_.push_back(rq.endToken);
    return Send(rq);
  }

  static std::string Kln() { return chain_->contracts()["KLN"][0]; }

  std::unique_ptr<devserver::Service> service_;
  std::shared_ptr<WalletResult> login_;
  std::vector<std::string> endTokens_;
};

TEST_F(ChainGameTest, OwnedNftStartsAGameScoredWithExactlyItsBonus) {
  engine::LogCapture log;
  FetchConfiguration();
  ASSERT_EQ(Plarix::KLNAddress, chain_->contracts()["KLN"].get<std::vector<std::string>>())
      << "the backend serves the chain's deployment, not its seeded rows";
  ASSERT_EQ(Plarix::VRTAddress, chain_->contracts()["VRT"].get<std::string>());

  auto mine = OwnKln();
  ASSERT_EQ(mine.size(), 2u) << "the chain minted a rare and a dash KLN to the account";
  // The pre-run check's choice: the best bonus first.
  std::sort(mine.begin(), mine.end(),
            [](const NftData& a, const NftData& b) { return a.GetAddtion() > b.GetAddtion(); });
  const NftData& best = mine[0];
  const NftData& other = mine[1];
  ASSERT_GT(best.GetAddtion(), other.GetAddtion());
  ASSERT_GT(other.GetAddtion(), 0.0f);

  auto start = StartGame(best.tokenId);
  ASSERT_TRUE(Plarix::isSuccess(start)) << (start ? start->code + " " + start->msg : "no answer");
  auto end = EndGame(start->data, best.GetAddtion());
  ASSERT_TRUE(Plarix::isSuccess(end)) << (end ? end->code : "no answer");
  SeasonUserScoreTopRquest top;
  top.seasonId = "2";
  auto score = Send(top);
  ASSERT_TRUE(Plarix::isSuccess(score));
  EXPECT_EQ(score->data, devserver::FinalScore(best.GetAddtion(), 3999, 2));

  // Any other bonus is refused for this NFT: the other NFT's, none, and the largest built-in one.
  for (float wrong : {other.GetAddtion(), 0.0f, 6.0f}) {
    SCOPED_TRACE(wrong);
    auto again = StartGame(best.tokenId);
    ASSERT_TRUE(Plarix::isSuccess(again));
    auto refused = EndGame(again->data, wrong);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, kCodeCheating);
    // Each refusal counts a strike; clear them so the next case is not refused for a block.
    service_->WithDb([](devserver::Db& db) {
      db.Exec("UPDATE users SET strikes = 0, blocked = 0");
      return 0;
    });
  }

  EXPECT_FALSE(log.Contains(login_->token));
  EXPECT_FALSE(log.Contains(PlarixNet::GetToken()));
  for (const auto& t : endTokens_) EXPECT_FALSE(log.Contains(t));
}

TEST_F(ChainGameTest, GameStartWithAnNftTheWalletDoesNotOwnIsRefused) {
  engine::LogCapture log;
  FetchConfiguration();
  const auto mine = OwnKln();
  ASSERT_FALSE(mine.empty());
  struct Case {
    const char* why;
    std::string tokenId;
  };
  // The dev account holds tokens 1 and 2 (minted before the player's).
  const Case cases[] = {{"another wallet's NFT", "1"},
                        {"a token that was never minted", "999"},
                        {"a token id beyond uint256", std::string(78, '9')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(std::none_of(mine.begin(), mine.end(),
                             [&](const NftData& n) { return n.tokenId == c.tokenId; }));
    auto start = StartGame(c.tokenId);
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->success);
    EXPECT_EQ(start->code, devserver::codes::kForbidden);
    EXPECT_EQ(start->msg, "the wallet does not own this NFT");
  }
  EXPECT_EQ(service_->WithDb([](devserver::Db& db) {
    devserver::Stmt s(db, "SELECT COUNT(*) FROM games");
    s.Step();
    return s.Int(0);
  }),
            0)
      << "a refused start opens no game";
  EXPECT_FALSE(log.Contains(login_->token));
}

TEST_F(ChainGameTest, AChainThatDoesNotAnswerFailsTheStartAsAServerError) {
  FetchConfiguration();
  const auto mine = OwnKln();
  ASSERT_FALSE(mine.empty());
  // Port 1 on loopback: nothing listens there, the connection is refused at once.
  StartBackend("http://127.0.0.1:1");
  std::optional<int> outcome;
  Plarix::Instance()->RegisterOrLogin(login_->uuid, login_->token, [&](int o) { outcome = o; });
  ASSERT_TRUE(StepUntil([&] { return outcome.has_value(); }));
  engine::LogCapture log;
  // HTTP 502: the client gets no result and shows its "server is busy" tip.
  EXPECT_EQ(StartGame(mine[0].tokenId), nullptr);
  EXPECT_TRUE(log.Contains("/game:start -> 502 PC500 (the chain did not answer"));
}

}  // namespace
