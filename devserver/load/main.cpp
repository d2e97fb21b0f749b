// devserver_load: a bounded load test of the reference backend on loopback. It starts the
// service in-process on 127.0.0.1 (an ephemeral port, a temporary database or the --db
// PostgreSQL store, generated keys), or loads a running one at --target (one instance or a
// balancer in front of several, with their settings file and store), runs N concurrent clients
// for S seconds through the season / rank / game cycle, then prints requests per second,
// latency percentiles, and checks that the database holds exactly the runs that were accepted.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backend/protocol/Records.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/PgDb.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"

namespace {

using Clock = std::chrono::steady_clock;
using devserver::Db;
using devserver::Stmt;

// ParseOptions refuses values outside 1 to these limits rather than clamping them, and Usage
// prints the same constants, so changing one here keeps both in step.
constexpr int kMaxClients = 200;
constexpr int kMaxSeconds = 120;

// One element per client thread. Only that thread writes it while the load runs, and the main
// thread reads it after the join, so the counters need no lock or atomics.
struct ClientStats {
  std::vector<double> latenciesMs;
  std::int64_t requests = 0;
  std::int64_t failures = 0;
  std::int64_t accepted = 0;
  std::int64_t bestScore = 0;
  std::string wallet;
  std::vector<std::string> failureSamples;  // status and code of the first few failures
};

// One client's connection, used by a single thread. Get, Form and Json differ only in the request
// they build; they all go through Call, which does the timing and the counting. The stats are
// referenced, not owned, and must outlive the session.
struct Session {
  httplib::Client http;
  ClientStats& stats;
  // Empty until /user:register has answered. Headers() reads it anew for each request, so setting
  // it once is enough for all later calls.
  std::string bearer;

  Session(const std::string& base, ClientStats& s) : http(base), stats(s) {
    // One connection is reused across requests, so the latencies are mostly those of the service,
    // not of connecting. Without TCP_NODELAY, small writes could be held back and inflate them.
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    http.set_read_timeout(10, 0);
  }

  httplib::Headers Headers() const {
    return {{"clientType", "pc"},
            {"version", "1"},
            {"Chain-Name", "bsc-testnet"},
            {"Authorization", "Bearer " + bearer}};
  }

  // One exchange; the parsed envelope when it succeeded, else nothing (and a failure counted).
  std::optional<nlohmann::json> Call(const std::string& path,
                                     const std::function<httplib::Result()>& send) {
    // The clock covers the whole exchange, including building the request, but not the parsing of
    // the answer. Failed exchanges are timed too, so a timeout shows up in the maximum.
    auto t0 = Clock::now();
    auto r = send();
    stats.latenciesMs.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    ++stats.requests;
    // With exceptions turned off, a malformed body gives a discarded value. That is not an object,
    // so the next check counts it as a failure instead of ending the thread.
    auto j = r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
    if (!r || r->status != 200 || !j.is_object() || !j.value("success", false)) {
      // Each failure is counted, but only the first three per client keep a text. With 200 clients
      // the report therefore prints at most 600 failure lines.
      if (++stats.failures <= 3)
        stats.failureSamples.push_back(
            r ? std::to_string(r->status) + " " + (j.is_object() ? j.value("code", "") : "")
              : "transport error " + httplib::to_string(r.error()) + " on " + path + " after " +
                    std::to_string(stats.requests) + " requests");
      return std::nullopt;
    }
    return j;
  }
  std::optional<nlohmann::json> Get(const std::string& path) {
    return Call(path, [&] { return http.Get("/bogsprint/v1" + path, Headers()); });
  }
  std::optional<nlohmann::json> Form(const std::string& path, const PlarixApi::NameValueList& f) {
    return Call(path, [&] {
      return http.Post("/bogsprint/v1" + path, Headers(), PlarixApi::EncodeQuery(f),
                       "application/x-www-form-urlencoded");
    });
  }
  std::optional<nlohmann::json> Json(const std::string& path, const std::string& body) {
    return Call(path, [&] {
      return http.Post("/bogsprint/v1" + path, Headers(), body, "application/json;charset=utf-8");
    });
  }
};

// Takes the value at index p * size without a full sort: for 10 values and p = 0.5 that is index
// 5, the sixth smallest. The cap keeps p = 1 inside the vector. nth_element reorders the caller's
// vector, so its order means nothing afterwards.
double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(i), v.end());
  return v[i];
}

int Usage() {
  std::fprintf(stderr,
               "usage: devserver_load [--clients N (1-%d)] [--seconds S (1-%d)] [--no-full-sync]\n"
               "                      [--db postgresql://...]\n"
               "       devserver_load --target http://127.0.0.1:PORT --settings FILE [--db DB]\n"
               "                      [--clients N] [--seconds S]\n"
               "  --db      in-process: the service's store (emptied and seeded); with --target:\n"
               "            the running service's store, for the check after the load (default:\n"
               "            the settings' db)\n"
               "  --target  a running service (or a balancer) on loopback, with its settings\n",
               kMaxClients, kMaxSeconds);
  return 2;
}

