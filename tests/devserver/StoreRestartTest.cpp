// Two instances on one PostgreSQL store whose server is restarted under them while players
// play: every acknowledged run stays booked, every request after the restart is answered, and
// the background work goes on (it pays the season that ends after the restart).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "devserver/LoginToken.h"
#include "tests/devserver/ServiceFixture.h"

namespace devserver {
namespace {

using testing::ClientHeaders;
using testing::ReadReply;
constexpr const char* kTest = "/bogsprint/v1";
constexpr std::int64_t kDay = 86'400'000;

class StoreRestart : public testing::ServiceFixture<> {
 protected:
  void SetUp() override {
    PrepareStore("devserver-restart", /*postgres=*/true);
    if (IsSkipped() || HasFatalFailure()) return;
    settings_.checkWallClock = false;  // the players report their runs at once
    settings_.choresIntervalMs = 20;
    StartService(true);
    if (HasFatalFailure()) return;
    second_ = std::make_unique<Service>(settings_, [this] { return now_.load(); });
    std::string error;
    ASSERT_TRUE(second_->Open(false, error)) << error;
    auto port = second_->Start(0);
    ASSERT_TRUE(port);
    ports_[0] = port_;
    ports_[1] = *port;
    kln_ = Int("SELECT address FROM contract_addresses WHERE symbol = 'KLN'", true);
  }
  void TearDown() override {
    second_.reset();
    ServiceFixture::TearDown();
  }

  // The first column of the first row, as an integer (or, with `text`, its text's digits).
  std::string Int(const std::string& sql, bool text = false) {
    return service_->WithDb([&](Db& db) {
      Stmt s(db, sql);
      if (!s.Step()) return std::string();
      return text ? s.Text(0) : std::to_string(s.Int(0));
    });
  }

  struct Player {
    std::string key, address, uuid, bearer;
  };
  static Reply Post(int port, const std::string& path, const httplib::Headers& h,
                    const std::string& body, const char* type) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    return ReadReply(c.Post(std::string(kTest) + path, h, body, type));
  }
  Player NewPlayer(const std::string& uuid) {
    Player p;
    p.key = *FromHex(*RandomHex(32));
    p.address = *AddressOfKey(p.key);
    p.uuid = uuid;
    auto r = Post(ports_[0], "/user:register", {},
                  PlarixApi::EncodeQuery({{"uuid", uuid}, {"token", Login(p)}}),
                  "application/x-www-form-urlencoded");
    EXPECT_TRUE(r.ok()) << r.raw;
    p.bearer = r.ok() ? r.data().value("token", "") : "";
    return p;
  }
  std::string Login(const Player& p) {
    return *MakeLoginToken(p.key, "bsc-testnet", p.uuid, now_.load());
  }
  // One game started on one instance and ended on the other; its game token when the end was
  // acknowledged; `failures` counts the requests that were not answered with a success.
  std::optional<std::string> Play(const Player& p, int first, int& failures) {
    PlarixApi::GameStartRquestData d{"2", p.address, "17", Login(p), kln_};
    auto started = Post(ports_[first], "/game:start", ClientHeaders(p.bearer),
                        PlarixApi::WriteJson(d), "application/json;charset=utf-8");
    if (!started.ok()) {
      ++failures;
      return std::nullopt;
    }
    const std::string token = started.data();
    auto ended = Post(ports_[1 - first], "/game:end", ClientHeaders(p.bearer),
                      PlarixApi::EncodeQuery({{"endToken", EndToken(PlausibleRun(token))}}),
                      "application/x-www-form-urlencoded");
    if (!ended.ok()) {
      ++failures;
      return std::nullopt;
    }
    return token;
  }
  // Waits (at most `seconds`) until `sql` counts at least one row.
  bool WaitFor(const std::string& sql, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      try {
        if (Int(sql) != "0" && !Int(sql).empty()) return true;
      } catch (const DbError&) {
        // The tool connection itself meets the restart once.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::unique_ptr<Service> second_;
  int ports_[2] = {};
  std::string kln_;
};

TEST_F(StoreRestart, AcknowledgedRunsRequestsAndBackgroundWorkSurviveARestartOfTheStore) {
  // The background work runs: the seed's past season is settled.
  ASSERT_TRUE(WaitFor("SELECT COUNT(*) FROM season_settlements WHERE season_id = 1", 10));

  constexpr int kPlayers = 4;
  std::vector<Player> players;
  for (int i = 0; i < kPlayers; ++i) players.push_back(NewPlayer("restart-" + std::to_string(i)));
  std::mutex mutex;
  std::condition_variable progress;
  std::vector<std::string> acknowledged;
  std::atomic<bool> restarted{false};
  std::atomic<int> failuresAfter{0}, gamesAfter{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kPlayers; ++i)
    threads.emplace_back([&, i] {
      // Plays until a few games went through after the restart.
      for (int g = 0; g < 400 && gamesAfter < 40; ++g) {
        const bool after = restarted;
        int failures = 0;
        auto token = Play(players[std::size_t(i)], (i + g) % 2, failures);
        if (after) {
          failuresAfter += failures;
          ++gamesAfter;
        }
        if (token) {
          std::lock_guard lock(mutex);
          acknowledged.push_back(*token);
          progress.notify_all();
        }
      }
    });
  bool played = false;
  {
    std::unique_lock lock(mutex);
    played = progress.wait_for(lock, std::chrono::seconds(60),
                               [&] { return acknowledged.size() >= 20; });
  }
  std::string why;
  const bool back = played && pgtest::RestartPostgres(why);
  restarted = true;
  for (auto& t : threads) t.join();
  ASSERT_TRUE(played);
  ASSERT_TRUE(back) << why;

  // Every request sent once the store was back was answered: the instances found their old
  // connections closed and opened new ones instead of failing a request on each.
  EXPECT_GE(gamesAfter.load(), 40);
  EXPECT_EQ(failuresAfter.load(), 0);
  int lost = 0;
  for (const auto& token : acknowledged)
    if (Int("SELECT COUNT(*) FROM runs r JOIN games g ON g.id = r.game_id WHERE g.token_hash = '" +
            Sha256Hex(token) + "' AND g.state = 1") != "1")
      ++lost;
  EXPECT_EQ(lost, 0) << "of " << acknowledged.size();

  // The running season ends after the restart: the background work settles and pays it.
  now_ += 92 * kDay;
  EXPECT_TRUE(WaitFor("SELECT COUNT(*) FROM season_settlements WHERE season_id = 2", 20));
  EXPECT_TRUE(
      WaitFor("SELECT COUNT(*) FROM season_payouts p JOIN users u ON u.id = p.user_id "
              "WHERE p.season_id = 2 AND u.uuid LIKE 'restart-%'",
              5));
}

}  // namespace
}  // namespace devserver
