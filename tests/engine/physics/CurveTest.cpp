#include "engine/physics/Curve.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace engine {
namespace {

TEST(CurveTest, EmptyAndSingleKeyCurvesAreConstant) {
  AnimationCurve empty;
  EXPECT_EQ(empty.Evaluate(-3), 0);
  EXPECT_EQ(empty.Evaluate(0.5f), 0);
  AnimationCurve one({{2, 7, 5, -5}}, WrapMode::Loop, WrapMode::PingPong);
  for (float t : {-10.f, 0.f, 2.f, 2.5f, 100.f}) EXPECT_EQ(one.Evaluate(t), 7) << t;
}

TEST(CurveTest, HermiteUsesBothTangents) {
  // Flat tangents: the smooth-step 3s^2 - 2s^3.
  AnimationCurve ease({{0, 0, 0, 0}, {1, 1, 0, 0}});
  EXPECT_FLOAT_EQ(ease.Evaluate(0.25f), 0.15625f);
  EXPECT_FLOAT_EQ(ease.Evaluate(0.5f), 0.5f);
  // Leaving the first key with slope 2 lifts the middle by dt * out * h10(0.5) = 0.25.
  AnimationCurve steep({{0, 0, 0, 2}, {1, 1, 0, 0}});
  EXPECT_FLOAT_EQ(steep.Evaluate(0.5f), 0.75f);
  // Arriving with slope 1 over a segment 2 long: h11(0.5) * 2 * 1 = -0.25.
  AnimationCurve arrive({{0, 0, 0, 0}, {2, 1, 1, 0}});
  EXPECT_FLOAT_EQ(arrive.Evaluate(1), 0.25f);
  // Matching slopes reproduce a straight line.
  AnimationCurve line = AnimationCurve::Linear(1, 10, 3, 30);
  EXPECT_FLOAT_EQ(line.Evaluate(1.5f), 15);
  EXPECT_FLOAT_EQ(line.Evaluate(2.9f), 29);
  // The keys themselves are hit exactly, in a multi-key curve too.
  AnimationCurve three({{0, 0, 0, 0}, {1, 4, 1, -1}, {3, -2, 0, 0}});
  EXPECT_FLOAT_EQ(three.Evaluate(1), 4);
  EXPECT_FLOAT_EQ(three.Evaluate(3), -2);
}

TEST(CurveTest, InfiniteTangentHoldsTheLeftValue) {
  const float inf = std::numeric_limits<float>::infinity();
  AnimationCurve step({{0, 1, 0, inf}, {1, 5, 0, 0}});
  EXPECT_EQ(step.Evaluate(0.99f), 1);
  EXPECT_EQ(step.Evaluate(1), 5);
}

TEST(CurveTest, WrapModesBeforeAndAfterTheKeys) {
  // Straight from (1, 0) to (3, 2): the value is t - 1 inside the keys. The keys do not start
  // at 0 so that an offset mistake shows.
  struct Case {
    WrapMode mode;
    float time;
    float expected;
  };
  const Case cases[] = {
      {WrapMode::Clamp, 0.5f, 0},         {WrapMode::Clamp, -40, 0},
      {WrapMode::Clamp, 3.5f, 2},         {WrapMode::Clamp, 1e6f, 2},
      {WrapMode::Loop, 3.5f, 0.5f},       {WrapMode::Loop, 5.25f, 0.25f},
      {WrapMode::Loop, 0.5f, 1.5f},       {WrapMode::Loop, -2.25f, 0.75f},
      {WrapMode::PingPong, 3.5f, 1.5f},   {WrapMode::PingPong, 5.5f, 0.5f},
      {WrapMode::PingPong, 0.5f, 0.5f},   {WrapMode::PingPong, -1.5f, 1.5f},
      {WrapMode::PingPong, 7.25f, 1.75f},
  };
  for (const Case& c : cases) {
    AnimationCurve pre = AnimationCurve::Linear(1, 0, 3, 2);
    pre.preWrapMode = c.mode;
    AnimationCurve post = pre;
    post.preWrapMode = WrapMode::Clamp;
    post.postWrapMode = c.mode;
    const AnimationCurve& curve = c.time < 1 ? pre : post;
    EXPECT_NEAR(curve.Evaluate(c.time), c.expected, 1e-5)
        << "mode " << static_cast<int>(c.mode) << " at " << c.time;
  }
  // Each side uses its own mode.
  AnimationCurve mixed = AnimationCurve::Linear(1, 0, 3, 2);
  mixed.preWrapMode = WrapMode::Loop;
  mixed.postWrapMode = WrapMode::Clamp;
  EXPECT_NEAR(mixed.Evaluate(0.5f), 1.5f, 1e-5);
  EXPECT_NEAR(mixed.Evaluate(3.5f), 2, 1e-5);
}

TEST(CurveTest, ReadsJsonAndRejectsMalformed) {
  auto curve = AnimationCurve::Parse(
      R"({"keys":[[1,2,0,0],[0,0,0,4],[2,0]],"pre":"PingPong","post":"Loop"})");
  ASSERT_TRUE(curve.has_value());
  ASSERT_EQ(curve->length(), 3);
  // Keys come back sorted by time, tangents kept, a short key flat.
  EXPECT_EQ(curve->keys()[0].time, 0);
  EXPECT_EQ(curve->keys()[0].outTangent, 4);
  EXPECT_EQ(curve->keys()[1].value, 2);
  EXPECT_EQ(curve->keys()[2].inTangent, 0);
  EXPECT_EQ(curve->preWrapMode, WrapMode::PingPong);
  EXPECT_EQ(curve->postWrapMode, WrapMode::Loop);
  EXPECT_FLOAT_EQ(curve->Evaluate(2.5f), curve->Evaluate(0.5f));

  auto defaults = AnimationCurve::FromJson(nlohmann::json::parse(R"({"keys":[[0,3]]})"));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->preWrapMode, WrapMode::Clamp);
  EXPECT_EQ(defaults->postWrapMode, WrapMode::Clamp);
  EXPECT_EQ(defaults->Evaluate(9), 3);

  for (const char* bad : {
           "not json",
           "[1,2]",
           R"({"keys":{"t":1}})",
           R"({"keys":[[0]]})",
           R"({"keys":[[0,1,2]]})",
           R"({"keys":[[0,"1"]]})",
           R"({"keys":[],"post":"Forever"})",
           R"({"keys":[],"pre":3})",
       }) {
    EXPECT_FALSE(AnimationCurve::Parse(bad).has_value()) << bad;
  }
}

TEST(CurveTest, AddKeyKeepsOrder) {
  AnimationCurve c;
  EXPECT_EQ(c.AddKey({2, 20}), 0);
  EXPECT_EQ(c.AddKey({0, 0}), 0);
  EXPECT_EQ(c.AddKey({1, 10}), 1);
  EXPECT_EQ(c.keys()[2].time, 2);
  EXPECT_FLOAT_EQ(c.Evaluate(1), 10);
}

}  // namespace
}  // namespace engine
