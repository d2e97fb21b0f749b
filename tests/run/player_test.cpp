// The runner's controller, through the engine: speed law, jump arc, slide, steering, props.
#include <algorithm>

#include "core/EventMgr.h"
#include "tests/run/RunnerFixture.h"

using RunnerTest = RunnerWorld;

namespace {
// Sends a finger movement in pixels straight to the listeners, without a touch surface. The tests
// read the runner right after the call with no frame between, so they rely on the movement being
// handled before this returns.
void Swipe(float dx, float dy) {
  EventMgr<GameEvent>::Dispatch(GameEvent::GamingInputMove, engine::Vec3{dx, dy, 0});
}
}  // namespace

TEST_F(RunnerTest, JumpArcPeaksNearFortyTwoUnitsAfterAThirdOfASecondAndLands) {
  // A few frames of running first, so the floor height is read from a runner already on its way.
  Run(5);
  float ground = Y();
  std::vector<PlayerAction> actions;
  int id = EventMgr<PlayerAction>::Add(PlayerAction::Jump,
                                       [&](std::any) { actions.push_back(PlayerAction::Jump); });
  player->Jump();
  // Removed before any frame is stepped, so the one event counted must have been sent from within
  // Jump itself.
  EventMgr<PlayerAction>::Remove(id);
  EXPECT_EQ(actions.size(), 1u);
  EXPECT_EQ(player->Action(), PlayerAction::Jump);
  EXPECT_EQ(anim->GetInteger("Ani"), 1);
  float peak = 0;
  int peakFrame = 0, landFrame = 0;
  for (int f = 1; f <= 60 && !landFrame; ++f) {
    Steps(1);
    // Strictly greater, so a tie keeps the earliest frame as the peak.
    if (Y() - ground > peak) {
      peak = Y() - ground;
      peakFrame = f;
    }
    // The first five frames are not accepted as a landing, and the 60-frame limit ends the loop if
    // the runner never comes down.
    if (f > 5 && !player->jumping()) landFrame = f;
  }
  // 41.7 for the continuous arc; the per-frame steps at 1/60 s give 39.6
  EXPECT_NEAR(peak, 41.7f, 2.5f);
  EXPECT_NEAR(peakFrame, 20, 2);  // 1/3 s
  EXPECT_NEAR(landFrame, 40, 3);  // 2/3 s
  EXPECT_EQ(anim->GetInteger("Ani"), 0);
  EXPECT_NEAR(Y(), ground, 0.1f);
  // landing ends the jump without its completion: gravity keeps the jump's last value
  EXPECT_LT(player->Gravity, 500.f);
}

TEST_F(RunnerTest, SpeedGrowsOneUnitASecondAndARushDoublesItForTwoSeconds) {
  Run(30 * 60);
  // 1800 frames are 30 s, and one unit a second on top of the starting 80 gives 110.
  EXPECT_NEAR(player->Speed, 110.f, 0.05f);
  EXPECT_TRUE(player->Rush());
  EXPECT_FALSE(player->Rush());  // one at a time
  Steps(60);
  // The rush holds twice the speed it started from. The base has reached 111 by now, so doubling
  // it anew would give 222.
  EXPECT_NEAR(player->Speed, 220.f, 0.1f);
  Steps(62);
  EXPECT_FALSE(player->rushing());
  // 122 frames are 2.03 s, so the base speed under the rush has grown from 110 to about 112.03.
  EXPECT_NEAR(player->Speed, 112.f, 0.1f);  // the base speed kept growing
}

// One finger movement in pixels and which of the three reactions it must cause; each case expects
// exactly one.
struct SwipeCase {
  float dx, dy;
  bool jump, slide, steer;
};

class RunnerSwipe : public RunnerWorld, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(RunnerSwipe, VerticalSwipeOverFiftyPixelsJumpsOrSlidesElseSteers) {
  const SwipeCase& c = GetParam();
  Run(2);
  float x = runner->position().x;
  Swipe(c.dx, c.dy);
  EXPECT_EQ(player->jumping(), c.jump);
  EXPECT_EQ(player->sliding(), c.slide);
  // Steering moves the runner within the event itself, so the change shows before any frame runs.
  EXPECT_EQ(runner->position().x != x, c.steer);
  if (c.slide) {
    // The body shrinks as soon as the slide starts, not on the next frame.
    EXPECT_EQ(mover->height, 8.f);
  }
}

// The limit is strict: 50 pixels still steer and 51 jump or slide. The vertical part must also
// outweigh the sideways one, so (70, 60) steers although 60 is over the limit.
INSTANTIATE_TEST_SUITE_P(Thresholds, RunnerSwipe,
                         ::testing::Values(SwipeCase{10, 50, false, false, true},
                                           SwipeCase{10, 51, true, false, false},
                                           SwipeCase{10, -51, false, true, false},
                                           SwipeCase{70, 60, false, false, true},
                                           SwipeCase{-10, -50, false, false, true}));

TEST_F(RunnerTest, SlideAndJumpExcludeEachOther) {
  Run(2);
  Swipe(0, -60);
  ASSERT_TRUE(player->sliding());
  Swipe(0, 60);
  EXPECT_FALSE(player->jumping());
  Steps(61);  // the slide's one second is over
  EXPECT_FALSE(player->sliding());
  EXPECT_EQ(mover->height, 20.f);
  // The centre is back at half the height, so the full-size body stands on the floor again and
  // does not sink into it or float.
  EXPECT_EQ(mover->center.y, 10.f);
  Swipe(0, 60);
  ASSERT_TRUE(player->jumping());
  Swipe(0, -60);
  EXPECT_FALSE(player->sliding());
}

