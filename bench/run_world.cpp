// The endless run's costs, headless at 60 frames a second: one frame of a running world with a
// full road ahead, a whole ten-minute run, and memory after thirty minutes against one minute.
// The runner is kept going by renewing its shield each frame (and, when two barriers fall in
// one frame at high speed, by setting it running again), so the road keeps growing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/EventMgr.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Services.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Register.h"
#include "run/EndlessGame.h"
#include "run/EndlessGamingUI.h"
#include "run/Player.h"
#include "run/RaceRoad.h"
#include "run/Register.h"
#include "ui/UIRoot.h"

namespace {
constexpr float kDt = 1.f / 60;

struct Run {
  std::filesystem::path dir;
  std::unique_ptr<engine::Services> services;
  std::unique_ptr<engine::World> world;
  EndlessGame* game = nullptr;

  explicit Run(bool hud = false) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      engine::RegisterPhysicsComponents();
      engine::ui::RegisterUiComponents();
      RegisterRunComponents();
    }
    dir = std::filesystem::temp_directory_path() / ("endless-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    services = std::make_unique<engine::Services>(engine::Services::Headless(dir));
    world = std::make_unique<engine::World>(services.get());
    world->SetFixedStep(kDt);
    engine::Random::Seed(1);
    world->LoadScene("EndLess");
    world->Step(kDt);
    game = world->FindObjectOfType<EndlessGame>();
    if (hud) {
      // As the pre-run check leaves it: the HUD open over a record with props.
      UIRoot::Instance()->Open<EndlessGamingUI>();
      auto data = std::make_shared<EndlessGameRunTimeData>();
      data->PropsMap = {{20001, 2}, {20002, 2}, {20003, 2}};
      game->RuntimeData = data;
    }
    game->StartGame();
  }
  ~Run() {
    world.reset();
    services.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Frame() {
    Player* p = game->Player();
    p->Active = true;
    p->Magnet();
    world->Step(kDt);
  }
};

long RssKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}
}  // namespace

static void BM_RunFrame(benchmark::State& state) {
  Run run;
  for (int i = 0; i < 600; ++i) run.Frame();  // ten seconds in: the road is full ahead
  for (auto _ : state) run.Frame();
  state.counters["chunks"] = static_cast<double>(run.game->raceRoad()->Chunks.size());
}
BENCHMARK(BM_RunFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same frame with the HUD open: its read-outs, countdowns and pop-ups on top.
static void BM_RunFrameWithHud(benchmark::State& state) {
  Run run(true);
  for (int i = 0; i < 600; ++i) run.Frame();
  for (auto _ : state) run.Frame();
  state.counters["chunks"] = static_cast<double>(run.game->raceRoad()->Chunks.size());
}
BENCHMARK(BM_RunFrameWithHud)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_TenMinuteRun(benchmark::State& state) {
  for (auto _ : state) {
    Run run;
    for (int i = 0; i < 36000; ++i) run.Frame();
    benchmark::DoNotOptimize(run.game->raceRoad()->IndexCount());
  }
}
BENCHMARK(BM_TenMinuteRun)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

static void BM_MemoryThirtyMinutes(benchmark::State& state) {
  for (auto _ : state) {
    Run run;
    for (int i = 0; i < 3600; ++i) run.Frame();
    long oneMinute = RssKb();
    for (int i = 3600; i < 10 * 3600; ++i) run.Frame();
    long ten = RssKb();
    for (int i = 10 * 3600; i < 30 * 3600; ++i) run.Frame();
    long thirty = RssKb();
    RaceRoad* road = run.game->raceRoad();
    state.counters["rss_10min_kb"] = static_cast<double>(ten);
    state.counters["growth_10_30_pct"] = 100.0 * (thirty - ten) / static_cast<double>(ten);
    state.counters["chunk_copies"] =
        static_cast<double>(road->Chunks.size() + road->pool().idle().size());
    state.counters["rss_1min_kb"] = static_cast<double>(oneMinute);
    state.counters["rss_30min_kb"] = static_cast<double>(thirty);
    state.counters["growth_pct"] = 100.0 * (thirty - oneMinute) / static_cast<double>(oneMinute);
    state.counters["chunks_laid"] = run.game->raceRoad()->IndexCount();
  }
}
BENCHMARK(BM_MemoryThirtyMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
