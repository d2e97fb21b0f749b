// Obstacles and pick-ups on contact with the runner, through the engine's trigger contacts.
#include <string>
#include <vector>

#include "core/EventMgr.h"
#include "core/User.h"
#include "run/Obstacles.h"
#include "run/RaceRoad.h"
#include "tests/run/RunnerFixture.h"

namespace {
// Builds a trigger box of the given size with its component T on top. The box centre is raised by
// half the height, so `at` is the middle of its underside: a barrier 8 high placed at y 0 fills y
// 0 to 8.
template <class T>
T* Place(const char* name, engine::Vec3 at, engine::Vec3 size,
         engine::GameObject* parent = nullptr) {
  engine::GameObject* o = engine::GameObject::Create(name, parent);
  o->SetPosition(at);
  auto* box = o->AddComponent<engine::BoxCollider>();
  box->isTrigger = true;
  box->center = {0, size.y / 2, 0};
  box->size = size;
  return o->AddComponent<T>();
}
}  // namespace

TEST(ObstacleId, IsTheNameUpToTheFirstSpace) {
  RegisterRunSceneComponents();
  engine::World w;
  // The last name begins with a space, so the cut falls at position 0 and the ID is empty.
  for (auto [name, id] : {std::pair{"Coin 1", "Coin"},
                          {"Coin 12 b", "Coin"},
                          {"Barrier", "Barrier"},
                          {" lead", ""}}) {
    auto* o = engine::GameObject::Create(name)->AddComponent<KillObstacle>();
    EXPECT_EQ(o->ID(), id) << name;
  }
}

using ObstacleContact = RunnerWorld;

TEST_F(ObstacleContact, KillsOnlyWhenTheRunnersOwnBodyTouches) {
  // a wide volume on the runner touches the barrier first and must not count
  engine::GameObject* helmet = player->HelmetObj.Get();
  auto* vol = helmet->AddComponent<engine::BoxCollider>();
  vol->isTrigger = true;
  // Reaches from the runner to 60 ahead, so it overlaps the barrier's near face at z 38 from the
  // first frame.
  vol->center = {0, 10, 30};
  vol->size = {40, 20, 60};
  helmet->SetActive(true);
  Place<KillObstacle>("Barrier 1", {0, 0, 40}, {60, 8, 4});
  Run(20);  // the volume is well inside the barrier, the body is not yet
  EXPECT_NE(player->Action(), PlayerAction::Dead);
  Run(30);
  EXPECT_EQ(player->Action(), PlayerAction::Dead);
  // At speed 80 and 1/60 s frames, 50 frames would carry a living runner to about z 66.
  EXPECT_LT(Z(), 40.f);  // stopped where it touched, not run past
}

TEST_F(ObstacleContact, JumpClearsALowBarrierAndSlidePassesUnderABar) {
  Place<KillObstacle>("Barrier 1", {0, 0, 60}, {60, 8, 4});
  // Raised to y 12, the bar fills y 12 to 70 and leaves a gap beneath it that only a low enough
  // body fits.
  Place<KillObstacle>("Bar 1", {0, 12, 160}, {60, 58, 4});
  player->Active = true;
  bool jumped = false, slid = false;
  for (int f = 0; f < 200 && player->Action() != PlayerAction::Dead; ++f) {
    // The comma runs the move and then yields true, so each move is asked for once, 28 units or
    // more before its obstacle's near face.
    if (!jumped && Z() >= 30) jumped = (player->Jump(), true);
    if (!slid && Z() >= 120) slid = (player->Squat(), true);
    Steps(1);
  }
  EXPECT_NE(player->Action(), PlayerAction::Dead);
  // Beyond the bar's far face at z 162, so surviving by stopping short would not pass.
  EXPECT_GT(Z(), 170.f);
}

TEST_F(ObstacleContact, RushAndTrackSlipPadsActOnTheRunner) {
  Place<RushObstacle>("Rush 1", {0, 0, 20}, {20, 1, 4});
  auto* slip = Place<TurnObstacle>("Slip 1", {0, 0, 60}, {20, 1, 4});
  slip->Time = 0.5f;
  Run(18);
  EXPECT_TRUE(player->rushing());
  // Taken between the two pads, so a later change in x belongs to the slip and not to the rush.
  float x = runner->position().x;
  Run(30);
  EXPECT_TRUE(player->trackslipping());
  Run(10);
  EXPECT_NE(runner->position().x, x);
}

TEST_F(ObstacleContact, PickUpsSoundAtMostOnceATenthOfASecond) {
  // the first two pick-ups are 0.05 s apart at speed 80, the third 0.2 s after the second
  std::vector<RewardObstacle*> picks;
  int events = 0;
  int id = EventMgr<GameEvent>::Add(GameEvent::GameRewardScore, [&](std::any a) {
    // The pointer form of any_cast gives null on another payload type instead of throwing, so an
    // event counts only if it carries a RewardObstacle*.
    if (std::any_cast<RewardObstacle*>(&a)) ++events;
  });
  picks.push_back(Place<RewardObstacle>("Coin 1", {0, 2, 20}, {4, 4, 4}));
  picks.push_back(Place<RewardObstacle>("Coin 2", {0, 2, 24}, {4, 4, 4}));
  picks.push_back(Place<RewardObstacle>("Coin 3", {0, 2, 40}, {4, 4, 4}));
  // Collecting destroys the objects and leaves the raw pointers dangling; these refs can still be
  // tested afterwards.
  std::vector<engine::Ref<RewardObstacle>> refs;
  for (auto* p : picks) refs.push_back(p->ref<RewardObstacle>());
  // The time is static and outlives a test. At -0.1 a pick-up even at time 0 is a full tenth of a
  // second later, so the first one may sound.
  RewardObstacle::_lastSoundTime = -0.1f;
  std::vector<float> soundTimes;
  float last = RewardObstacle::_lastSoundTime;
  player->Active = true;
  for (int f = 0; f < 40; ++f) {
    Steps(1);
    if (RewardObstacle::_lastSoundTime != last)
      soundTimes.push_back(last = RewardObstacle::_lastSoundTime);
  }
  EventMgr<GameEvent>::Remove(id);
  EXPECT_EQ(events, 3);
  // The second coin comes 0.05 s after the first and is silent, yet still sends its event; the
  // third comes 0.25 s after the first and sounds.
  EXPECT_EQ(soundTimes.size(), 2u);
  for (auto& r : refs) EXPECT_FALSE(r);  // collected pick-ups are destroyed
}

