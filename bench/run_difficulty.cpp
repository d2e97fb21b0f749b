// How often the human-like bot (0.25 s reaction, finger at 1500 px/s) dies on each chunk id over
// 100 seeded runs of up to four minutes (the speeds the chunks are made for, up to 330 units a
// second) and of up to six.
// A chunk's share
// of the deaths is the deaths times its share of the chunk visits; the report prints each
// chunk's deaths against that share, and the counters give the worst chunk's ratio.
//   difficulty_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "run/bot/Sandbox.h"

static void BM_ChunkDifficulty(benchmark::State& state) {
  const int seeds = static_cast<int>(state.range(0));
  const float seconds = static_cast<float>(state.range(1));
  for (auto _ : state) {
    std::map<std::string, int> visits, deaths;
    int died = 0, total = 0;
    for (int s = 1; s <= seeds; ++s) {
      SandboxOptions o;
      o.seed = static_cast<uint32_t>(s);
      o.seconds = seconds;
      o.bot = true;
      o.botReactionMs = 250;
      o.botFingerSpeed = 1500;
      SandboxResult r = RunSandboxSession(o);
      for (const auto& id : r.entered) ++visits[id], ++total;
      if (!r.killedBy.empty()) {
        ++died;
        ++deaths[r.killedBy.substr(0, r.killedBy.find('/'))];
      }
    }
    std::string worst;
    double worstRatio = 0;
    std::printf("chunk  visits  deaths  share  ratio\n");
    for (const auto& [id, n] : visits) {
      const double share = double(died) * n / total;
      const int d = deaths.count(id) ? deaths[id] : 0;
      const double ratio = share > 0 ? d / share : 0;
      if (d > 0) std::printf("%s  %6d  %6d  %5.2f  %5.2f\n", id.c_str(), n, d, share, ratio);
      if (ratio > worstRatio) worstRatio = ratio, worst = id;
    }
    std::printf("deaths %d of %d runs; worst chunk %s at %.2f times its share\n", died, seeds,
                worst.empty() ? "-" : worst.c_str(), worstRatio);
    state.counters["deaths"] = died;
    state.counters["worst_ratio"] = worstRatio;
    state.counters["worst_chunk"] = worst.empty() ? 0 : std::stoi(worst);
  }
}
// Four minutes (the speeds the chunks are made for), and six (up to 440 units a second, beyond
// them: where the road finally wins).
BENCHMARK(BM_ChunkDifficulty)
    ->Args({100, 240})
    ->Args({100, 360})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK_MAIN();