struct Options {
  int clients = 50;
  int seconds = 20;
  bool fullSync = true;  // the service's default
  std::string db;        // empty: a temporary SQLite file
  std::string target;    // empty: a service in this process
  std::string settings;  // of the service at `target`
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-full-sync") {
      o.fullSync = false;
      continue;
    }
    // A flag that comes last, without its value, fails this test and falls through to the next
    // one, which refuses it because it is neither --clients nor --seconds.
    if ((a == "--db" || a == "--target" || a == "--settings") && i + 1 < argc) {
      (a == "--db" ? o.db : a == "--target" ? o.target : o.settings) = argv[++i];
      continue;
    }
    if ((a != "--clients" && a != "--seconds") || i + 1 >= argc) return std::nullopt;
    const char* text = argv[++i];
    int v = 0;
    auto [end, ec] = std::from_chars(text, text + std::strlen(text), v);
    // from_chars stops at the first character that is not part of the number, so "50x" parses as
    // 50 and is caught only by the end check. Empty and overflowing numbers are reported through
    // ec.
    if (ec != std::errc() || *end != '\0') return std::nullopt;
    (a == "--clients" ? o.clients : o.seconds) = v;
  }
  // Checked after the loop, so that the last occurrence of a repeated option is the one that
  // counts.
  if (o.clients < 1 || o.clients > kMaxClients || o.seconds < 1 || o.seconds > kMaxSeconds)
    return std::nullopt;
  // Loopback only; a running service needs its keys and its store.
  if (!o.target.empty() && (!o.target.starts_with("http://127.0.0.1:") || o.settings.empty()))
    return std::nullopt;
  return o;
}

// The service's default settings with fresh keys and a database in `dir`. Only the wall-clock
// bound of the run check is off: the clients report their runs at once.
devserver::ServerSettings LoadSettings(const std::filesystem::path& dir, const Options& o) {
  devserver::ServerSettings settings;
  settings.dbPath = o.db.empty() ? (dir / "load.db").string() : o.db;
  // The clients encrypt their runs with the key and vector of this same settings object, so fresh
  // random values work without being written anywhere.
  settings.endTokenKeyTest = *devserver::RandomHex(16);
  settings.endTokenKeyProduction = *devserver::RandomHex(16);
  settings.endTokenIV = *devserver::RandomHex(8);
  settings.checkWallClock = false;
  settings.fullSync = o.fullSync;
  return settings;
}

// One player: logs in, then repeats season / rank / game start / game end / best score.
void ClientLoop(int index, const std::string& base, const devserver::ServerSettings& settings,
                const std::string& kln, const std::atomic<bool>& stop, ClientStats& st) {
  Session s(base, st);
  // A fixed seed per client makes its sequence of run figures the same in each load; the seeds
  // differ, so the clients do not all send the same runs.
  std::mt19937 rng(std::uint32_t(index + 1));
  // A new key gives a new wallet each time. CheckDatabase looks the player up by wallet and
  // compares the stored best with this load's best only, which would not hold for a wallet with
  // earlier, higher scores.
  const std::string key = *devserver::FromHex(*devserver::RandomHex(32));
  st.wallet = *devserver::AddressOfKey(key);
  const std::string uuid = "load-" + std::to_string(index);
  // Built at each use because the token carries the current time: once to register, then again for
  // every game start.
  auto login = [&] {
    return *devserver::MakeLoginToken(key, "bsc-testnet", uuid, devserver::Service::SystemNowMs());
  };
  auto reg = s.Form("/user:register", {{"uuid", uuid}, {"token", login()}});
  // Without a bearer token the other calls make no sense, so this client ends early. Its failure
  // is already counted and makes the whole test fail.
  if (!reg) return;
  s.bearer = (*reg)["data"]["token"];
  while (!stop) {
    auto season = s.Get("/season:current");
    // Call has already counted the failure, so going back to the loop condition loses nothing and
    // lets a set stop flag end the client.
    if (!season) continue;
    const std::string seasonId = std::to_string((*season)["data"]["id"].get<std::int64_t>());
    // The answer is not used. The request is there for its load, and a failure still counts
    // through Call.
    s.Get("/season:rank?seasonId=" + seasonId + "&pageSize=50");
    PlarixApi::GameStartRquestData start{seasonId, st.wallet, std::to_string(index), login(), kln};
    auto game = s.Json("/game:start", PlarixApi::WriteJson(start));
    if (!game) continue;
    PlarixApi::GameEndRquestData run;
    run.seasonId = seasonId;
    run.gameToken = (*game)["data"];
    // Gives 20000 to 59999 ms, though the run is ended right after it starts. A service that
    // bounds run times by the wall clock does not fit this; LoadSettings turns that off, while a
    // service at --target keeps its own setting.
    run.runTime = 20'000 + std::int64_t(rng() % 40'000);
    // The time is cut to whole seconds before multiplying: 20500 ms gives 20 * 50 = 1000, plus 0
    // to 1599 at random. Distance thus grows with time and stays between 1000 and 4549.
    run.distance = std::int64_t(rng() % 1600) + run.runTime / 1000 * 50;
    run.distanceScore = run.distance;
    run.awardsCount = std::int64_t(rng() % 10);
    run.totalAwardsScore = run.awardsCount * 2;
    // The coins listed must add up to awardsCount: 7 awards score 14 and appear as 7 coins in one
    // block. With no awards the list stays empty rather than holding a zero entry.
    if (run.awardsCount > 0) run.blocks = {{"007", {{"Coin", std::int32_t(run.awardsCount)}}}};
    // Computed with the devserver's own FinalScore instead of a copy of the formula, so a change
    // there reaches the clients too.
    run.totalScore = devserver::FinalScore(0.0f, run.distanceScore, run.totalAwardsScore);
    auto cipher = devserver::AesCbcEncrypt(PlarixApi::WriteJson(run), settings.endTokenKeyTest,
                                           settings.endTokenIV);
    // Only a confirmed run counts as accepted and can raise the best score. If a run is stored but
    // its answer is lost, the database holds one more than the clients counted.
    if (s.Form("/game:end", {{"endToken", devserver::Base64Encode(*cipher)}})) {
      ++st.accepted;
      st.bestScore = std::max(st.bestScore, run.totalScore);
    }
    s.Get("/season:userScoreTop?seasonId=" + seasonId);
  }
}

