#pragma once
// The reference service on loopback for the endpoint tests: a folder of the test's own, the
// database in it (or a new one on the test PostgreSQL server), fresh end-token keys, a fake clock
// the test moves, and the answers read as JSON. `Base` is the gtest base the suite needs
// (plain or parameterised).
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/protocol/Records.h"
#include "devserver/Crypto.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"
#include "tests/devserver/TestPostgres.h"

namespace devserver::testing {

// Where the fake clock starts (2023-11-14 22:13:20 UTC).
constexpr std::int64_t kStart = 1'700'000'000'000;

struct ServiceReply {
  int status = 0;  // 0: no answer at all
  nlohmann::json body;
  std::string raw;  // the body as sent
  std::string code() const { return body.value("code", ""); }
  bool ok() const { return status == 200 && body.value("success", false); }
  const nlohmann::json& data() const { return body["data"]; }
};

inline ServiceReply ReadReply(const httplib::Result& r) {
  ServiceReply out;
  if (!r) return out;
  out.status = r->status;
  out.raw = r->body;
  out.body = nlohmann::json::parse(r->body, nullptr, false);
  return out;
}

// The headers the game client sends, with a bearer (which may be empty).
inline httplib::Headers ClientHeaders(const std::string& bearer) {
  return {{"Authorization", "Bearer " + bearer}, {"clientType", "pc"}, {"version", "1"}};
}

template <class Base = ::testing::Test>
class ServiceFixture : public Base {
 protected:
  using Reply = ServiceReply;

  // The test's folder and store, and new end-token keys. Without a PostgreSQL server on this
  // machine a `postgres` test is skipped: the caller checks IsSkipped() before going on.
  void PrepareStore(const std::string& prefix, bool postgres) {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    settings_.dbPath = (dir_ / "state.db").string();
    if (postgres) {
      std::string why;
      bool unavailable = false;
      auto url = pgtest::NewPostgresDatabase(why, unavailable);
      if (!url && unavailable) GTEST_SKIP() << "no PostgreSQL here: " << why;
      ASSERT_TRUE(url) << why;
      settings_.dbPath = *url;
    }
    settings_.endTokenKeyTest = *RandomHex(16);
    settings_.endTokenKeyProduction = *RandomHex(16);
    settings_.endTokenIV = *RandomHex(8);
  }

  // A new service on the test's clock, opened (`reset`: on a new database) and listening on a
  // free port. `beforeListening` runs on the opened database before any request can come.
  void StartService(bool reset, const std::function<void(Db&)>& beforeListening = nullptr) {
    service_.reset();
    service_ = std::make_unique<Service>(settings_, [this] { return now_.load(); });
    std::string error;
    ASSERT_TRUE(service_->Open(reset, error)) << error;
    if (beforeListening) service_->WithDb(beforeListening);
    auto port = service_->Start(0);
    ASSERT_TRUE(port);
    port_ = *port;
  }

  // A fixed statement of the test (no request data in it).
  void Sql(const std::string& sql) {
    service_->WithDb([&](Db& db) { db.Exec(sql.c_str()); });
  }

  // A run any game could produce: 30 s, 2500 units, three pick-ups, no props; scored with the
  // NFT `bonus`.
  PlarixApi::GameEndRquestData PlausibleRun(const std::string& gameToken, float bonus = 0.0f) {
    PlarixApi::GameEndRquestData r;
    r.seasonId = "2";
    r.gameToken = gameToken;
    r.runTime = 30'000;
    r.distance = 2500;
    r.distanceScore = 2499;
    r.awardsCount = 3;
    r.totalAwardsScore = 3;
    r.blocks = {{"005", {{"Coin", 2}}}, {"012", {{"Coin", 1}}}};
    r.totalScore = FinalScore(bonus, r.distanceScore, r.totalAwardsScore);
    return r;
  }

  // The run's end token for the test base, as the client enciphers it.
  std::string EndToken(const PlarixApi::GameEndRquestData& r) const {
    return Base64Encode(
        *AesCbcEncrypt(PlarixApi::WriteJson(r), settings_.endTokenKeyTest, settings_.endTokenIV));
  }

  void TearDown() override {
    service_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  ServerSettings settings_;
  std::atomic<std::int64_t> now_{kStart};
  std::unique_ptr<Service> service_;
  int port_ = 0;
};

}  // namespace devserver::testing
