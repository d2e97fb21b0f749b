// devserver_load: a bounded load test of the reference backend on loopback. It starts the
// service in-process on 127.0.0.1 (an ephemeral port, a temporary database, generated keys),
// runs N concurrent clients for S seconds through the season / rank / game cycle, then prints
// requests per second, latency percentiles, and checks that the database holds exactly the
// runs that were accepted.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "devserver/Plausibility.h"
#include "devserver/Service.h"

namespace {

using Clock = std::chrono::steady_clock;
using devserver::Db;
using devserver::Stmt;

constexpr int kMaxClients = 200;
constexpr int kMaxSeconds = 120;

struct ClientStats {
  std::vector<double> latenciesMs;
  std::int64_t requests = 0;
  std::int64_t failures = 0;
  std::int64_t accepted = 0;
  std::int64_t bestScore = 0;
  std::string wallet;
  std::vector<std::string> failureSamples;  // status and code of the first few failures
};

struct Session {
  httplib::Client http;
  ClientStats& stats;
  std::string bearer;

  Session(int port, ClientStats& s) : http("127.0.0.1", port), stats(s) {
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
    auto t0 = Clock::now();
    auto r = send();
    stats.latenciesMs.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    ++stats.requests;
    auto j = r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
    if (!r || r->status != 200 || !j.is_object() || !j.value("success", false)) {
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

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(i), v.end());
  return v[i];
}

int Usage() {
  std::fprintf(stderr, "usage: devserver_load [--clients N (1-%d)] [--seconds S (1-%d)]\n",
               kMaxClients, kMaxSeconds);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 50;
  int seconds = 20;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--clients" || a == "--seconds") && i + 1 < argc) {
      int v = std::atoi(argv[++i]);
      (a == "--clients" ? clients : seconds) = v;
    } else {
      return Usage();
    }
  }
  if (clients < 1 || clients > kMaxClients || seconds < 1 || seconds > kMaxSeconds) return Usage();

  auto dir =
      std::filesystem::temp_directory_path() / ("devserver-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  devserver::ServerSettings settings;
  settings.dbPath = (dir / "load.db").string();
  settings.endTokenKeyTest = *devserver::RandomHex(16);
  settings.endTokenKeyProduction = *devserver::RandomHex(16);
  settings.endTokenIV = *devserver::RandomHex(8);
  std::string error;
  int exitCode = 0;
  {
    devserver::Service service(settings);
    if (!service.Open(true, error)) {
      std::fprintf(stderr, "devserver_load: %s\n", error.c_str());
      return 1;
    }
    auto port = service.Start(0);
    if (!port) {
      std::fprintf(stderr, "devserver_load: cannot listen on 127.0.0.1\n");
      return 1;
    }
    const std::string kln = service.WithDb([](Db& db) {
      Stmt s(db, "SELECT address FROM contract_addresses WHERE symbol = 'KLN'");
      s.Step();
      return s.Text(0);
    });

    std::vector<ClientStats> stats(static_cast<std::size_t>(clients));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        ClientStats& st = stats[std::size_t(c)];
        Session s(*port, st);
        std::mt19937 rng(std::uint32_t(c + 1));
        const std::string key = *devserver::FromHex(*devserver::RandomHex(32));
        st.wallet = *devserver::AddressOfKey(key);
        const std::string uuid = "load-" + std::to_string(c);
        auto login = [&] {
          return *devserver::MakeLoginToken(key, "bsc-testnet", uuid,
                                            devserver::Service::SystemNowMs());
        };
        auto reg = s.Form("/user:register", {{"uuid", uuid}, {"token", login()}});
        if (!reg) return;
        s.bearer = (*reg)["data"]["token"];
        while (!stop) {
          auto season = s.Get("/season:current");
          if (!season) continue;
          const std::string seasonId = std::to_string((*season)["data"]["id"].get<std::int64_t>());
          s.Get("/season:rank?seasonId=" + seasonId + "&pageSize=50");
          PlarixApi::GameStartRquestData start{seasonId, st.wallet, std::to_string(c), login(),
                                               kln};
          auto game = s.Json("/game:start", PlarixApi::WriteJson(start));
          if (!game) continue;
          PlarixApi::GameEndRquestData run;
          run.seasonId = seasonId;
          run.gameToken = (*game)["data"];
          run.runTime = 20'000 + std::int64_t(rng() % 40'000);
          run.distance = std::int64_t(rng() % 1600) + run.runTime / 1000 * 50;
          run.distanceScore = run.distance;
          run.awardsCount = std::int64_t(rng() % 10);
          run.totalAwardsScore = run.awardsCount * 2;
          if (run.awardsCount > 0)
            run.blocks = {{"007", {{"Coin", std::int32_t(run.awardsCount)}}}};
          run.totalScore = devserver::FinalScore(0.0f, run.distanceScore, run.totalAwardsScore);
          auto cipher = devserver::AesCbcEncrypt(PlarixApi::WriteJson(run),
                                                 settings.endTokenKeyTest, settings.endTokenIV);
          if (s.Form("/game:end", {{"endToken", devserver::Base64Encode(*cipher)}})) {
            ++st.accepted;
            st.bestScore = std::max(st.bestScore, run.totalScore);
          }
          s.Get("/season:userScoreTop?seasonId=" + seasonId);
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<double> all;
    std::int64_t requests = 0, failures = 0, accepted = 0;
    for (auto& st : stats) {
      all.insert(all.end(), st.latenciesMs.begin(), st.latenciesMs.end());
      requests += st.requests;
      failures += st.failures;
      accepted += st.accepted;
    }
    // No lost write: the database holds exactly the accepted runs, and each player's best.
    auto [runsInDb, bestMismatches] = service.WithDb([&](Db& db) {
      Stmt n(db, "SELECT COUNT(*) FROM runs");
      n.Step();
      std::int64_t mismatches = 0;
      Stmt best(db,
                "SELECT ss.top_score FROM season_scores ss JOIN users u ON u.id = ss.user_id "
                "WHERE u.wallet = ? AND ss.season_id = 2");
      for (auto& st : stats) {
        if (st.accepted == 0) continue;
        best.Reset();
        best.Bind(1, std::string_view(st.wallet));
        if (!best.Step() || best.Int(0) != st.bestScore) ++mismatches;
      }
      return std::pair{n.Int(0), mismatches};
    });
    std::printf("clients %d, %.1f s, %lld requests, %.0f requests/s\n", clients, elapsed,
                (long long)requests, double(requests) / elapsed);
    std::printf("latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(all, 0.5),
                Percentile(all, 0.99),
                all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()));
    std::printf("failed requests %lld\n", (long long)failures);
    for (auto& st : stats)
      for (auto& f : st.failureSamples) std::printf("  failure: %s\n", f.c_str());
    std::printf("runs accepted %lld, runs in database %lld, best-score mismatches %lld\n",
                (long long)accepted, (long long)runsInDb, (long long)bestMismatches);
    if (failures != 0 || runsInDb != accepted || bestMismatches != 0) exitCode = 1;
    service.Stop();
  }
  std::filesystem::remove_all(dir);
  std::printf(exitCode == 0 ? "load test passed\n" : "load test FAILED\n");
  return exitCode;
}
