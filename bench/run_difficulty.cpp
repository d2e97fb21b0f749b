// Where and when the human-like bot dies: 100 seeded runs of up to ten minutes for each of two
// bots, a quarter-second reaction with a finger at 1500 px/s and a slower one (350 ms, 1000 px/s).
//
// For each speed band (the runner's speed when it entered a chunk) it prints, per chunk id that
// killed there, the deaths against the chunk's share of that band's deaths (the band's deaths
// times the chunk's share of the band's chunk visits) and their ratio; then the figures of the
// run as a whole: alive at 60 s among the first 20 seeds, the median life, the most deaths inside
// any 30-second window, and the largest ratio per band. With a handful of deaths in a band one
// death is already many times a small share, so beside the ratios it gives the worst among
// chunks with three deaths or more, and how likely chance alone (deaths following the shares)
// gives one of the band's chunks as many. A run without any input is measured once: when the
// up-swipe hint showed and when the runner died, and where.
//   difficulty_bench --benchmark_counters_tabular=true
// ENDLESS_RESOURCES measures another resources folder (tools/chunkgen --out).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/EventMgr.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "run/EndlessGame.h"
#include "run/bot/Sandbox.h"

namespace {

constexpr int kSeeds = 100;
constexpr float kSeconds = 600;
constexpr float kBands[] = {80, 140, 180, 220, 260, 300, 340, 1e9f};
constexpr int kBandCount = sizeof(kBands) / sizeof(kBands[0]) - 1;

// The chance that a chunk whose deaths follow its share (Poisson with that mean) gets `d` or
// more.
double ChanceOfAtLeast(int d, double mean) {
  double term = std::exp(-mean), below = 0;
  for (int k = 0; k < d; ++k) {
    below += term;
    term *= mean / (k + 1);
  }
  return std::max(0.0, 1 - below);
}

int Band(float speed) {
  for (int b = 0; b < kBandCount; ++b)
    if (speed < kBands[b + 1]) return b;
  return kBandCount - 1;
}

std::string BandName(int b) {
  if (b == kBandCount - 1) return std::to_string(int(kBands[b])) + "+";
  return std::to_string(int(kBands[b])) + "-" + std::to_string(int(kBands[b + 1]));
}

SandboxOptions Options(uint32_t seed, float reactionMs, float fingerSpeed) {
  SandboxOptions o;
  o.seed = seed;
  o.seconds = kSeconds;
  o.bot = true;
  o.botReactionMs = reactionMs;
  o.botFingerSpeed = fingerSpeed;
  if (const char* dir = std::getenv("ENDLESS_RESOURCES"); dir && *dir) o.resourcesDir = dir;
  return o;
}

struct Table {
  // per band: chunk visits and deaths by chunk id
  std::map<std::string, int> visits[kBandCount], deaths[kBandCount];
  int bandVisits[kBandCount] = {}, bandDeaths[kBandCount] = {};
  std::vector<float> lives, deathTimes;
  int alive60Of20 = 0;
};

Table Measure(float reactionMs, float fingerSpeed) {
  Table t;
  for (int s = 1; s <= kSeeds; ++s) {
    engine::LogCapture quiet;  // each run's own lines ("ReadyGame", ...)
    const SandboxResult r = RunSandboxSession(Options(uint32_t(s), reactionMs, fingerSpeed));
    for (const SandboxVisit& v : r.entered) {
      const int b = Band(v.speed);
      ++t.visits[b][v.id];
      ++t.bandVisits[b];
    }
    t.lives.push_back(r.runTime);
    if (s <= 20 && (r.killedBy.empty() || r.runTime >= 60)) ++t.alive60Of20;
    if (r.killedBy.empty()) continue;
    // a death counts in the band its chunk was entered at, as that chunk's visit does
    const std::string chunk = r.killedBy.substr(0, r.killedBy.find('/'));
    float entered = r.killedAtSpeed;
    for (const SandboxVisit& v : r.entered)
      if (v.id == chunk) entered = v.speed;
    const int b = Band(entered);
    ++t.deaths[b][chunk];
    ++t.bandDeaths[b];
    t.deathTimes.push_back(r.runTime);
  }
  return t;
}

// A ratio from one or two deaths says little: a chunk with a small share gets a large ratio from a
// single death. The figure that tells a wall counts chunks with at least this many deaths.
constexpr int kTellingDeaths = 3;

struct Summary {
  double medianLife = 0, windowShare = 0, worstRatio = 0, worstTellingRatio = 0;
  int deaths = 0, windowDeaths = 0, alive60Of20 = 0;
};

Summary Report(const char* name, const Table& t) {
  Summary sum;
  std::printf("\n%s\n", name);
  std::printf("%-8s %6s %6s  %-30s\n", "band", "visits", "deaths", "chunk: deaths / share = ratio");
  for (int b = 0; b < kBandCount; ++b) {
    std::printf("%-8s %6d %6d ", BandName(b).c_str(), t.bandVisits[b], t.bandDeaths[b]);
    double worst = 0, worstTelling = 0, rarest = 1;
    std::string worstId, worstTellingId, rarestId;
    for (const auto& [id, d] : t.deaths[b]) {
      auto it = t.visits[b].find(id);
      const int v = it == t.visits[b].end() ? 0 : it->second;
      const double share = t.bandVisits[b] ? double(t.bandDeaths[b]) * v / t.bandVisits[b] : 0;
      const double ratio = share > 0 ? d / share : 0;
      std::printf(" %s:%d/%.2f=%.1f", id.c_str(), d, share, ratio);
      if (ratio > worst) worst = ratio, worstId = id;
      if (d >= kTellingDeaths && ratio > worstTelling) worstTelling = ratio, worstTellingId = id;
      if (const double p = ChanceOfAtLeast(d, share); p < rarest) rarest = p, rarestId = id;
    }
    std::printf("\n");
    if (!worstId.empty()) {
      std::printf("%-8s worst chunk %s at %.2f times its share; with %d deaths or more: %s %.2f\n",
                  "", worstId.c_str(), worst, kTellingDeaths,
                  worstTellingId.empty() ? "none" : worstTellingId.c_str(), worstTelling);
      // how often chance alone gives as many to one of the chunks met in the band
      const double anyChunk = std::min(1.0, rarest * std::max<size_t>(1, t.visits[b].size()));
      std::printf(
          "%-8s least likely by chance: %s (%.3f for it, about %.2f for one of %zu chunks)\n", "",
          rarestId.c_str(), rarest, anyChunk, t.visits[b].size());
    }
    sum.worstRatio = std::max(sum.worstRatio, worst);
    sum.worstTellingRatio = std::max(sum.worstTellingRatio, worstTelling);
  }
  std::vector<float> lives = t.lives;
  std::sort(lives.begin(), lives.end());
  sum.medianLife =
      lives.empty() ? 0 : (lives[(lives.size() - 1) / 2] + lives[lives.size() / 2]) / 2;
  std::vector<float> deaths = t.deathTimes;
  std::sort(deaths.begin(), deaths.end());
  sum.deaths = int(deaths.size());
  for (size_t i = 0; i < deaths.size(); ++i) {
    const auto end = std::lower_bound(deaths.begin(), deaths.end(), deaths[i] + 30);
    sum.windowDeaths = std::max(sum.windowDeaths, int(end - deaths.begin()) - int(i));
  }
  sum.windowShare = sum.deaths ? double(sum.windowDeaths) / sum.deaths : 0;
  sum.alive60Of20 = t.alive60Of20;
  std::printf(
      "alive at 60 s: %d of the first 20 seeds; median life %.1f s; %d deaths in %d runs, at most "
      "%d (%.0f%%) inside one 30-second window; largest chunk ratio %.2f, %.2f among chunks with "
      "%d deaths or more in a band\n",
      sum.alive60Of20, sum.medianLife, sum.deaths, kSeeds, sum.windowDeaths, 100 * sum.windowShare,
      sum.worstRatio, sum.worstTellingRatio, kTellingDeaths);
  return sum;
}

void Counters(benchmark::State& state, const Summary& s) {
  state.counters["alive60_of20"] = s.alive60Of20;
  state.counters["median_life"] = s.medianLife;
  state.counters["deaths"] = s.deaths;
  state.counters["window30_share"] = s.windowShare;
  state.counters["worst_ratio"] = s.worstRatio;
  state.counters["worst_ratio_3"] = s.worstTellingRatio;
}

}  // namespace

