// Whole headless runs of the scene: the first chunks, a runner left alone, and the bot.
#include <algorithm>
#include <cmath>

#include "core/EventMgr.h"
#include "core/Sound.h"
#include "engine/physics/Physics.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/bot/RoadBot.h"
#include "run/bot/Sandbox.h"
#include "tests/run/RunFixture.h"
#include "tests/support/TempDir.h"

namespace {
// The first killing obstacle on the straight line x = 0 of chunk 002 (laid after 001's 100
// units), where the runner starts, and the far edge of that chunk's up-swipe hint.
std::string FirstKillOnTheStartLine(float& hintEnd) {
  RegisterRunSceneComponents();
  engine::World w;
  engine::GameObject* c = engine::GameObject::Instantiate("RoadChunks/002");
  if (!c) return "";
  std::string best;
  float bestZ = 1e9f;
  for (auto* k : c->GetComponentsInChildren<KillObstacle>()) {
    engine::Bounds b = k->gameObject().GetComponent<engine::BoxCollider>()->bounds();
    if (b.min.x <= 0 && b.max.x >= 0 && b.min.z < bestZ) {
      bestZ = b.min.z;
      best = "002/" + k->gameObject().name();
    }
  }
  hintEnd = 0;
  for (auto* h : c->GetComponentsInChildren<UpGuideObstacle>())
    hintEnd = h->gameObject().GetComponent<engine::BoxCollider>()->bounds().max.z;
  return best;
}
}  // namespace

// The current run's time, read from inside a sandbox run (its world is the current one).
float RunTimeNow() {
  if (!engine::World::HasCurrent()) return -1;
  auto* game = engine::World::Current().FindObjectOfType<EndlessGame>();
  auto data = game ? game->GetRunTimeData<EndlessGameRunTimeData>() : nullptr;
  return data ? data->Time : -1;
}

TEST(HeadlessRun, WithoutInputTheRunnerDiesInTheSecondChunkLongAfterTheUpSwipeHint) {
  float hintEnd = 0;
  const std::string first = FirstKillOnTheStartLine(hintEnd);
  ASSERT_FALSE(first.empty());
  ASSERT_GT(hintEnd, 0.f);
  for (uint32_t seed : {1u, 3u, 11u}) {
    int hints = 0;
    float hintAt = -1;
    int id = EventMgr<GameEvent>::Add(GameEvent::GameUpGuide, [&](std::any) {
      ++hints;
      hintAt = RunTimeNow();
    });
    SandboxResult r = RunSandboxSession({seed, 60, false, {}});
    EventMgr<GameEvent>::Remove(id);
    EXPECT_EQ(r.state, "Failed") << seed;
    EXPECT_EQ(r.killedBy, first) << seed;
    EXPECT_GT(r.killedAtZ, 100 + hintEnd) << seed;  // 001 is 100 units long
    EXPECT_EQ(hints, 1) << "the hint was shown before the death";
    EXPECT_GE(hintAt, 0.f);
    // long enough to read it and swipe
    EXPECT_GE(r.runTime - hintAt, 1.5f) << seed << ": hint at " << hintAt << " s";
    EXPECT_EQ(r.firstChunks, "001,002,003") << seed;
  }
}

using SandboxWorld = RunWorld;

TEST_F(SandboxWorld, MusicPlaysWhileTheRunWaitsAndStopsWhenTheRunnerDies) {
  SandboxSession session(*world, {3, 60, false, {}});
  ASSERT_TRUE(session.ok());
  engine::AudioSource* music = Sound::Instance()->bgmSource();
  ASSERT_NE(music, nullptr);
  EXPECT_TRUE(music->isPlaying());
  for (int f = 0; f < 60 * 60 && !session.over(); ++f) {
    session.BeforeFrame();
    world->Step(kDt);
    session.AfterFrame();
  }
  ASSERT_TRUE(session.over());
  EXPECT_FALSE(music->isPlaying());
}

TEST(HeadlessRun, BotSurvivesTwoMinutes) {
  // a few fixed seeds here; the 20-seed figure comes from the run_sandbox program
  for (uint32_t seed : {2u, 4u, 6u}) {
    SandboxResult r = RunSandboxSession({seed, 120, true, {}});
    EXPECT_EQ(r.state, "Runing") << seed << " killed by " << r.killedBy;
    EXPECT_EQ(r.frames, 7200u);
    EXPECT_NEAR(r.runTime, 120.f, 0.1f);
    EXPECT_EQ(r.firstChunks, "001,002,003");
    EXPECT_GT(r.chunksLaid, 60);
    EXPECT_GT(r.awardsCount, 0);
    EXPECT_NE(r.blocksJson, "[]");
  }
}

