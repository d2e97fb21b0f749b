// The run's states and counters, and the road it lays, on the real scene.
#include <cmath>
#include <set>

#include "core/EventMgr.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RaceRoad.h"
#include "tests/run/RunFixture.h"

// Checks how an endless run counts time, distance and pick-ups, and how its road is laid and
// recycled. The first two tests call the static draw and naming functions directly and need no
// scene. The scene tests load the real run, then read its shared runtime data and road; to move it
// on they use Steps for whole frames, or call the game's Update or LateUpdate alone. The road
// behaves as a queue: DelChunk sends the front chunk to the pool, and AddChunk lays one at
// TotalDisance and raises IndexCount.
TEST(ChunkDraw, RangesFollowTheRoadIndex) {
  engine::Random::Seed(7);
  // The indexes sit on both sides of each change of range: 50 still draws from 2-50 while 51 draws
  // from 31-80, and likewise 99 and 100, 200 and 201.
  struct Case {
    int i, lo, hi;
  } cases[] = {{3, 2, 50},     {50, 2, 50},    {51, 31, 80},   {99, 31, 80},
               {100, 61, 100}, {200, 61, 100}, {201, 81, 100}, {5000, 81, 100}};
  for (const auto& c : cases) {
    std::set<int> seen;
    // With about 50 numbers in a range, 4000 even draws miss a given one with a chance near e^-80,
    // so both ends can be expected to turn up; the fixed seed makes the outcome repeatable.
    for (int k = 0; k < 4000; ++k) seen.insert(EndlessGame::ChunkNumberForIndex(c.i));
    EXPECT_EQ(*seen.begin(), c.lo) << "index " << c.i;
    EXPECT_EQ(*seen.rbegin(), c.hi) << "index " << c.i;
    // The size rules out gaps inside the range: for 31-80 the set must hold 80 - 31 + 1 = 50
    // different numbers.
    EXPECT_EQ(static_cast<int>(seen.size()), c.hi - c.lo + 1) << "index " << c.i;
  }
  // The first three places are not random: indexes 0, 1 and 2 give chunks 1, 2 and 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(EndlessGame::ChunkNumberForIndex(i), i + 1);
}

TEST(ChunkDraw, IdsAreZeroPaddedToThreeDigits) {
  EXPECT_EQ(EndlessGame::ChunkId(7), "007");
  EXPECT_EQ(EndlessGame::ChunkId(17), "017");
  EXPECT_EQ(EndlessGame::ChunkId(100), "100");
}

using RunScene = RunWorld;

TEST_F(RunScene, LoadsReadyWithTheFirstThreeChunksAndARoadFiveHundredAhead) {
  EndlessGame* game = LoadRun();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->State(), EndlessGameState::Ready);
  EXPECT_EQ(GameWorld::Instance(), game);
  ASSERT_NE(game->Player(), nullptr);
  ASSERT_NE(game->CameraCtrl, nullptr);
  Steps(1);
  RaceRoad* road = game->raceRoad();
  ASSERT_NE(road, nullptr);
  ASSERT_GE(road->Chunks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Ids count from one and indexes from zero, so the chunk with Index 0 has the id "001".
    EXPECT_EQ(road->Chunks[i]->ID(), EndlessGame::ChunkId(i + 1));
    EXPECT_EQ(road->Chunks[i]->Index, i);
  }
  EXPECT_GE(road->TotalDisance() - game->Player()->gameObject().position().z, 500.f);
  // the road does not grow while the run waits
  int laid = road->IndexCount();
  Steps(30);
  EXPECT_EQ(road->IndexCount(), laid);
  EXPECT_EQ(game->GetRunTimeData<EndlessGameRunTimeData>()->Time, 0.f);
}

TEST_F(RunScene, TransitionsHappenOnceAndTimeRunsOnlyWhileRunning) {
  EndlessGame* game = LoadRun();
  ASSERT_NE(game, nullptr);
  game->GameFailed();  // before the start: nothing
  EXPECT_EQ(game->State(), EndlessGameState::Ready);
  int starts = 0;
  // The handler holds a reference to the local counter, so it has to be removed before this test
  // returns.
  int id = EventMgr<GameEvent>::Add(GameEvent::GameStart, [&](std::any) { ++starts; });
  game->StartGame();
  game->StartGame();
  EventMgr<GameEvent>::Remove(id);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(game->State(), EndlessGameState::Runing);
  EXPECT_TRUE(game->Player()->Active);
  Steps(30);  // half a second: the first barrier is still ahead
  auto data = game->GetRunTimeData<EndlessGameRunTimeData>();
  // The time is a sum of thirty float steps, hence a tolerance here; once the run has failed
  // nothing is added, so the later check can compare exactly.
  EXPECT_NEAR(data->Time, 0.5f, 1e-3f);
  game->Player()->Kill();
  EXPECT_EQ(game->State(), EndlessGameState::Failed);
  float t = data->Time;
  Steps(10);
  EXPECT_EQ(data->Time, t);
}

TEST_F(RunScene, DistanceScoreIsTheFloorOfTheRunnersZ) {
  EndlessGame* game = LoadRun();
  ASSERT_NE(game, nullptr);
  auto data = game->GetRunTimeData<EndlessGameRunTimeData>();
  // The negative case tells floor from a plain cast: -0.5 must give -1, where truncation would
  // give 0.
  for (auto [z, want] : {std::pair{12.9f, 12LL}, {-0.5f, -1LL}, {0.f, 0LL}}) {
    engine::Vec3 p = game->Player()->gameObject().position();
    game->Player()->gameObject().SetPosition({p.x, p.y, z});
    // Only the game's own update runs here, so no other component's frame comes between placing
    // the runner and reading the score.
    game->Update();
    EXPECT_EQ(data->DisScore, want) << z;
  }
}

