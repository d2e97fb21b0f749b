/*
 * Runs MonoTimer's one-shot, repeating and per-frame timers in a world with a fixed frame time and
 * counts their callbacks. A timer is a component on the scope object, or on a carrier of its own
 * when no scope is given, and the caller holds a handle that turns false once the timer is gone.
 * The first step happens inside the starting call, so a timer that is still running has had one
 * update more than the frames stepped since.
 */
#include "core/MonoTimer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "CoreWorld.h"

namespace {

class MonoTimerTest : public CoreWorld {
 protected:
  void SetUp() override {
    CoreWorld::SetUp();
    scope = engine::GameObject::Create("Scope");
  }
  // The world owns this object; the pointer is valid only as long as the test does not destroy it.
  engine::GameObject* scope = nullptr;
};

TEST_F(MonoTimerTest, OneShotCountsDownAndCompletesTheFrameAfterZero) {
  std::vector<float> updates;
  int completions = 0;
  auto timer = MonoTimer::Start(
      1, [&] { ++completions; }, scope, [&](float p) { updates.push_back(p); });
  EXPECT_EQ(updates, (std::vector<float>{0.75f}));  // the first step runs inside Start
  ASSERT_TRUE(timer);
  Step(3);
  EXPECT_EQ(updates, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.f}));
  // Progress has reached 0 after 1 s, that is four steps of 0.25 s, yet completion is left to the
  // next frame.
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(timer);
  Step();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(timer);
  EXPECT_EQ(updates.size(), 4u);
  Step(2);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(scope->destroyed());  // a scope outlives its timers
  EXPECT_EQ(scope->GetComponent<MonoTimer>(), nullptr);
}

TEST_F(MonoTimerTest, ZeroDurationUpdatesOnceWithZeroThenCompletes) {
  std::vector<float> updates;
  int completions = 0;
  auto timer = MonoTimer::Start(
      0, [&] { ++completions; }, scope, [&](float p) { updates.push_back(p); });
  EXPECT_EQ(updates, (std::vector<float>{0.f}));
  // Even with no time to wait, completion does not happen inside Start(), so the caller has the
  // handle before the callback runs.
  EXPECT_EQ(completions, 0);
  Step();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(updates.size(), 1u);
  EXPECT_FALSE(timer);
}

TEST_F(MonoTimerTest, DeactivatedScopeKillsTheTimerWithoutCompletion) {
  int updates = 0, completions = 0;
  auto timer = MonoTimer::Start(
      1, [&] { ++completions; }, scope, [&](float) { ++updates; });
  Step();
  scope->SetActive(false);
  EXPECT_FALSE(timer);
  scope->SetActive(true);
  // Six frames are 1.5 s, more than the timer had left, so a timer that resumed with its scope
  // would show up in the counts. The two updates are the one inside Start() and the one before
  // deactivation.
  Step(6);
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(completions, 0);
}

TEST_F(MonoTimerTest, DestroyCutsItShortAndKeepsTheScope) {
  int updates = 0, completions = 0;
  auto timer = MonoTimer::Start(
      1, [&] { ++completions; }, scope, [&](float) { ++updates; });
  timer->Destroy();
  // The handle is empty at once, without waiting for a frame to end.
  EXPECT_FALSE(timer);
  Step(6);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(scope->destroyed());
}

// Each period starts afresh from the full time: the overshoot of the frame that ended the last
// one is dropped, so a period of 0.6 s at 0.25 s frames fires every third frame.
TEST_F(MonoTimerTest, LoopFiresWhenEachPeriodRunsOut) {
  struct Case {
    float dt, period;
    std::vector<int> firedAt;
  } cases[] = {
      {1, 5, {5, 10, 15}},
      {0.25f, 0.6f, {3, 6, 9, 12, 15}},
  };
  for (const Case& c : cases) {
    world->SetFixedStep(c.dt);
    // Makes the new frame time current before the timer starts, since its first step inside Loop()
    // already uses it.
    Step();  // this frame time from here on
    std::vector<int> firedAt;
    int step = 1;  // the first step runs inside Loop
    auto timer = MonoTimer::Loop(
        c.period, [&] { firedAt.push_back(step); }, scope);
    for (step = 2; step <= 15; ++step) Step();
    EXPECT_EQ(firedAt, c.firedAt) << c.period;
    EXPECT_TRUE(timer);
    // The callback refers to locals of this pass, so the timer must not live on into the next one.
    timer->Destroy();
  }
}

TEST_F(MonoTimerTest, FrameLoopRunsEveryFrameUntilKilled) {
  int updates = 0;
  auto timer = MonoTimer::FrameLoop([&] { ++updates; }, scope);
  Step(3);
  // One update inside FrameLoop() and three from the frames.
  EXPECT_EQ(updates, 4);
  timer->Destroy();
  Step(2);
  EXPECT_EQ(updates, 4);
}

// An update that throws on its second call ends every kind of timer after one completion.
TEST_F(MonoTimerTest, ThrowingUpdateCompletesOnceAndEnds) {
  enum Kind { OneShot, Repeating, PerFrame };
  for (Kind kind : {OneShot, Repeating, PerFrame}) {
    int calls = 0, completions = 0;
    auto update = [&] {
      if (++calls == 2) throw std::runtime_error("second call fails");
    };
    auto complate = [&] { ++completions; };
    MonoTimer::Handle timer;
    // Ten seconds are far longer than the four frames stepped below, so a completion can come only
    // from the exception.
    if (kind == OneShot)
      timer = MonoTimer::Start(10, complate, scope, [&](float) { update(); });
    else if (kind == Repeating)
      timer = MonoTimer::Loop(0, update, scope, complate);  // period 0: fires every frame
    else
      timer = MonoTimer::FrameLoop(update, scope, complate);
    // The first call has already happened in the starting call, so the throwing second one falls
    // into the first frame below, inside this capture.
    engine::LogCapture log;
    Step(4);
    EXPECT_EQ(calls, 2) << kind;
    EXPECT_EQ(completions, 1) << kind;
    EXPECT_FALSE(timer) << kind;
    EXPECT_TRUE(log.Contains("second call fails")) << kind;
  }
}

TEST_F(MonoTimerTest, WithoutScopeItsOwnCarrierGoesWhenItFinishes) {
  size_t roots = world->roots().size();
  int completions = 0;
  auto timer = MonoTimer::Start(0.5f, [&] { ++completions; });
  ASSERT_TRUE(timer);
  EXPECT_TRUE(timer->isGlobalScope);
  // Taken while the carrier lives, so that its destruction can be checked afterwards without
  // touching freed memory.
  engine::Ref<engine::GameObject> carrier = timer->gameObject().ref();
  EXPECT_EQ(world->roots().size(), roots + 1);
  // The 0.5 s reach 0 in the first of these frames and complete in the second; the third leaves
  // room for the carrier to be removed.
  Step(3);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(carrier);
  EXPECT_EQ(world->roots().size(), roots);
}

TEST_F(MonoTimerTest, InactiveScopeStartsNothing) {
  scope->SetActive(false);
  int updates = 0;
  engine::LogCapture log;
  auto timer = MonoTimer::Start(1, nullptr, scope, [&](float) { ++updates; });
  EXPECT_FALSE(timer);
  // Activating the scope later does not revive the timer: the refusal in Start() is final.
  scope->SetActive(true);
  Step(3);
  EXPECT_EQ(updates, 0);
  EXPECT_TRUE(log.Contains("inactive"));
}

}  // namespace