// Filled in stages: Drive sets the elapsed time, RunAgainst the earlier run count, CheckDatabase
// the database figures, and Report adds up the clients. Report must come last, since its verdict
// compares them.
struct Totals {
  double elapsed = 0;
  std::vector<double> latenciesMs;
  std::int64_t requests = 0;
  std::int64_t failures = 0;
  std::int64_t accepted = 0;
  // Stays 0 for a service in this process, whose store is reset first, so that check relies on a
  // freshly seeded store holding no runs.
  std::int64_t runsBefore = 0;  // of a running service's store
  std::int64_t runsInDb = 0;
  std::int64_t bestMismatches = 0;
};

// No lost write: the database holds exactly the accepted runs, and each player's best.
std::int64_t CountRuns(Db& db) {
  // COUNT(*) without grouping yields exactly one row, even for an empty table.
  Stmt n(db, "SELECT COUNT(*) FROM runs");
  n.Step();
  return n.Int(0);
}

void CheckDatabase(Db& db, const std::vector<ClientStats>& stats, Totals& t) {
  {
    // runsBefore must be set by now. The difference covers every run added since then, so other
    // players using the same store during the load would spoil the comparison.
    t.runsInDb = CountRuns(db) - t.runsBefore;
    // The season is fixed here, while the clients play whichever one /season:current names; the
    // comparison holds when that is season 2.
    Stmt best(db,
              "SELECT ss.top_score FROM season_scores ss JOIN users u ON u.id = ss.user_id "
              "WHERE u.wallet = ? AND u.chain = 'bsc-testnet' AND ss.season_id = 2");
    for (const auto& st : stats) {
      // A client with no accepted run has no best score to compare. For the others a missing row
      // counts as a mismatch, just like a wrong score.
      if (st.accepted == 0) continue;
      best.Reset();
      best.Bind(1, std::string_view(st.wallet));
      if (!best.Step() || best.Int(0) != st.bestScore) ++t.bestMismatches;
    }
  }
}

std::string KlnAddress(Db& db) {
  Stmt s(db, "SELECT address FROM contract_addresses WHERE symbol = 'KLN'");
  s.Step();
  return s.Text(0);
}

// The clients against `base` for the set time; the totals without the database check.
Totals Drive(const Options& o, const std::string& base, const devserver::ServerSettings& settings,
             const std::string& kln, std::vector<ClientStats>& stats) {
  // Sized before the first thread starts: each thread holds a reference to its element, which a
  // later resize could leave dangling.
  stats.resize(static_cast<std::size_t>(o.clients));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto started = Clock::now();
  for (int c = 0; c < o.clients; ++c)
    threads.emplace_back(ClientLoop, c, std::cref(base), std::cref(settings), std::cref(kln),
                         std::cref(stop), std::ref(stats[std::size_t(c)]));
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  // Clients look at the flag only between cycles, so each finishes the cycle it is in. The joins
  // must come before returning, because the threads refer to locals of this function.
  stop = true;
  for (auto& t : threads) t.join();
  Totals totals;
  // Measured after the joins, so requests finished after the stop are divided by the time they
  // really took: 20 s of load with a 0.4 s tail counts as 20.4 s.
  totals.elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  return totals;
}

