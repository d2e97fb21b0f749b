/*
 * Checks MyTween, which drives an object's position, scale or Euler angles from a start to an end
 * value along a curve. Most tests prepare an inactive object, fill in the fields and then activate
 * it, because activation plays the tween and takes its first 0.25 s step at once. Blend() is
 * tested alone, without a world, and the last test reads the fields from a JSON layout.
 */
#include "core/MyTween.h"

#include <gtest/gtest.h>

#include "CoreWorld.h"

namespace {

using engine::AnimationCurve;
using engine::Vec3;

class MyTweenTest : public CoreWorld {
 protected:
  // An inactive object with a tween on it; activating it plays the tween.
  MyTween* MakeTween(MyTween::Mode mode) {
    obj = engine::GameObject::Create("Tweened");
    // Deactivated before the component is added, so the tween cannot start while its fields are
    // still unset. A second call in a test points obj at the new object and leaves the earlier one
    // in the world.
    obj->SetActive(false);
    MyTween* t = obj->AddComponent<MyTween>();
    t->TweenMode = mode;
    return t;
  }
  engine::GameObject* obj = nullptr;
};

void ExpectNear(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(MyTweenBlend, FactorIsClampedToTheStartAndEndValues) {
  MyTween t;
  EXPECT_FALSE(t.Blend({0, 0, 0}, {1, 1, 1}, 0));  // no curve, no blend
  // The curve climbs from -1 at time 0 to 2 at time 3: outside [0, 1] below 1/3 and above 2/3.
  t.Curve = AnimationCurve::Linear(0, -1, 3, 2);
  struct Case {
    float p, expectedX;
  } cases[] = {{0, 10}, {1, 10}, {1.5f, 15}, {2, 20}, {3, 20}};
  for (const Case& c : cases) {
    auto v = t.Blend({10, 0, 4}, {20, 0, 4}, c.p);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->x, c.expectedX, 1e-4f) << c.p;
    EXPECT_EQ(v->z, 4);
  }
}

TEST_F(MyTweenTest, TimeScaleStretchesTheCurveAndTheEndIsHeld) {
  MyTween* t = MakeTween(MyTween::Mode::Position);
  t->Curve = AnimationCurve::Linear(0, 0, 1, 1);
  // Stretches the curve's one unit to 2 s, so 0.25 s is 0.125 of the way: x = 8 * 0.125 = 1 and z
  // = -4 * 0.125 = -0.5.
  t->TimeScale = 2;
  t->StartPos = {0, 0, 0};
  t->EndPos = {8, 0, -4};
  obj->SetActive(true);
  ExpectNear(obj->localPosition(), {1, 0, -0.5f});  // first step at once: 0.25 s of 2
  Step(3);
  ExpectNear(obj->localPosition(), {4, 0, -2});  // 1 s
  Step(4);
  ExpectNear(obj->localPosition(), {8, 0, -4});  // 2 s
  Step(4);
  ExpectNear(obj->localPosition(), {8, 0, -4});
}

TEST_F(MyTweenTest, EachActivationRestartsFromTheStart) {
  MyTween* t = MakeTween(MyTween::Mode::Scale);
  t->Curve = AnimationCurve::Linear(0, 0, 1, 1);
  t->StartScale = {1, 1, 1};
  t->EndScale = {3, 3, 3};
  obj->SetActive(true);
  Step(1);
  // Activation and one frame make 0.5 s, half of the way from 1 to 3.
  ExpectNear(obj->localScale(), {2, 2, 2});
  obj->SetActive(false);
  Step(2);
  ExpectNear(obj->localScale(), {2, 2, 2});  // stopped where it was
  obj->SetActive(true);
  // One step from the start gives 1 + 2 * 0.25 = 1.5; carrying on from the old time would have
  // given 2.5.
  ExpectNear(obj->localScale(), {1.5f, 1.5f, 1.5f});
}

TEST_F(MyTweenTest, ModeNoneAndPlayOnEnableOffDoNothing) {
  MyTween* none = MakeTween(MyTween::Mode::None);
  none->Curve = AnimationCurve::Linear(0, 0, 1, 1);
  // An end away from the origin, so that any movement would show.
  none->EndPos = {5, 5, 5};
  obj->SetActive(true);
  Step(2);
  ExpectNear(obj->localPosition(), {0, 0, 0});

  MyTween* idle = MakeTween(MyTween::Mode::Position);
  idle->Curve = AnimationCurve::Linear(0, 0, 1, 1);
  idle->PlayOnEnable = false;
  idle->EndPos = {5, 5, 5};
  obj->SetActive(true);
  Step(2);
  ExpectNear(obj->localPosition(), {0, 0, 0});
  idle->Play();
  // Play() takes its first step at once, just as activation does: 5 * 0.25 = 1.25.
  ExpectNear(obj->localPosition(), {1.25f, 1.25f, 1.25f});
}

TEST_F(MyTweenTest, WithoutACurveItJumpsToTheEnd) {
  MyTween* t = MakeTween(MyTween::Mode::EulerAngles);
  t->StartAngle = {0, 10, 0};
  t->EndAngle = {0, 90, 0};
  obj->SetActive(true);
  // Reached during activation itself, with the start angle playing no part.
  ExpectNear(obj->localEulerAngles(), {0, 90, 0});
}

TEST_F(MyTweenTest, WorldSpaceValuesAllowForTheParent) {
  engine::GameObject* parent = engine::GameObject::Create("Parent");
  // The parent is both moved and turned, so world values written as local ones would end up
  // somewhere else.
  parent->SetLocalPosition({10, 0, 0});
  parent->SetLocalEulerAngles({0, 90, 0});

  MyTween* pos = MakeTween(MyTween::Mode::Position);
  obj->SetParent(parent, false);
  pos->TweenSpoce = MyTween::Spoce::World;
  pos->EndPos = {2, 4, 6};  // no curve: straight to the end
  obj->SetActive(true);
  ExpectNear(obj->position(), {2, 4, 6});

  MyTween* rot = MakeTween(MyTween::Mode::EulerAngles);
  obj->SetParent(parent, false);
  rot->TweenSpoce = MyTween::Spoce::World;
  rot->EndAngle = {30, 45, 0};
  obj->SetActive(true);
  // Rotations are compared as matrices, because different Euler angles can describe the same
  // rotation.
  engine::Mat3 want = engine::Mat3::FromEuler({30, 45, 0});
  engine::Mat3 got = obj->worldRotation();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-4f) << i << j;
}

}  // namespace