static void BM_HumanLikeBot(benchmark::State& state) {
  for (auto _ : state) {
    const float reaction = float(state.range(0)), finger = float(state.range(1));
    const std::string name = "bot: " + std::to_string(int(reaction)) + " ms, " +
                             std::to_string(int(finger)) + " px/s, " + std::to_string(kSeeds) +
                             " seeds";
    Counters(state, Report(name.c_str(), Measure(reaction, finger)));
  }
}
BENCHMARK(BM_HumanLikeBot)
    ->Args({250, 1500})
    ->Args({350, 1000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// No input at all: one finger held still from the first frame.
static void BM_NoInput(benchmark::State& state) {
  for (auto _ : state) {
    float hintAt = -1;
    SandboxOptions o = Options(1, 0, 0);
    o.bot = false;
    o.seconds = 60;
    // The hint's moment in run time (the sandbox's world is the current one meanwhile).
    const int id = EventMgr<GameEvent>::Add(GameEvent::GameUpGuide, [&](std::any) {
      auto* game = engine::World::Current().FindObjectOfType<EndlessGame>();
      if (auto data = game ? game->GetRunTimeData<EndlessGameRunTimeData>() : nullptr)
        hintAt = data->Time;
    });
    SandboxResult r;
    {
      engine::LogCapture quiet;
      r = RunSandboxSession(o);
    }
    EventMgr<GameEvent>::Remove(id);
    std::printf("\nno input: the up-swipe hint at %.2f s, killed by %s at %.2f s (%.2f s later)\n",
                hintAt, r.killedBy.c_str(), r.runTime, r.runTime - hintAt);
    state.counters["hint_at"] = hintAt;
    state.counters["death_at"] = r.runTime;
  }
}
BENCHMARK(BM_NoInput)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
