// Frame time accounting and the shared random generator.
#include <set>

#include "Fixture.h"
#include "engine/Random.h"

using namespace engine;
using enginetest::WorldTest;

namespace {

// Steps a world by hand and checks how frame length, time scale and clock input add up in its
// Time, then checks that Random repeats a sequence for a given seed and keeps to its ranges. The
// time checks build on one another, so their order matters.
class TimeTest : public WorldTest {};

TEST_F(TimeTest, FixedStepAccountsScaledAndUnscaledTime) {
  world->Step(1.0f);  // ignored in fixed-step mode
  Time& t = world->time();
  EXPECT_EQ(t.frameCount, 1u);
  EXPECT_FLOAT_EQ(t.deltaTime, 0.25f);
  EXPECT_DOUBLE_EQ(t.time, 0.25);

  t.timeScale = 0.5f;
  // Two frames of 0.25 at half scale add 0.25 to time and 0.5 to unscaledTime.
  Step(2);
  EXPECT_FLOAT_EQ(t.deltaTime, 0.125f);
  EXPECT_FLOAT_EQ(t.unscaledDeltaTime, 0.25f);
  EXPECT_DOUBLE_EQ(t.time, 0.5);
  EXPECT_DOUBLE_EQ(t.unscaledTime, 0.75);

  t.timeScale = 0;  // paused game time
  Step();
  EXPECT_FLOAT_EQ(t.deltaTime, 0);
  EXPECT_DOUBLE_EQ(t.time, 0.5);
  EXPECT_DOUBLE_EQ(t.unscaledTime, 1.0);

  t.timeScale = 1;
  // Zero turns the fixed step off, so Step uses its argument from here on.
  world->SetFixedStep(0);
  EXPECT_EQ(world->fixedStep(), 0);
  world->Step(0.1f);
  EXPECT_FLOAT_EQ(t.deltaTime, 0.1f);
  world->Step(-3);  // a clock going backwards counts as no time
  EXPECT_FLOAT_EQ(t.deltaTime, 0);
  // Frames of no time still count: 1 + 2 + 1 + 1 + 1 = 6.
  EXPECT_EQ(t.frameCount, 6u);
  EXPECT_EQ(&GetTime(), &t);
}

TEST(RandomTest, SeedFixesTheSequence) {
  Random::Seed(42);
  std::vector<int> a;
  for (int i = 0; i < 8; ++i) a.push_back(Random::Range(0, 1000));
  // Seeding again restarts the sequence from its beginning.
  Random::Seed(42);
  std::vector<int> b;
  for (int i = 0; i < 8; ++i) b.push_back(Random::Range(0, 1000));
  EXPECT_EQ(a, b);
}

TEST(RandomTest, IntRangeExcludesMaxAndCoversTheRest) {
  Random::Seed(7);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int v = Random::Range(-2, 3);
    ASSERT_GE(v, -2);
    ASSERT_LT(v, 3);
    seen.insert(v);
  }
  EXPECT_EQ(seen, (std::set<int>{-2, -1, 0, 1, 2}));
  EXPECT_EQ(Random::Range(5, 6), 5);
  EXPECT_EQ(Random::Range(5, 5), 5);  // empty range: min
  EXPECT_EQ(Random::Range(5, 1), 5);
}

TEST(RandomTest, FloatRangeStaysInsideTheClosedInterval) {
  Random::Seed(9);
  float lo = 10, hi = 0;
  for (int i = 0; i < 5000; ++i) {
    // Float arguments select the overload whose upper bound is included.
    float v = Random::Range(1.5f, 2.5f);
    ASSERT_GE(v, 1.5f);
    ASSERT_LE(v, 2.5f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    float u = Random::Value();
    ASSERT_GE(u, 0.f);
    ASSERT_LE(u, 1.f);
  }
  EXPECT_LT(lo, 1.51f);  // spread over the whole interval
  EXPECT_GT(hi, 2.49f);
  EXPECT_EQ(Random::Range(3.f, 3.f), 3.f);
}

}  // namespace