// Run is not called here, so the runner is never made active: swipes do nothing and stepping
// frames does not move it forward.
TEST_F(RunnerTest, InputIsIgnoredUntilTheRunStarts) {
  float x = runner->position().x;
  Swipe(0, 60);
  Swipe(30, 0);
  EXPECT_FALSE(player->jumping());
  EXPECT_EQ(runner->position().x, x);
  float z = Z();
  Steps(10);
  EXPECT_EQ(Z(), z);
}

TEST_F(RunnerTest, MagnetShieldAbsorbsOneKill) {
  Run(2);
  int deaths = 0;
  int id = EventMgr<PlayerAction>::Add(PlayerAction::Dead, [&](std::any) { ++deaths; });
  EXPECT_TRUE(player->Magnet());
  EXPECT_FALSE(player->Magnet());  // already up
  player->Kill();
  EXPECT_EQ(deaths, 0);
  // The absorbed kill uses the shield up, which leaves the next one fatal.
  EXPECT_FALSE(player->MagnetObj->activeSelf());
  player->Kill();
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(player->Action(), PlayerAction::Dead);
  EXPECT_FALSE(player->Active);
  player->Kill();  // dead stays dead, no second event
  EXPECT_EQ(deaths, 1);
  EventMgr<PlayerAction>::Remove(id);
}

TEST_F(RunnerTest, RocketDoublesSpeedForFourSecondsAndShieldsOneMore) {
  Run(2);
  float base = player->Speed;
  ASSERT_TRUE(player->Rocket());
  EXPECT_EQ(anim->GetInteger("Ani"), 3);
  Steps(60);
  // Twice the speed read at take-off: the growth of about one unit in this second is not added
  // during the flight.
  EXPECT_NEAR(player->Speed, base * 2, 0.01f);
  float x = runner->position().x;
  Swipe(40, 0);  // no steering during the flight
  EXPECT_EQ(runner->position().x, x);
  player->Kill();
  EXPECT_NE(player->Action(), PlayerAction::Dead);
  // 242 frames since take-off, or 4.03 s. The flight and its pose are over, but the protection
  // lasts until 5 s and a new rocket is refused for as long.
  Steps(3 * 60 + 2);  // past 4 s
  EXPECT_FALSE(player->RocketObj->activeSelf());
  EXPECT_EQ(anim->GetInteger("Ani"), 0);
  player->Kill();
  EXPECT_NE(player->Action(), PlayerAction::Dead);
  EXPECT_FALSE(player->Rocket());  // still inside the extra second
  // Now at 302 frames, or 5.03 s, just past the extra second, so the next kill counts.
  Steps(60);
  player->Kill();
  EXPECT_EQ(player->Action(), PlayerAction::Dead);
}

TEST_F(RunnerTest, TimedEffectsRefuseASecondStart) {
  Run(2);
  EXPECT_TRUE(player->Helmet());
  EXPECT_FALSE(player->Helmet());
  EXPECT_TRUE(player->HelmetObj->activeSelf());
  // A slip can start while the helmet is on; each effect refuses only a second start of its own.
  EXPECT_TRUE(player->Trackslip(0.5f));
  float x = runner->position().x;
  EXPECT_FALSE(player->Trackslip(0.5f));
  EXPECT_TRUE(player->TrackslipObj->activeSelf());
  Steps(20);
  EXPECT_NE(runner->position().x, x);  // pushed sideways
  // With the 20 frames before, 5.33 s have passed, so both effects have ended and the helmet can
  // be started again.
  Steps(5 * 60);
  EXPECT_FALSE(player->HelmetObj->activeSelf());
  EXPECT_FALSE(player->TrackslipObj->activeSelf());
  EXPECT_TRUE(player->Helmet());
}

// Killed in the middle of a jump, a slide or a track slip: the move under way never finishes,
// the runner is knocked back and down once, and then nothing about it changes any more.
TEST_F(RunnerTest, DeathKnocksTheRunnerDownOnceAndStopsEveryMoveUnderWay) {
  enum Move { kJump, kSlide, kSlip };
  for (Move move : {kJump, kSlide, kSlip}) {
    SCOPED_TRACE(move);
    // Death is final, so each move needs a fresh runner. The first teardown matches the setup the
    // framework already did, and the framework's own teardown matches the last setup here.
    TearDown();
    SetUp();
    Run(5);
    const float ground = Y();
    if (move == kJump) Swipe(0, 60);
    if (move == kSlide) Swipe(0, -60);
    if (move == kSlip) {
      ASSERT_TRUE(player->Trackslip(1));
    }
    // Eight frames are well inside each move: a jump takes about 40, a slide or this one-second
    // slip 60.
    Steps(8);
    // Read before the kill, because the knock-back is measured from here. The runner runs toward
    // larger z, so being knocked back means a smaller z.
    const engine::Vec3 hit = runner->position();
    player->Kill();
    EXPECT_FALSE(player->jumping());
    EXPECT_FALSE(player->sliding());
    EXPECT_FALSE(player->trackslipping());
    EXPECT_EQ(anim->GetInteger("Ani"), 4);
    Steps(30);  // the reaction is over
    EXPECT_FALSE(player->hitReacting());
    EXPECT_EQ(anim->GetInteger("Fall"), 100);
    EXPECT_NEAR(Y(), ground, 0.1f) << "fell to the floor";
    EXPECT_LT(Z(), hit.z - 3) << "knocked back";
    const engine::Vec3 still = runner->position();
    // Two seconds outlast whatever was left of any of the three moves, so one still running in
    // secret would have ended by now and changed the pose or the place.
    Steps(120);
    EXPECT_EQ(anim->GetInteger("Ani"), 4) << "no pose change after death";
    EXPECT_EQ(runner->position().x, still.x);
    EXPECT_EQ(runner->position().z, still.z);
    EXPECT_NEAR(runner->position().y, still.y, 0.01f);
  }
}