TEST(HeadlessRun, SwipeHintsShowOnTheFirstRunOnly) {
  testsupport::TempDir dir;  // one installation for both runs
  ASSERT_TRUE(dir.ok());
  int up = 0, down = 0;
  int a = EventMgr<GameEvent>::Add(GameEvent::GameUpGuide, [&](std::any) { ++up; });
  int b = EventMgr<GameEvent>::Add(GameEvent::GameDownGuide, [&](std::any) { ++down; });
  SandboxResult first = RunSandboxSession({5, 12, true, dir.path()});
  EXPECT_EQ(first.state, "Runing") << first.killedBy;
  EXPECT_EQ(up, 1);
  EXPECT_EQ(down, 1);
  SandboxResult second = RunSandboxSession({5, 12, true, dir.path()});
  EXPECT_EQ(second.state, "Runing") << second.killedBy;
  EXPECT_EQ(up, 1);
  EXPECT_EQ(down, 1);
  EventMgr<GameEvent>::Remove(a);
  EventMgr<GameEvent>::Remove(b);
}

// The human-like bot: a quarter-second reaction and a finger at 1500 px/s. Its sideways finger
// never moves faster than that, and it still lives through the first minute on most seeds.
TEST_F(SandboxWorld, HumanLikeBotKeepsItsFingerUnderItsSpeedLimit) {
  SandboxOptions o{3, 60, true, {}};
  o.botReactionMs = 250;
  o.botFingerSpeed = 1500;
  SandboxSession session(*world, o);
  ASSERT_TRUE(session.ok());
  float fastest = 0;
  int moves = 0;
  int id = EventMgr<GameEvent>::Add(GameEvent::GamingInputMove, [&](std::any a) {
    auto d = std::any_cast<engine::Vec3>(a);
    if (std::fabs(d.y) <= 50) fastest = std::max(fastest, std::fabs(d.x)), ++moves;
  });
  for (int f = 0; f < 60 * 60 && !session.over(); ++f) {
    session.BeforeFrame();
    world->Step(kDt);
    session.AfterFrame();
  }
  EventMgr<GameEvent>::Remove(id);
  EXPECT_GT(moves, 1000);
  EXPECT_GT(fastest, 20.f) << "the limit was reached at all";
  EXPECT_LE(fastest, 1500.f / 60 + 0.01f);
}

TEST(HeadlessRun, HumanLikeBotLivesThroughAMinuteOnSixteenOfTwentySeeds) {
  int alive = 0;
  std::string deaths;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SandboxOptions h{seed, 60, true, {}};
    h.botReactionMs = 250;
    h.botFingerSpeed = 1500;
    SandboxResult r = RunSandboxSession(h);
    if (r.state == "Runing")
      ++alive;
    else
      deaths += std::to_string(seed) + ": " + r.killedBy + "\n";
  }
  EXPECT_GE(alive, 16) << deaths;
}

// A later reaction costs life: the same seeds, the same finger, only the reaction differs.
TEST(HeadlessRun, ALaterReactionCostsLifeOnTheSameSeeds) {
  auto meanLife = [](float reactionMs) {
    float sum = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      SandboxOptions o{seed, 600, true, {}};
      o.botReactionMs = reactionMs;
      o.botFingerSpeed = 1500;
      sum += RunSandboxSession(o).runTime;
    }
    return sum / 8;
  };
  const float at0 = meanLife(0), at250 = meanLife(250), at1000 = meanLife(1000);
  EXPECT_GT(at0, 120.f) << "the runs are long enough to tell the bots apart";
  EXPECT_LT(at250, at0);
  EXPECT_LE(at1000, 0.7f * at0) << at1000 << " s against " << at0 << " s";
}

// What the bot perceives goes through the delay line: a push it did not make (the runner moved
// sideways under it) changes its finger only a reaction time later. Two runs of the same seed,
// one pushed, are compared frame by frame.
TEST_F(SandboxWorld, ThePushedRunnerIsSeenAReactionTimeLate) {
  struct Case {
    float reactionMs;
    int frames;  // until the finger first differs from the run without the push
  };
  for (const Case& c : {Case{0, 0}, Case{250, 15}, Case{500, 30}}) {
    SCOPED_TRACE(c.reactionMs);
    std::vector<float> strokes[2];
    for (int pushed = 0; pushed < 2; ++pushed) {
      TearDown();
      SetUp();
      SandboxOptions o{2, 60, true, {}};
      o.botReactionMs = c.reactionMs;
      o.botFingerSpeed = 1500;
      SandboxSession session(*world, o);
      ASSERT_TRUE(session.ok());
      int id = EventMgr<GameEvent>::Add(GameEvent::GamingInputMove, [&](std::any a) {
        strokes[pushed].push_back(std::any_cast<engine::Vec3>(a).x);
      });
      for (int f = 0; f < 640 && !session.over(); ++f) {
        if (pushed && f == 600) {
          Player* pl = world->FindObjectOfType<EndlessGame>()->Player();
          pl->capsuleMover()->Move({6, 0, 0});
        }
        session.BeforeFrame();
        world->Step(kDt);
        session.AfterFrame();
      }
      EventMgr<GameEvent>::Remove(id);
      ASSERT_FALSE(session.over()) << "the run went on, pushed: " << pushed;
    }
    ASSERT_EQ(strokes[0].size(), strokes[1].size());
    size_t differs = 0;
    while (differs < strokes[0].size() && strokes[0][differs] == strokes[1][differs]) ++differs;
    ASSERT_LT(differs, strokes[0].size()) << "the push changed what the bot did";
    // the push happens before frame 600's finger; the finger moves one event per frame
    EXPECT_EQ(int(differs) - 600, c.frames);
  }
}
