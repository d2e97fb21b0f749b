// The reference backend's hot paths: reading a long end-report form, the run check, and one
// keep-alive exchange over loopback for a read and for the leaderboard page.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>

#include "backend/protocol/Records.h"
#include "devserver/Crypto.h"
#include "devserver/Form.h"
#include "devserver/LoginToken.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"
#include "engine/Log.h"

namespace {

using namespace devserver;

// Builds a long run whose figures agree with each other: 120 blocks with one Coin each give an
// awardsCount and totalAwardsScore of 120, and the 20 helmet uses run from 5,000 to 5,000 + 19 *
// 9,000 = 176,000, inside the runTime of 200,000.
PlarixApi::GameEndRquestData LongRun() {
  PlarixApi::GameEndRquestData r;
  r.seasonId = "2";
  r.gameToken = std::string(64, 'a');
  r.runTime = 200'000;
  r.distance = 20'000;
  r.distanceScore = 19'999;
  for (int i = 0; i < 120; ++i) r.blocks.push_back({std::to_string(1000 + i), {{"Coin", 1}}});
  r.awardsCount = r.totalAwardsScore = 120;
  for (int i = 0; i < 20; ++i) r.props.push_back({"20002", 5'000 + i * 9'000});
  r.totalScore = FinalScore(0.0f, r.distanceScore, r.totalAwardsScore);
  return r;
}

// The body is built once, outside the timed loop. Key and IV can be random because the token is
// never deciphered here; parsing sees just its length and characters.
void BM_ParseLongEndForm(benchmark::State& state) {
  const std::string key = *RandomHex(16), iv = *RandomHex(8);
  const std::string body = PlarixApi::EncodeQuery(
      {{"endToken", Base64Encode(*AesCbcEncrypt(PlarixApi::WriteJson(LongRun()), key, iv))}});
  for (auto _ : state) benchmark::DoNotOptimize(ParseUrlEncoded(body));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
}
BENCHMARK(BM_ParseLongEndForm);

void BM_CheckLongRun(benchmark::State& state) {
  const RunFacts facts = FactsOf(LongRun());
  RunContext ctx;
  // Covers the 20 helmet uses in LongRun; the bonuses below include the 0.0 its total score was
  // made with.
  ctx.ownedProps = {{kHelmetPropId, 20}};
  ctx.bonuses = {0.0f, 0.5f, 1.0f, 1.8f, 3.0f, 6.0f};
  const RunRules rules;
  for (auto _ : state) benchmark::DoNotOptimize(CheckRun(facts, ctx, rules));
}
BENCHMARK(BM_CheckLongRun);

// A running service with one logged-in player and a 1,000-row leaderboard.
class Loopback : public benchmark::Fixture {
 public:
  // The library may call SetUp and TearDown several times for one benchmark while it settles the
  // iteration count, so each pair starts from a fresh folder and database.
  void SetUp(const benchmark::State&) override {
    log_ = std::make_unique<engine::LogCapture>();
    dir_ =
        std::filesystem::temp_directory_path() / ("devserver-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ServerSettings s;
    s.dbPath = (dir_ / "bench.db").string();
    s.endTokenKeyTest = *RandomHex(16);
    s.endTokenKeyProduction = *RandomHex(16);
    s.endTokenIV = *RandomHex(8);
    service_ = std::make_unique<Service>(s);
    std::string error;
    if (!service_->Open(true, error)) std::abort();
    service_->WithDb([](Db& db) {
      // Gives the players ids 101 to 1100, which the next statement selects with id > 100.
      db.Exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
          "INSERT INTO users(id, chain, wallet, uuid, created_at) "
          "SELECT 100 + i, 'bsc-testnet', printf('0x%040x', i), 'b' || i, 0 FROM n");
      // 7919 and 100,000 share no factor, so the 1,000 scores are distinct and out of id order: id
      // 101 gets 99,819 and id 102 gets 7,738.
      db.Exec(
          "INSERT INTO season_scores(season_id, user_id, top_score, updated_at) "
          "SELECT 2, id, (id * 7919) % 100000, id FROM users WHERE id > 100");
      return 0;
    });
    // Port 0 lets the system pick a free port, which Start hands back for the client.
    const auto port = service_->Start(0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", *port);
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    const std::string key = *FromHex(*RandomHex(32));
    auto reg = client_->Post(
        "/bogsprint/v1/user:register",
        PlarixApi::EncodeQuery(
            {{"uuid", "bench"},
             {"token", *MakeLoginToken(key, "bsc-testnet", "bench", Service::SystemNowMs())}}),
        "application/x-www-form-urlencoded");
    const auto j = nlohmann::json::parse(reg->body);
    headers_ = {{"Authorization", "Bearer " + j["data"]["token"].get<std::string>()}};
  }
  // Takes things down in reverse: the client goes before the service it talks to, the service
  // before the folder with its database is deleted, and the log capture outlives both.
  void TearDown(const benchmark::State&) override {
    client_.reset();
    service_.reset();
    std::filesystem::remove_all(dir_);
    log_.reset();
  }

 protected:
  // An answer other than 200 marks the run as failed, so a fast error is not taken for a good
  // time.
  void Exchange(benchmark::State& state, const char* path) {
    for (auto _ : state) {
      auto r = client_->Get(path, headers_);
      if (!r || r->status != 200) state.SkipWithError("request failed");
    }
  }
  std::unique_ptr<engine::LogCapture> log_;
  std::filesystem::path dir_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<httplib::Client> client_;
  httplib::Headers headers_;
};

BENCHMARK_F(Loopback, SeasonCurrent)(benchmark::State& state) {
  Exchange(state, "/bogsprint/v1/season:current");
}
BENCHMARK_F(Loopback, RankPageOf100)(benchmark::State& state) {
  Exchange(state, "/bogsprint/v1/season:rank?seasonId=2&pageSize=100");
}

}  // namespace

BENCHMARK_MAIN();
