#pragma once
// A service on loopback with a fake clock and no background thread (tests run the background
// work themselves), a season of its own that begins mid-day, and players with wallets. Requests
// are the client's own records.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/protocol/Records.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/Service.h"
#include "devserver/ShopStore.h"
#include "tests/devserver/ServiceFixture.h"

namespace devserver::testing {

constexpr std::int64_t kDayMs = 86'400'000;
// 2023-11-14 00:00 UTC.
constexpr std::int64_t kMidnight = 1'699'920'000'000;
// The fixture's season begins at 10:00 UTC that day and runs 30 days; the clock starts
// (kStart) at 22:13:20, on its first calendar day.
constexpr std::int64_t kSeasonBeg = kMidnight + 10 * 3'600'000;
constexpr std::int64_t kSeasonId = 3;

// The store is the test's parameter: "sqlite" or "postgresql" (a server of the test's own).
class ShopService : public ServiceFixture<::testing::TestWithParam<const char*>> {
 protected:
  struct Player {
    std::string key;
    std::string address;
    std::string bearer;
    std::int64_t id = 0;
  };

  void SetUp() override {
    PrepareStore("devserver-shop", std::string_view(GetParam()) == "postgresql");
    if (IsSkipped() || HasFatalFailure()) return;
    settings_.choresIntervalMs = 0;
    settings_.withdrawFee = 2;
    settings_.bearerLifetimeMs = 400 * kDayMs;  // the tests step through whole seasons
    Configure(settings_);
    StartService(true);
    if (HasFatalFailure()) return;
    // The accounts of these tests start without the seed's starter grants, so every balance
    // and prop count below is the tests' own.
    Sql("DELETE FROM account_grants");
    Sql("INSERT INTO seasons(id, title, beg_time, end_time, create_time) VALUES(3, 'Season 3', " +
        std::to_string(kSeasonBeg) + ", " + std::to_string(kSeasonBeg + 30 * kDayMs) + ", 0)");
  }

  virtual void Configure(ServerSettings&) {}

  std::int64_t Int(const std::string& sql) {
    return service_->WithDb([&](Db& db) {
      Stmt s(db, sql);
      return s.Step() ? s.Int(0) : std::int64_t(-1);
    });
  }

  Player NewPlayer(const std::string& uuid) {
    Player p;
    p.key = *FromHex(*RandomHex(32));
    p.address = *AddressOfKey(p.key);
    PlarixApi::RegisterRquest rq;
    rq.uuid = uuid;
    rq.token = *MakeLoginToken(p.key, "bsc-testnet", uuid, now_);
    auto r = Send(rq, "");
    EXPECT_TRUE(r.ok()) << r.body.dump();
    p.bearer = r.data().value("token", "");
    p.id = r.data().value("userId", std::int64_t(0));
    return p;
  }

  std::int64_t Balance(const Player& p) {
    return service_->WithDb([&](Db& db) { return BalanceOf(db, p.id, kVrt); });
  }
  void Credit(const Player& p, std::int64_t amount) {
    service_->WithDb([&](Db& db) {
      Transaction tx(db);
      ASSERT_TRUE(MoveBalance(db, p.id, kVrt, amount, LedgerKind::Checkin, 0, now_));
      tx.Commit();
    });
  }

  // One request record over HTTP, sent as the client sends it. A client of its own per call, so
  // that threads may send at once.
  template <class Rq>
  Reply Send(const Rq& rq, const std::string& bearer) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    httplib::Headers headers = {{"clientType", "pc"}, {"version", "1"}};
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
    const std::string path = std::string("/bogsprint/v1") + std::string(Rq::Path);
    auto r = [&] {
      if constexpr (Rq::kMod == PlarixApi::RquestMod::Get) {
        const std::string query = PlarixApi::EncodeQuery(rq.datas());
        return client.Get(path + (query.empty() ? "" : "?" + query), headers);
      } else if (auto json = rq.Json()) {
        return client.Post(path, headers, *json, "application/json;charset=utf-8");
      } else {
        return client.Post(path, headers, PlarixApi::EncodeQuery(rq.datas()),
                           "application/x-www-form-urlencoded");
      }
    }();
    return ReadReply(r);
  }
};

// Runs a fixture's tests on each store.
#define DEVSERVER_ON_EACH_STORE(Fixture)                                              \
  INSTANTIATE_TEST_SUITE_P(Store, Fixture, ::testing::Values("sqlite", "postgresql"), \
                           [](const auto& info) { return std::string(info.param); })

}  // namespace devserver::testing
