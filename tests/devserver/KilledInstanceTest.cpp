// Two endless-server processes on one PostgreSQL store; one is killed with SIGKILL while players
// start games on one instance and end them on the other. Every run that was acknowledged is in
// the store.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "TestPostgres.h"
#include "backend/protocol/Records.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/PgDb.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"

namespace devserver {
namespace {

// Base path that post puts before each endpoint. Reports sent under it are enciphered with the key
// stored as EndTokenKeyTest.
constexpr const char* kTest = "/bogsprint/v1";

// A server process; killed (if still running) and reaped when this goes.
struct Child {
  // -1 means no process. Kill must skip it, because kill(-1, SIGKILL) would signal every process
  // this user may signal, and 0 would hit the test's own process group.
  pid_t pid = -1;
  int port = 0;
  // Also covers the early returns of failed ASSERTs: a server that was started never outlives the
  // test body.
  ~Child() { Kill(); }
  void Kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Cleared after the reaping, so the destructor after an explicit Kill does not signal a
    // process id the system may have given to another process.
    pid = -1;
  }
};

// Starts endless-server on a free port and reads the port from its first line (30 s at most).
bool Spawn(const std::string& settings, Child& child) {
  // Carries the child's standard output to the parent. A failed fork needs no branch of its own:
  // once the parent closes its write end, read returns 0, the prefix is not found and the result
  // is false.
  int out[2];
  if (::pipe(out) != 0) return false;
  child.pid = ::fork();
  // In the child, standard output becomes the pipe before the server is executed. If execl fails,
  // _exit ends the child without running the exit handlers it copied from the test process, and
  // the parent sees end of file.
  if (child.pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(ENDLESS_SERVER_PATH, ENDLESS_SERVER_PATH, "--settings", settings.c_str(), "--port", "0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  const std::string prefix = "listening on http://127.0.0.1:";
  pollfd p{out[0], POLLIN, 0};
  // Loops because one read may return just part of the line.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30'000) > 0) {
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // End of file means the child has gone. Without this break poll would keep reporting the
    // closed pipe and the loop would spin.
    if (n <= 0) break;
    line.append(buf, std::size_t(n));
  }
  ::close(out[0]);
  const auto at = line.find(prefix);
  if (at == std::string::npos) return false;
  // atoi stops at the first character after the digits and gives 0 if there are none, which the
  // next line turns into a failure.
  child.port = std::atoi(line.c_str() + at + prefix.size());
  return child.port > 0;
}

TEST(DevserverKilledInstance, NoAcknowledgedRunIsLostWhenAnInstanceIsKilled) {
  std::string why;
  bool unavailable = false;
  auto url = pgtest::NewPostgresDatabase(why, unavailable);
  // A machine without PostgreSQL skips the test. A database that is there but could not be set up
  // fails it in the next line.
  if (!url && unavailable) GTEST_SKIP() << "no PostgreSQL here: " << why;
  ASSERT_TRUE(url) << why;

  const auto dir =
      std::filesystem::temp_directory_path() / ("devserver-killed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The same key and IV go into the settings file and into the players' AesCbcEncrypt, so both
  // servers can decipher the reports.
  const std::string key = *RandomHex(16), iv = *RandomHex(8);
  const std::string settings = (dir / "settings.json").string();
  {
    // The runs below are reported at once: the wall-clock bound is off.
    nlohmann::json s = {{"EndTokenKeyTest", key},
                        {"EndTokenKeyProduction", *RandomHex(16)},
                        {"EndTokenIV", iv},
                        {"TestServerAddress", "http://127.0.0.1:1/bogsprint/v1"},
                        {"devserver", {{"db", *url}, {"checkWallClock", false}}}};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a server reads it.
    std::ofstream(settings) << s.dump();
  }
  Child servers[2];
  ASSERT_TRUE(Spawn(settings, servers[0]));
  ASSERT_TRUE(Spawn(settings, servers[1]));
  const int ports[2] = {servers[0].port, servers[1].port};
  std::string kln;
  {
    PgDb db(*url);
    Stmt s(db, "SELECT address FROM contract_addresses WHERE symbol = 'KLN'");
    ASSERT_TRUE(s.Step());
    kln = s.Text(0);
  }

  // 8 players with 25 games make 200 runs at most. The kill comes after 40 acknowledged ones,
  // which leaves plenty for the time after it.
  constexpr int kPlayers = 8, kGames = 25, kKillAfter = 40;
  std::mutex mutex;
  std::condition_variable progress;
  std::vector<std::string> acknowledged;  // game tokens whose end was answered "ok"
  // Atomic because the players read it without holding the mutex.
  std::atomic<bool> killed{false};
  std::vector<std::thread> players;
  for (int p = 0; p < kPlayers; ++p)
    players.emplace_back([&, p] {
      const std::string wallet = *FromHex(*RandomHex(32));
      const std::string address = *AddressOfKey(wallet);
      const std::string uuid = "killed-" + std::to_string(p);
      auto login = [&] {
        return *MakeLoginToken(wallet, "bsc-testnet", uuid, Service::SystemNowMs());
      };
      // Gives the answer's JSON object if it reports success, and a null value for a lost
      // connection, unreadable JSON or a refusal. is_object() is therefore the one test for an
      // acknowledged request.
      auto post = [&](int port, const std::string& path, const httplib::Headers& h,
                      const std::string& body, const char* type) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10, 0);
        auto r = c.Post(std::string(kTest) + path, h, body, type);
        auto j = r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
        return j.is_object() && j.value("success", false) ? j : nlohmann::json();
      };
      const char* form = "application/x-www-form-urlencoded";
      // Registered on instance 0, the one that survives. Instance 1 accepts the same bearer token
      // because both read one store.
      auto reg = post(ports[0], "/user:register", {},
                      PlarixApi::EncodeQuery({{"uuid", uuid}, {"token", login()}}), form);
      ASSERT_TRUE(reg.is_object());
      const httplib::Headers auth = {{"Authorization", "Bearer " + reg["data"].value("token", "")},
                                     {"clientType", "pc"},
                                     {"version", "1"}};
      // Player 0 starts game 0 on instance 0 and ends it on instance 1, then game 1 the other way
      // round. Requests that hit the dying instance fail, and their games are not counted.
      for (int g = 0; g < kGames; ++g) {
        // Started on one instance, ended on the other; on the survivor only once one is gone.
        const int a = killed ? 0 : (p + g) % 2, b = killed ? 0 : 1 - a;
        PlarixApi::GameStartRquestData d{"2", address, "17", login(), kln};
        auto started = post(ports[a], "/game:start", auth, PlarixApi::WriteJson(d),
                            "application/json;charset=utf-8");
        if (!started.is_object()) continue;
        PlarixApi::GameEndRquestData run;
        run.seasonId = "2";
        run.gameToken = started["data"];
        run.runTime = 30'000;
        run.distance = 2500;
        run.distanceScore = 2499;
        run.awardsCount = 3;
        run.totalAwardsScore = 3;
        // The counts, 2 + 1, must add up to awardsCount. With no bonus the total score is 2499 + 3
        // = 2502.
        run.blocks = {{"005", {{"Coin", 2}}}, {"012", {{"Coin", 1}}}};
        run.totalScore = FinalScore(0.0f, run.distanceScore, run.totalAwardsScore);
        const std::string end = Base64Encode(*AesCbcEncrypt(PlarixApi::WriteJson(run), key, iv));
        // Recorded after the answer has arrived. A run that was booked but whose answer was lost
        // is not in the list, and the test claims nothing about it.
        if (post(ports[b], "/game:end", auth, PlarixApi::EncodeQuery({{"endToken", end}}), form)
                .is_object()) {
          std::lock_guard lock(mutex);
          acknowledged.push_back(run.gameToken);
          progress.notify_all();
        }
      }
    });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(progress.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return acknowledged.size() >= kKillAfter; }));
  }
  // Kill returns after the process is reaped, so a player that sees the flag set in the next line
  // knows instance 1 is gone.
  servers[1].Kill();
  killed = true;
  // After the joins no thread writes to acknowledged, so it is read below without the mutex.
  for (auto& t : players) t.join();

  PgDb db(*url);
  Stmt booked(db,
              "SELECT COUNT(*) FROM runs r JOIN games g ON g.id = r.game_id "
              "WHERE g.token_hash = ? AND g.state = 1");
  int lost = 0;
  for (const auto& token : acknowledged) {
    booked.Reset();
    // The games table is searched by the hash of the game token, so the plain token is hashed
    // first.
    booked.BindAll(Sha256Hex(token));
    booked.Step();
    // Anything but 1 counts as lost: 0 is a missing run, 2 would be a run booked twice.
    if (booked.Int(0) != 1) ++lost;
  }
  EXPECT_GT(acknowledged.size(), std::size_t(kKillAfter));  // players went on after the kill
  EXPECT_EQ(lost, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace devserver