bool Report(int clients, const std::vector<ClientStats>& stats, Totals& t) {
  for (const auto& st : stats) {
    t.latenciesMs.insert(t.latenciesMs.end(), st.latenciesMs.begin(), st.latenciesMs.end());
    t.requests += st.requests;
    t.failures += st.failures;
    t.accepted += st.accepted;
  }
  auto& all = t.latenciesMs;
  std::printf("clients %d, %.1f s, %lld requests, %.0f requests/s\n", clients, t.elapsed,
              (long long)t.requests, double(t.requests) / t.elapsed);
  std::printf("latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(all, 0.5),
              Percentile(all, 0.99), all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()));
  std::printf("failed requests %lld\n", (long long)t.failures);
  for (const auto& st : stats)
    for (const auto& f : st.failureSamples) std::printf("  failure: %s\n", f.c_str());
  std::printf("runs accepted %lld, runs in database %lld, best-score mismatches %lld\n",
              (long long)t.accepted, (long long)t.runsInDb, (long long)t.bestMismatches);
  // All three must hold, so a single failed request fails the test even when the database agrees
  // with the clients.
  return t.failures == 0 && t.runsInDb == t.accepted && t.bestMismatches == 0;
}

// A running service: its keys from its settings file, its store for the check.
bool RunAgainst(const Options& o) {
  std::string error;
  auto settings = devserver::ServerSettings::LoadFile(o.settings, error);
  if (!settings) {
    std::fprintf(stderr, "devserver_load: %s\n", error.c_str());
    return false;
  }
  try {
    std::unique_ptr<Db> db;
    // An explicit --db wins over the path in the settings file, for when this process has to reach
    // the store under another name than the service does.
    const std::string& store = o.db.empty() ? settings->dbPath : o.db;
    if (devserver::PgDb::IsUrl(store))
      db = std::make_unique<devserver::PgDb>(store);
    else
      db = std::make_unique<devserver::SqliteDb>(store);
    const std::string kln = KlnAddress(*db);
    // Must be read before Drive, or runs of this load would be taken for earlier ones and
    // subtracted.
    const std::int64_t before = CountRuns(*db);
    std::vector<ClientStats> stats;
    Totals totals = Drive(o, o.target, *settings, kln, stats);
    totals.runsBefore = before;
    CheckDatabase(*db, stats, totals);
    return Report(o.clients, stats, totals);
  } catch (const devserver::DbError& e) {
    std::fprintf(stderr, "devserver_load: %s\n", e.what());
    return false;
  }
}

// Starts the service, runs the clients for the set time, checks the database, prints the
// figures. True when every request succeeded and nothing was lost.
bool RunLoad(const Options& o, const std::filesystem::path& dir) {
  const devserver::ServerSettings settings = LoadSettings(dir, o);
  devserver::Service service(settings);
  std::string error;
  // True asks for a reset, which is why a store given with --db loses its contents here.
  if (!service.Open(true, error)) {
    std::fprintf(stderr, "devserver_load: %s\n", error.c_str());
    return false;
  }
  // Port 0 lets the system choose a free one, and the clients get the port returned here.
  auto port = service.Start(0);
  if (!port) {
    std::fprintf(stderr, "devserver_load: cannot listen on 127.0.0.1\n");
    return false;
  }
  const std::string kln = service.WithDb([](Db& db) { return KlnAddress(db); });
  std::vector<ClientStats> stats;
  Totals totals = Drive(o, "http://127.0.0.1:" + std::to_string(*port), settings, kln, stats);
  // Runs after Drive has joined the clients, so no run is still on its way. The database belongs
  // to the service, hence the check before Stop. The 0 is only a placeholder result.
  service.WithDb([&](Db& db) {
    CheckDatabase(db, stats, totals);
    return 0;
  });
  service.Stop();
  return Report(o.clients, stats, totals);
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) return Usage();
  // The process id keeps loads running at the same time from sharing a database file.
  const auto dir =
      std::filesystem::temp_directory_path() / ("devserver-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const bool passed = options->target.empty() ? RunLoad(*options, dir) : RunAgainst(*options);
  // RunLoad has returned by now and its Service is destroyed, so the database is no longer in use
  // when its directory goes.
  std::filesystem::remove_all(dir);
  std::printf(passed ? "load test passed\n" : "load test FAILED\n");
  return passed ? 0 : 1;
}