TEST_F(RunScene, DroppedChunkComesBackFromThePoolWithANewIndex) {
  EndlessGame* game = LoadRun();
  ASSERT_NE(game, nullptr);
  RaceRoad* road = game->raceRoad();
  RoadChunk* first = road->Chunks.front();
  ASSERT_TRUE(road->DelChunk());
  EXPECT_FALSE(first->gameObject().activeSelf());
  // Both values are read after the drop and before the add, because AddChunk moves them on.
  int next = road->IndexCount();
  float front = road->TotalDisance();
  // The front chunk of a fresh run has the id "001", so asking for that id must return the very
  // object just dropped. It gets the next index rather than its old 0.
  RoadChunk* again = road->AddChunk("001");
  EXPECT_EQ(again, first);
  EXPECT_TRUE(again->gameObject().activeSelf());
  EXPECT_EQ(again->Index, next);
  EXPECT_EQ(again->gameObject().position().z, front);
  EXPECT_EQ(road->AddChunk("999"), nullptr);  // no such resource: nothing laid
  // Only the successful add used up an index; the failed one must leave no hole in the count.
  EXPECT_EQ(road->IndexCount(), next + 1);
}

TEST_F(RunScene, ChunkIsRecycledWhenTheRunnerIsFiveHundredPastItsStart) {
  EndlessGame* game = LoadRun();
  ASSERT_NE(game, nullptr);
  RaceRoad* road = game->raceRoad();
  engine::GameObject& runner = game->Player()->gameObject();
  float start = road->Chunks.front()->gameObject().position().z;
  RoadChunk* front = road->Chunks.front();
  // The limit is inclusive: 499.5 past the chunk's start keeps it, exactly 500 recycles it.
  runner.SetPosition({0, 0.5f, start + 499.5f});
  game->LateUpdate();
  EXPECT_EQ(road->Chunks.front(), front);
  runner.SetPosition({0, 0.5f, start + 500});
  game->LateUpdate();
  EXPECT_NE(road->Chunks.front(), front);
}

TEST_F(RunScene, PickUpsAreBookedPerChunkIdAndObjectId) {
  EndlessGame* game = LoadRun();
  ASSERT_NE(game, nullptr);
  auto pick = [&](const char* name, const char* chunk, int reward) {
    engine::GameObject* o = engine::GameObject::Create(name);
    auto* ro = o->AddComponent<RewardObstacle>();
    ro->RoadChunkID = chunk;
    ro->Reward = reward;
    ro->GetReward();
  };
  pick("Coin 1", "005", 1);
  pick("Coin 2", "005", 1);
  // Same object name as the first pick-up but another chunk, so it opens a second block. The
  // totals become 3 pick-ups and 1 + 1 + 5 = 7 points, while the block's count rises by one
  // whatever the reward is worth.
  pick("Coin 1", "012", 5);
  auto data = game->GetRunTimeData<EndlessGameRunTimeData>();
  EXPECT_EQ(data->awardsCount, 3);
  EXPECT_EQ(data->totalAwardsScore, 7);
  ASSERT_EQ(data->blocks.size(), 2u);
  EXPECT_EQ(data->blocks[0].serial, "005");
  ASSERT_EQ(data->blocks[0].awards.size(), 1u);
  // "Coin 1" and "Coin 2" share one entry because the number after the name is not part of the
  // booked id.
  EXPECT_EQ(data->blocks[0].awards[0].id, "Coin");
  EXPECT_EQ(data->blocks[0].awards[0].count, 2);
  EXPECT_EQ(data->blocks[1].serial, "012");
  EXPECT_EQ(data->blocks[1].awards[0].count, 1);
}

// Idle copies of ids the road can no longer draw are released: at every frame each idle id can
// still be drawn, so past index 200 only 081-100 wait in the pool, one copy each.
TEST_F(RunScene, ThePoolReleasesChunksTheRoadCanNoLongerDraw) {
  EndlessGame* game = LoadRun();
  ASSERT_NE(game, nullptr);
  game->StartGame();
  RaceRoad* road = game->raceRoad();
  size_t earlyIdle = 0;
  auto number = [](const RoadChunk* c) { return std::stoi(c->ID()); };
  // The frame cap equals 40 minutes at 60 frames a second. It turns a road that stops growing into
  // a failed check below instead of an endless loop.
  for (int f = 0; f < 40 * 60 * 60 && road->IndexCount() < 230; ++f) {
    game->Player()->Active = true;
    game->Player()->Magnet();  // a shield each frame keeps the runner going
    Steps(1);
    // Covers indexes 61 to 98. Draws start at 31 from index 51 on and the lower end only climbs,
    // so an idle chunk below 31 could not be used again.
    if (road->IndexCount() > 60 && road->IndexCount() < 99) {
      for (RoadChunk* c : road->pool().idle()) earlyIdle += number(c) < 31;
    }
    for (RoadChunk* c : road->pool().idle())
      ASSERT_TRUE(EndlessGame::ChunkCanComeBack(number(c), road->IndexCount()))
          << c->ID() << " idle at index " << road->IndexCount();
  }
  ASSERT_GE(road->IndexCount(), 230);
  EXPECT_EQ(earlyIdle, 0u) << "002-030 stay idle after index 50";
  std::set<int> idle;
  // The set merges equal ids, so a second idle copy would make it smaller than the pool's list.
  for (RoadChunk* c : road->pool().idle()) idle.insert(number(c));
  ASSERT_FALSE(idle.empty());
  EXPECT_GE(*idle.begin(), 81);
  // at most one idle copy per id
  EXPECT_EQ(idle.size(), road->pool().idle().size());
}
