// Engine core: the per-frame pass, template instantiation and routine resumption.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/Object.h"
#include "engine/Resources.h"
#include "engine/Services.h"
#include "engine/Template.h"

using namespace engine;

namespace {

struct Empty : Component {
  void Update() override {}
};

struct Tagged : Component {
  int lane = 0;
  Ref<GameObject> target;
  void Read(FieldReader& f) override {
    f.Get("lane", lane);
    f.Get("Target", target);
  }
};

// A world with a fixed step and resources in a temporary folder.
struct BenchWorld {
  std::filesystem::path root;
  Services services;
  std::unique_ptr<World> world;
  BenchWorld() {
    static std::atomic<int> n{0};
    root = std::filesystem::temp_directory_path() /
           ("engine_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(root);
    services.resources = std::make_unique<Resources>(root);
    world = std::make_unique<World>(&services);
    world->SetFixedStep(1.f / 60);
  }
  ~BenchWorld() {
    world.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Steps over 10,000 active components with an empty Update (goal: < 100 us a frame).
void BM_FramePass10k(benchmark::State& state) {
  BenchWorld w;
  for (int i = 0; i < 100; ++i) {
    GameObject* parent = GameObject::Create("Group");
    for (int j = 0; j < 100; ++j) GameObject::Create("Item", parent)->AddComponent<Empty>();
  }
  w.world->Step(0);  // Start everything
  for (auto _ : state) w.world->Step(0);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FramePass10k)->Unit(benchmark::kMicrosecond);

// A road's shape: 10,000 components of which 500 run; the rest sit on deactivated (pooled)
// chunk copies or are disabled. Idle ones should cost next to nothing.
void BM_FramePassMostlyIdle(benchmark::State& state) {
  BenchWorld w;
  for (int i = 0; i < 100; ++i) {
    GameObject* chunk = GameObject::Create("Chunk");
    for (int j = 0; j < 100; ++j) {
      auto* c = GameObject::Create("Item", chunk)->AddComponent<Empty>();
      if (i >= 5 && j == 0) c->SetEnabled(false);
    }
  }
  w.world->Step(0);  // Start everything
  for (size_t i = 5; i < w.world->roots().size(); ++i) w.world->roots()[i]->SetActive(false);
  for (auto _ : state) w.world->Step(0);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FramePassMostlyIdle)->Unit(benchmark::kMicrosecond);

// Instantiates (and destroys) a 50-object template with a component on each object and a
// reference in each (goal: < 100 us per copy).
void BM_Instantiate50(benchmark::State& state) {
  BenchWorld w;
  Registry::Add<Tagged>("BenchTagged");
  std::string children;
  for (int i = 0; i < 49; ++i) {
    if (i) children += ",";
    children += R"({ "name": "Part)" + std::to_string(i) +
                R"(", "position": [0, 1, 2], "components": [ { "type": "BenchTagged", "lane": 1,
                   "Target": { "ref": "." } } ] })";
  }
  std::ofstream(w.root / "Chunk.json") << R"({ "name": "Chunk", "components": [ { "type":
      "BenchTagged", "lane": 2 } ], "children": [ )" +
                                              children + "] }";
  if (!GameObject::Instantiate("Chunk")) state.SkipWithError("template did not load");
  for (auto _ : state) {
    GameObject* o = GameObject::Instantiate("Chunk");
    benchmark::DoNotOptimize(o);
    state.PauseTiming();
    GameObject::DestroyImmediate(o);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Instantiate50)->Unit(benchmark::kMicrosecond);

// One frame in which 1,000 routines resume (each waits a frame per step, forever).
struct Host : Component {};
Routine Tick(int* counter) {
  for (;;) {
    co_await NextFrame{};
    ++*counter;
  }
}
void BM_Resume1000Routines(benchmark::State& state) {
  BenchWorld w;
  int counter = 0;
  Host* host = GameObject::Create("Host")->AddComponent<Host>();
  for (int i = 0; i < 1000; ++i) host->StartRoutine(Tick(&counter));
  w.world->Step(0);
  for (auto _ : state) w.world->Step(0);
  if (counter < 1000) state.SkipWithError("routines did not resume");
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Resume1000Routines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