TEST_F(ObstacleContact, PickUpReportsTheChunkItStandsOn) {
  engine::GameObject* chunkObj = engine::GameObject::Create("017");
  chunkObj->AddComponent<RoadChunk>();
  engine::GameObject* group = engine::GameObject::Create("Coins", chunkObj);
  // The coin is a grandchild of the chunk, so its chunk has to be found further up than the direct
  // parent.
  auto* coin = Place<RewardObstacle>("Coin 1", {0, 2, 30}, {4, 4, 4}, group);
  coin->Reward = 5;
  auto* stray = Place<RewardObstacle>("Coin 2", {20, 2, 30}, {4, 4, 4});
  Steps(1);
  EXPECT_EQ(coin->RoadChunk(), chunkObj->GetComponent<RoadChunk>());
  EXPECT_EQ(coin->RoadChunkID, std::optional<std::string>("017"));
  EXPECT_EQ(stray->RoadChunkID, std::nullopt);
  // every pick-up carries the star effect
  EXPECT_NE(coin->gameObject().Find("3D_Star_02"), nullptr);
}

TEST_F(ObstacleContact, HelmetPullsPickUpsInFromItsVolume) {
  engine::GameObject* helmet = player->HelmetObj.Get();
  auto* vol = helmet->AddComponent<engine::BoxCollider>();
  vol->isTrigger = true;
  // Spans x -35 to 35 and z -15 to 95 around the runner, which takes in the coin at x 25, z 60
  // from the start.
  vol->center = {0, 10, 40};
  vol->size = {70, 40, 110};
  auto* coin = Place<RewardObstacle>("Coin 1", {25, 2, 60}, {4, 4, 4});
  engine::Ref<RewardObstacle> ref = coin->ref<RewardObstacle>();
  int got = 0;
  int id = EventMgr<GameEvent>::Add(GameEvent::GameRewardScore, [&](std::any) { ++got; });
  Run(2);
  ASSERT_TRUE(player->Helmet());
  Run(30);  // the runner stays at x 0 and never reaches x 25 by itself
  EventMgr<GameEvent>::Remove(id);
  EXPECT_EQ(got, 1);
  EXPECT_FALSE(ref);
}

class GuideContact : public RunnerWorld {
 protected:
  // A chunk at `index` with its guide as a direct child, right ahead of the runner.
  template <class G>
  G* GuideOn(int index) {
    engine::GameObject* c = engine::GameObject::Create("002");
    c->AddComponent<RoadChunk>()->Index = index;
    return Place<G>("Guide", {0, 0, 10}, {60, 20, 2}, c);
  }
  // Counts the events of one 20-frame run. Place the guide first; each call moves the runner on,
  // so a second guide must stand further ahead. The handler holds a reference to the local n and
  // has to be removed before returning.
  int Count(GameEvent e) {
    int n = 0;
    int id = EventMgr<GameEvent>::Add(e, [&](std::any) { ++n; });
    Run(20);
    EventMgr<GameEvent>::Remove(id);
    return n;
  }
};

TEST_F(GuideContact, UpHintFiresOnceAtIndexOneWhileTheSettingIsOn) {
  User::Instance()->SettingData().isUpGuide = true;
  auto* g = GuideOn<UpGuideObstacle>(1);
  EXPECT_EQ(Count(GameEvent::GameUpGuide), 1);
  EXPECT_TRUE(g->_acitve);
  // Firing turns the setting off, which keeps the hint from showing again.
  EXPECT_FALSE(User::Instance()->SettingData().isUpGuide);
}

TEST_F(GuideContact, UpHintStaysQuietElsewhereOrOnceSeen) {
  User::Instance()->SettingData().isUpGuide = true;
  GuideOn<UpGuideObstacle>(4);
  EXPECT_EQ(Count(GameEvent::GameUpGuide), 0);
  // A guide on the wrong chunk leaves the setting on, so the hint is not used up.
  EXPECT_TRUE(User::Instance()->SettingData().isUpGuide);
  User::Instance()->SettingData().isUpGuide = false;
  // The first count took the runner past z 10. Moving the chunk to z 40 carries its guide to z 50,
  // ahead again; left behind the runner, it would stay quiet without testing the setting.
  GuideOn<UpGuideObstacle>(1)->gameObject().parent()->SetPosition({0, 0, 40});
  EXPECT_EQ(Count(GameEvent::GameUpGuide), 0);
}

// The down hint has its own setting and its own chunk index, 2 where the up hint wants 1.
TEST_F(GuideContact, DownHintFiresAtIndexTwo) {
  User::Instance()->SettingData().isDownGuide = true;
  GuideOn<DownGuideObstacle>(2);
  EXPECT_EQ(Count(GameEvent::GameDownGuide), 1);
  EXPECT_FALSE(User::Instance()->SettingData().isDownGuide);
}
