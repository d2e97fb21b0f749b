// The generic world and its units, scenery blocks and the obstacle manager.
#include <stdexcept>
#include <string>
#include <vector>

#include "run/GameWorld.h"
#include "run/Obstacles.h"
#include "run/RaceRoad.h"
#include "tests/run/RunFixture.h"

namespace {
// Exercises the generic world, a scenery block and the obstacle manager on objects the tests
// create themselves, without loading the run. Units write to this shared list when the world
// updates them, which shows both who was called and in what order. Since registration, updates and
// scenery leaps happen during frames, the tests set up objects first, call Steps, then read the
// result.
std::vector<std::string> calls;

struct Unit : GameUnit {
  std::string tag;
  bool fail = false;
  void GameUpdate(float dt) override {
    // The entry is written before the throw, so a failing unit still appears in the list. The
    // suffix tells a positive time step, "+", from one that is not, "0".
    calls.push_back(tag + (dt > 0 ? "+" : "0"));
    if (fail) throw std::runtime_error("unit failed");
  }
};
// Never added to the world, so that a lookup by this type has to come back null.
struct OtherUnit : GameUnit {};
}  // namespace

using GenericWorld = RunWorld;

TEST_F(GenericWorld, UnitsRegisterOnTheirFirstFrameAndAThrowingOneIsSkipped) {
  auto* w = engine::GameObject::Create("World")->AddComponent<GameWorld>();
  EXPECT_EQ(GameWorld::Instance(), w);
  auto* a = engine::GameObject::Create("A")->AddComponent<Unit>();
  a->tag = "a";
  a->fail = true;
  auto* b = engine::GameObject::Create("B")->AddComponent<Unit>();
  b->tag = "b";
  EXPECT_TRUE(w->Units.empty());  // not before their first frame
  // The list lives outside the tests and would otherwise keep entries from earlier calls.
  calls.clear();
  Steps(1);  // first-frame hooks run before the per-frame pass of the same frame
  ASSERT_EQ(w->Units.size(), 2u);
  EXPECT_EQ(w->FindGameUnit<Unit>(), a);
  EXPECT_EQ(w->FindGameUnit<OtherUnit>(), nullptr);
  // the base world walks its units every frame; a's exception does not stop b
  EXPECT_EQ(calls, (std::vector<std::string>{"a+", "b+"}));
  // No frame follows, so the unit must leave the list during its destruction; otherwise the world
  // would keep a pointer to a dead object.
  engine::GameObject::DestroyImmediate(&a->gameObject());
  EXPECT_EQ(w->Units.size(), 1u);
}

TEST_F(GenericWorld, RunTimeDataOfAnotherTypeReadsAsNothing) {
  auto* w = engine::GameObject::Create("World")->AddComponent<GameWorld>();
  EXPECT_EQ(w->GetRunTimeData<EndlessGameRunTimeData>(), nullptr);
  // An int stands in for foreign data: the typed read must check the stored type and return null,
  // just as it does when nothing is stored.
  w->RuntimeData = std::make_shared<int>(3);
  EXPECT_EQ(w->GetRunTimeData<EndlessGameRunTimeData>(), nullptr);
  auto data = std::make_shared<EndlessGameRunTimeData>();
  w->RuntimeData = data;
  EXPECT_EQ(w->GetRunTimeData<EndlessGameRunTimeData>(), data);
}

using Scenery = RunWorld;

TEST_F(Scenery, BlockLeapsTwoThousandFiveHundredOnceSevenHundredFiftyBehind) {
  engine::GameObject* runner = engine::GameObject::Create("Runner");
  engine::GameObject* block = engine::GameObject::Create("Block");
  block->SetPosition({40, 0, 0});
  // The children must exist before the component is added, because they are counted below without
  // any frame in between.
  for (int i = 0; i < 400; ++i) engine::GameObject::Create("Prop", block);
  auto* env = block->AddComponent<RoadEnvironment>();
  env->Target = runner->ref();
  auto shown = [&] {
    int n = 0;
    for (auto* c : block->children()) n += c->activeSelf();
    return n;
  };
  int before = shown();
  // With 400 children and a chance of 3/4, the spread is sqrt(400 * 0.75 * 0.25), about 8.7, so a
  // margin of 40 is more than four times that.
  EXPECT_NEAR(before, 300, 40);  // three in four children show
  runner->SetPosition({0, 0, 750});
  Steps(1);
  // The limit is exclusive: exactly 750 behind stays put, 750.5 leaps. Only z changes, which is
  // why the block starts at x = 40.
  EXPECT_EQ(block->position().z, 0.f);
  runner->SetPosition({0, 0, 750.5f});
  Steps(1);
  EXPECT_EQ(block->position(), (engine::Vec3{40, 0, 2500}));
  // After the leap the block is 1749.5 ahead of the runner, so another frame must leave it there.
  Steps(1);
  EXPECT_EQ(block->position().z, 2500.f);  // at most one leap, and only when far behind
}

using Manager = RunWorld;

TEST_F(Manager, HandsOutPooledObstaclesById) {
  ObstacleMgr* mgr = ObstacleMgr::Instance();
  ASSERT_NE(mgr, nullptr);
  ObstacleBase* coin = mgr->Get("Coin");
  ASSERT_NE(coin, nullptr);
  EXPECT_EQ(coin->ID(), "Coin");
  EXPECT_NE(dynamic_cast<RewardObstacle*>(coin), nullptr);
  // The first coin is still in use, so the manager has to supply a different object.
  ObstacleBase* other = mgr->Get("Coin");
  EXPECT_NE(other, coin);
  // Set switches the obstacle off and puts it under the manager's own object, ready for the next
  // Get of that id.
  mgr->Set(coin);
  EXPECT_FALSE(coin->gameObject().activeSelf());
  EXPECT_EQ(coin->gameObject().parent(), &mgr->gameObject());
  EXPECT_EQ(mgr->Get("Coin"), coin);  // back from the pool, active again
  EXPECT_TRUE(coin->gameObject().activeSelf());
  EXPECT_NE(dynamic_cast<KillObstacle*>(mgr->Get("Barrier")), nullptr);
  // An unknown id gives null, so callers have to check what they receive.
  EXPECT_EQ(mgr->Get("NoSuchThing"), nullptr);
}
