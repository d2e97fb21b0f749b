/*
 * Follows MonoSingleton components through their life: created by the first Instance() call, kept
 * across scene loads, reduced to one when a scene holds several, and created anew after
 * destruction. Sound serves as a real singleton, while probe::Counter only counts how often one
 * wakes. Refs are used to ask whether an object still lives, since a raw pointer cannot tell.
 */
#include "core/MonoSingleton.h"

#include <gtest/gtest.h>

#include "CoreWorld.h"
#include "core/Sound.h"
#include "engine/Template.h"

namespace probe {
// Counts its creations; lives in a namespace to show the object takes the plain class name.
class Counter : public MonoSingleton<Counter> {
 public:
  // A running total for the process, not reset between tests, so tests compare it with a value
  // taken beforehand.
  static inline int created = 0;
  void Awake() override {
    // The override replaces the base version, so the singleton's own set-up runs only because it
    // is called here.
    MonoSingleton::Awake();
    ++created;
  }
};
}  // namespace probe

namespace {

class MonoSingletonTest : public CoreWorld {
 protected:
  void SetUp() override {
    CoreWorld::SetUp();
    UseOwnResources();
    WriteResource("Scenes/Empty.json", R"({"objects": [{"name": "Ground"}]})");
    WriteResource("Scenes/TwoSounds.json", R"({"objects": [
      {"name": "First", "components": [{"type": "Sound"}]},
      {"name": "Second", "components": [{"type": "Sound"}]}
    ]})");
    // Needed to switch to the test's own folder, as the base SetUp() booted on the game's
    // resources.
    Boot();
  }
};

TEST_F(MonoSingletonTest, FirstAccessMakesAnObjectNamedAfterTheClassThatSurvivesLoads) {
  Sound* sound = Sound::Instance();
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->gameObject().name(), "Sound");
  probe::Counter* counter = probe::Counter::Instance();
  EXPECT_EQ(counter->gameObject().name(), "Counter");

  auto soundRef = sound->ref<Sound>();
  ASSERT_TRUE(world->LoadScene("Empty"));
  Step();
  ASSERT_NE(world->FindObject("Ground"), nullptr);  // the load happened
  EXPECT_TRUE(soundRef);
  EXPECT_EQ(Sound::Instance(), sound);
  EXPECT_EQ(world->FindObject("Sound"), &sound->gameObject());
}

TEST_F(MonoSingletonTest, SecondComponentInASceneRemovesItselfAndLeavesItsObject) {
  ASSERT_TRUE(world->LoadScene("TwoSounds"));
  // Gives the scene time to load and the surplus component time to go before objects are looked
  // up.
  Step(2);
  Sound* sound = Sound::Instance();
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->gameObject().name(), "Sound");  // "First", renamed
  EXPECT_EQ(world->FindObject("First"), nullptr);
  engine::GameObject* second = world->FindObject("Second");
  ASSERT_NE(second, nullptr);
  // Only the component is removed; the object may carry other things and stays.
  EXPECT_EQ(second->GetComponent<Sound>(), nullptr);
  EXPECT_EQ(world->FindObjectsOfType<Sound>().size(), 1u);
}

TEST_F(MonoSingletonTest, DestroyedInstanceIsReplacedByANewOne) {
  int before = probe::Counter::created;
  probe::Counter* first = probe::Counter::Instance();
  EXPECT_EQ(probe::Counter::Instance(), first);
  EXPECT_EQ(probe::Counter::created, before + 1);

  auto firstRef = first->ref<probe::Counter>();
  engine::GameObject::Destroy(&first->gameObject());
  // Destroy() merely marks the object, which is freed when the frame ends, so a frame has to pass
  // before the ref turns empty.
  Step();
  EXPECT_FALSE(firstRef);
  probe::Counter* second = probe::Counter::Instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(probe::Counter::created, before + 2);
  EXPECT_EQ(probe::Counter::Instance(), second);
}

}  // namespace
