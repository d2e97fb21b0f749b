// The window's sandbox runs one after another, driven here on a headless world with a fixed step.
#include <gtest/gtest.h>

#include "app/SandboxRuns.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Services.h"

namespace {

constexpr float kDt = 1.f / 60;
// Far beyond the time a runner held still lives, and the restart delay.
constexpr int kMaxFrames = 120 * 60;

// The runner held still dies; after the delay a new run begins, and it must start as the first
// one did: its press needs a down edge, so the finger held through the last run is lifted first.
TEST(SandboxRuns, AFinishedRunIsFollowedByOneThatStarts) {
  engine::LogCapture quiet;
  engine::Services services = engine::Services::InMemory();
  engine::World world(&services);
  world.SetFixedStep(kDt);
  SandboxOptions options;
  options.seed = 3;
  int newRuns = 0;
  SandboxRuns runs(world, options, 0.5, [&newRuns] { ++newRuns; });
  ASSERT_TRUE(runs.ok());

  // Each run: started, then over, then the next one. A run that never leaves "Ready" fails here.
  for (int expected = 1; expected <= 3; ++expected) {
    SCOPED_TRACE("run " + std::to_string(expected));
    bool started = false, over = false;
    for (int f = 0; f < kMaxFrames && runs.runs() == expected; ++f) {
      runs.BeforeFrame();
      world.Step(kDt);
      runs.AfterFrame();
      if (runs.runs() != expected) break;
      started = started || runs.Result().state == "Runing";
      over = over || runs.over();
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(over);
    EXPECT_EQ(runs.runs(), expected + 1);
    EXPECT_EQ(newRuns, expected);
  }
}

// Without a restart delay the finished run is the last one.
TEST(SandboxRuns, ANegativeDelayKeepsTheOneRun) {
  engine::LogCapture quiet;
  engine::Services services = engine::Services::InMemory();
  engine::World world(&services);
  world.SetFixedStep(kDt);
  SandboxOptions options;
  options.seed = 3;
  SandboxRuns runs(world, options, -1);
  ASSERT_TRUE(runs.ok());
  int f = 0;
  for (; f < kMaxFrames && !runs.over(); ++f) {
    runs.BeforeFrame();
    world.Step(kDt);
    runs.AfterFrame();
  }
  ASSERT_TRUE(runs.over());
  for (int i = 0; i < 300; ++i) {
    runs.BeforeFrame();
    world.Step(kDt);
    runs.AfterFrame();
  }
  EXPECT_EQ(runs.runs(), 1);
  EXPECT_EQ(runs.Result().state, "Failed");
}

}  // namespace
