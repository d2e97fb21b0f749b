// One runner capsule moving along a road of 500 trigger volumes (pick-ups and obstacles spread
// over 2,000 units of z, ten floor chunks under them). Goal: under 20 us per move including
// contact detection and delivery.
#include <benchmark/benchmark.h>

#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/physics/Physics.h"

namespace {

using engine::BoxCollider;
using engine::CharacterMover;
using engine::GameObject;
using engine::Vec3;

class Counter : public engine::Component {
 public:
  void OnTriggerEnter(engine::Collider&) override { ++hits; }
  long hits = 0;
};

struct Road {
  engine::World world;
  CharacterMover* mover = nullptr;
  Counter* counter = nullptr;

  explicit Road(bool helmet) {
    world.SetFixedStep(1.f / 60);
    engine::Random::Seed(7);
    for (int i = 0; i < 10; ++i) {
      GameObject* chunk = GameObject::Create("Chunk");
      chunk->SetPosition({0, 0, i * 200.f + 100});
      auto* floor = chunk->AddComponent<BoxCollider>();
      floor->center = {0, -0.5f, 0};
      floor->size = {60, 1, 200};
    }
    for (int i = 0; i < 500; ++i) {
      GameObject* o = GameObject::Create("Coin");
      o->SetPosition(
          {engine::Random::Range(-20.f, 20.f), engine::Random::Range(1.f, 15.f), i * 4.f + 2});
      auto* b = o->AddComponent<BoxCollider>();
      b->size = {2, 2, 2};
      b->isTrigger = true;
    }
    GameObject* runner = GameObject::Create("Runner");
    runner->SetPosition({0, 0.01f, 0});
    mover = runner->AddComponent<CharacterMover>();
    mover->height = 20;
    mover->radius = 3;
    mover->center = {0, 10, 0};
    counter = runner->AddComponent<Counter>();
    if (helmet) {
      GameObject* volume = GameObject::Create("Helmet", runner);
      volume->SetLocalPosition({0, 10, 0});
      auto* b = volume->AddComponent<BoxCollider>();
      b->size = {40, 30, 30};
      b->isTrigger = true;
    }
    world.Step(0);
  }

  // Forward at 220 units/s; turns round at the ends of the road so nothing is teleported.
  void Frame(float& dir, bool gravity) {
    float z = mover->gameObject().position().z;
    if (z > 1990) dir = -1;
    if (z < 10) dir = 1;
    mover->Move({0, 0, dir * 220.f / 60});
    if (gravity) mover->Move({0, -500.f / 60, 0});
    world.Step(0);
  }
};

void BM_MoveAmong500Triggers(benchmark::State& state) {
  Road road(false);
  float dir = 1;
  for (auto _ : state) road.Frame(dir, false);
  // Contacts per frame: the same figure before and after a change shows no contact was lost.
  state.counters["contacts"] = benchmark::Counter(static_cast<double>(road.counter->hits),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MoveAmong500Triggers)->Unit(benchmark::kMicrosecond);

// The runner's frame: forward move, gravity move onto the floor, and a large trigger volume
// under the runner that sweeps with it.
void BM_RunnerFrameWithChildVolume(benchmark::State& state) {
  Road road(true);
  float dir = 1;
  for (auto _ : state) road.Frame(dir, true);
  // Contacts per frame: the same figure before and after a change shows no contact was lost.
  state.counters["contacts"] = benchmark::Counter(static_cast<double>(road.counter->hits),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RunnerFrameWithChildVolume)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