namespace {

class MyTweenLayout : public CoreWorld {};

TEST_F(MyTweenLayout, FieldsComeFromTheLayout) {
  UseOwnResources();
  WriteResource("UI/Pulse.json", R"({
    "name": "Pulse",
    "components": [{
      "type": "MyTween",
      "Curve": {"keys": [[0, 0, 1, 1], [1, 1, 1, 1]], "post": "PingPong"},
      "TweenMode": "Scale",
      "TimeScale": 0.5,
      "StartScale": [1, 1, 1],
      "EndScale": [2, 2, 2]
    }]
  })");
  // The services made in SetUp() still read the game's folder, so the layout can be found only
  // after this.
  Boot();
  // The object comes out of the layout active, so its tween has taken the first step by the time
  // this returns.
  engine::GameObject* pulse = engine::GameObject::Instantiate("UI/Pulse");
  ASSERT_NE(pulse, nullptr);
  ASSERT_NE(pulse->GetComponent<MyTween>(), nullptr);
  ExpectNear(pulse->localScale(), {1.5f, 1.5f, 1.5f});  // 0.25 s is half a curve unit
  Step(1);
  ExpectNear(pulse->localScale(), {2, 2, 2});
  Step(1);
  // After 0.75 s the curve time is 0.75 / 0.5 = 1.5; the ping-pong mirrors it to 0.5, which gives
  // a scale of 1.5 again.
  ExpectNear(pulse->localScale(), {1.5f, 1.5f, 1.5f});  // swinging back
}

}  // namespace
