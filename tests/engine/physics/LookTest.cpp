// Animator parameters, post-processing settings and the template fields of every physics type.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/physics/Animation.h"
#include "engine/physics/Physics.h"

namespace engine {
namespace {

TEST(AnimatorTest, IntegersDefaultToZeroAndReportOnlyChanges) {
  World world;
  auto* a = GameObject::Create("Model")->AddComponent<Animator>();
  std::vector<std::pair<std::string, int>> heard;
  // Records each notification in call order, so the final comparison checks which sets were
  // reported and also their sequence.
  a->onIntegerChanged = [&](const std::string& n, int v) { heard.emplace_back(n, v); };

  EXPECT_EQ(a->GetInteger("Ani"), 0);
  a->SetInteger("Ani", 0);  // already 0
  a->SetInteger("Ani", 1);
  a->SetInteger("Ani", 1);
  a->SetInteger("Other", 3);
  // Going back to 0 counts as a change because the stored value is 1 by now, so three of the five
  // sets are heard.
  a->SetInteger("Ani", 0);
  EXPECT_EQ(a->GetInteger("Ani"), 0);
  EXPECT_EQ(a->GetInteger("Other"), 3);
  EXPECT_EQ(a->GetInteger("Never"), 0);
  EXPECT_EQ(heard,
            (std::vector<std::pair<std::string, int>>{{"Ani", 1}, {"Other", 3}, {"Ani", 0}}));
}

TEST(LookTest, TemplateFieldsAreRead) {
  World world;
  GameObject* o = GameObject::Create("Thing");
  // One object feeds every component below. Each Read picks out the keys it knows, so "height" and
  // "isTrigger" reach more than one type, and changing a value here affects several checks.
  const auto fields = nlohmann::ordered_json::parse(R"({
    "center": [0, 1, 2], "size": [4, 2, 1], "radius": 1.5, "height": 6, "isTrigger": true,
    "skinWidth": 0.05, "integers": {"Ani": 2},
    "colorGrading": {"active": true, "saturation": -50},
    "curve": {"keys": [[0, 0, 1, 1], [1, 1, 1, 1]], "post": "PingPong"},
    "badCurve": {"keys": 3}
  })");
  FieldReader r(fields);

  auto* box = o->AddComponent<BoxCollider>();
  box->Read(r);
  EXPECT_EQ(box->center, (Vec3{0, 1, 2}));
  EXPECT_EQ(box->size, (Vec3{4, 2, 1}));
  EXPECT_TRUE(box->isTrigger);

  auto* cap = o->AddComponent<CapsuleCollider>();
  cap->Read(r);
  EXPECT_EQ(cap->radius, 1.5f);
  EXPECT_EQ(cap->height, 6);
  EXPECT_TRUE(cap->isTrigger);

  auto* mover = o->AddComponent<CharacterMover>();
  mover->Read(r);
  EXPECT_EQ(mover->height, 6);
  EXPECT_EQ(mover->skinWidth, 0.05f);
  // The shared fields do say "isTrigger": true, and the capsule above accepted it; the mover must
  // come out solid regardless.
  EXPECT_FALSE(mover->isTrigger) << "a mover is always solid";

  auto* anim = o->AddComponent<Animator>();
  anim->Read(r);
  EXPECT_EQ(anim->GetInteger("Ani"), 2);

  auto* volume = o->AddComponent<PostProcessVolume>();
  EXPECT_FALSE(volume->profile.colorGrading.active);
  volume->Read(r);
  // Saturation is checked through the plain member and the active flag through GetSetting, so both
  // routes must lead to the same settings.
  EXPECT_TRUE(volume->profile.GetSetting<ColorGrading>()->active);
  EXPECT_EQ(volume->profile.colorGrading.saturation, -50);

  AnimationCurve curve;
  ASSERT_TRUE(ReadCurve(r, "curve", curve));
  EXPECT_EQ(curve.postWrapMode, WrapMode::PingPong);
  // The keys form a straight line from (0, 0) to (1, 1), and ping-pong reflects 1.25 to 2 - 1.25 =
  // 0.75.
  EXPECT_FLOAT_EQ(curve.Evaluate(1.25f), 0.75f);
  LogCapture capture;
  // A malformed curve returns false and logs the field's name, while the curve read before keeps
  // its contents. The capture has to exist before this call to see the line.
  EXPECT_FALSE(ReadCurve(r, "badCurve", curve));
  EXPECT_TRUE(capture.Contains("badCurve"));
  EXPECT_EQ(curve.postWrapMode, WrapMode::PingPong) << "left untouched";
  EXPECT_FALSE(ReadCurve(r, "missing", curve));
}

TEST(LookTest, RegisteredTypesAreCreatedByName) {
  // Registration has to come first, since Create looks types up by name.
  RegisterPhysicsComponents();
  for (const char* name :
       {"BoxCollider", "CapsuleCollider", "CharacterMover", "Animator", "PostProcessVolume"}) {
    auto c = Registry::Create(name);
    ASSERT_NE(c, nullptr) << name;
    // Applied to a reference to the object, typeid yields the created type and not Component, so
    // the name must survive the round trip.
    const Component& made = *c;
    EXPECT_EQ(Registry::NameOf(typeid(made)), name);
  }
}

}  // namespace
}  // namespace engine
