#include <gtest/gtest.h>

#include "engine/Object.h"
#include "engine/physics/Physics.h"

namespace engine {
namespace {

constexpr float kDt = 1.f / 60;

class MoverTest : public ::testing::Test {
 protected:
  MoverTest() { world.SetFixedStep(kDt); }

  BoxCollider* Solid(const char* name, Vec3 center, Vec3 size) {
    GameObject* o = GameObject::Create(name);
    o->SetPosition(center);
    auto* b = o->AddComponent<BoxCollider>();
    b->size = size;
    return b;
  }
  // The runner's capsule: 20 tall, radius 3, standing on its object's origin.
  CharacterMover* Runner(Vec3 at) {
    GameObject* o = GameObject::Create("Runner");
    o->SetPosition(at);
    auto* m = o->AddComponent<CharacterMover>();
    m->height = 20;
    m->radius = 3;
    m->center = {0, 10, 0};
    return m;
  }
  static Vec3 At(CharacterMover* m) { return m->gameObject().position(); }

  World world;
};

TEST_F(MoverTest, FallsOntoTheFloorAndSlidesAlongIt) {
  // Two floors meeting at z = 100, as consecutive road chunks do.
  Solid("FloorA", {0, -0.5f, 50}, {40, 1, 100});
  Solid("FloorB", {0, -0.5f, 150}, {40, 1, 100});
  CharacterMover* m = Runner({0, 5, 90});
  EXPECT_FALSE(m->isGrounded());

  EXPECT_EQ(m->Move({0, -8, 0}), CollisionFlags::Below);
  EXPECT_TRUE(m->isGrounded());
  EXPECT_NEAR(At(m).y, m->skinWidth, 1e-4);

  // Forward across the seam, then gravity again: still on the floor, nothing in the way.
  EXPECT_EQ(m->Move({0, 0, 30}), CollisionFlags::None);
  EXPECT_FALSE(m->isGrounded()) << "no downward part, nothing blocked below";
  EXPECT_TRUE(HasFlag(m->Move({0, -8, 0}), CollisionFlags::Below));
  EXPECT_TRUE(m->isGrounded());
  EXPECT_NEAR(At(m).z, 120, 1e-3);
  EXPECT_NEAR(At(m).y, m->skinWidth, 1e-4);

  // One move with every part: the floor takes the vertical part only.
  m->Move({2, -8, 5});
  EXPECT_TRUE(m->isGrounded());
  EXPECT_NEAR(At(m).x, 2, 1e-4);
  EXPECT_NEAR(At(m).z, 125, 1e-3);
}

TEST_F(MoverTest, WallStopsSidewaysAndTheRestSlides) {
  Solid("Floor", {0, -0.5f, 0}, {100, 1, 100});
  Solid("Wall", {10.5f, 10, 0}, {1, 20, 100});
  CharacterMover* m = Runner({0, 0.01f, 0});
  world.time().deltaTime = 0.5f;

  CollisionFlags f = m->Move({20, -1, 5});
  EXPECT_TRUE(HasFlag(f, CollisionFlags::Sides));
  EXPECT_TRUE(HasFlag(f, CollisionFlags::Below));
  EXPECT_FALSE(HasFlag(f, CollisionFlags::Above));
  const float stop = 10 - 3 - m->skinWidth;
  EXPECT_NEAR(At(m).x, stop, 1e-3);
  EXPECT_NEAR(At(m).z, 5, 1e-4);
  // Velocity is what was actually moved, over the frame time.
  EXPECT_NEAR(m->velocity().x, stop / 0.5f, 1e-2);
  EXPECT_NEAR(m->velocity().z, 10, 1e-3);
  EXPECT_NEAR(m->velocity().y, 0, 1e-3);

  // Pressed against it, a further push goes nowhere; moving away is free.
  EXPECT_EQ(m->Move({1, 0, 0}), CollisionFlags::Sides);
  EXPECT_NEAR(At(m).x, stop, 1e-3);
  EXPECT_EQ(m->Move({-4, 0, 0}), CollisionFlags::None);
  EXPECT_NEAR(At(m).x, stop - 4, 1e-3);
}

TEST_F(MoverTest, JumpsOffTheFloorHitsTheCeilingAndLands) {
  Solid("Floor", {0, -0.5f, 0}, {40, 1, 40});
  Solid("Ceiling", {0, 40.5f, 0}, {40, 1, 40});
  CharacterMover* m = Runner({0, 0.5f, 0});
  m->Move({0, -1, 0});
  ASSERT_TRUE(m->isGrounded());

  EXPECT_EQ(m->Move({0, 4, 0}), CollisionFlags::None);
  EXPECT_FALSE(m->isGrounded());
  EXPECT_NEAR(At(m).y, 4 + m->skinWidth, 1e-4);

  EXPECT_EQ(m->Move({0, 30, 0}), CollisionFlags::Above);
  EXPECT_FALSE(m->isGrounded());
  EXPECT_NEAR(At(m).y + 20, 40 - m->skinWidth, 1e-3);

  m->Move({0, -100, 0});
  EXPECT_TRUE(m->isGrounded());
  EXPECT_NEAR(At(m).y, m->skinWidth, 1e-3);
}

TEST_F(MoverTest, ShrinkingTheCapsuleSlidesUnderABar) {
  Solid("Floor", {0, -0.5f, 0}, {40, 1, 200});
  // A solid bar from y 10 to 14 across the road at z 20.
  Solid("Bar", {0, 12, 20}, {40, 4, 1});
  CharacterMover* m = Runner({0, 0.01f, 0});

  EXPECT_EQ(m->Move({0, 0, 40}), CollisionFlags::Sides);
  EXPECT_NEAR(At(m).z, 19.5f - 3 - m->skinWidth, 1e-3);

  // Sliding: 8 tall, centred at 4, the bottom stays on the floor.
  m->height = 8;
  m->center = {0, 4, 0};
  EXPECT_EQ(m->Move({0, 0, 40}), CollisionFlags::None);
  EXPECT_GT(At(m).z, 50);
  EXPECT_TRUE(HasFlag(m->Move({0, -1, 0}), CollisionFlags::Below));
  EXPECT_NEAR(At(m).y, m->skinWidth, 1e-3);
  EXPECT_NEAR(m->bounds().max.y, 8 + m->skinWidth, 1e-3);

  // Standing up again restores the full height for the next move.
  m->height = 20;
  m->center = {0, 10, 0};
  EXPECT_EQ(m->Move({0, 0, -40}), CollisionFlags::Sides);
  EXPECT_NEAR(At(m).z, 20.5f + 3 + m->skinWidth, 1e-3);
}

TEST_F(MoverTest, StartingInsideTheFloorIsPushedOut) {
  Solid("Floor", {0, -0.5f, 0}, {40, 1, 40});
  CharacterMover* m = Runner({0, -2, 0});
  m->Move({0, 0, 1});
  EXPECT_NEAR(At(m).y, m->skinWidth, 1e-3);
  EXPECT_NEAR(At(m).z, 1, 1e-4);
}

TEST_F(MoverTest, TriggersOwnChildrenAndOtherMoversNeverBlock) {
  Solid("Floor", {0, -0.5f, 0}, {40, 1, 200});
  BoxCollider* trigger = Solid("Trigger", {0, 5, 10}, {40, 10, 2});
  trigger->isTrigger = true;
  CharacterMover* other = Runner({0, 0.01f, 20});
  CharacterMover* m = Runner({0, 0.01f, 0});
  // A solid box on a child of the mover, right in front of it.
  GameObject* child = GameObject::Create("Shield", &m->gameObject());
  child->SetLocalPosition({0, 5, 4});
  child->AddComponent<BoxCollider>()->size = {4, 4, 2};

  EXPECT_EQ(m->Move({0, 0, 40}), CollisionFlags::None);
  EXPECT_NEAR(At(m).z, 40, 1e-3);
  EXPECT_NEAR(At(other).z, 20, 1e-6);
  // The child moved with it.
  EXPECT_NEAR(child->position().z, 44, 1e-3);
}

TEST_F(MoverTest, DisabledMoverStaysPut) {
  CharacterMover* m = Runner({0, 0, 0});
  m->SetEnabled(false);
  EXPECT_EQ(m->Move({0, 0, 10}), CollisionFlags::None);
  EXPECT_EQ(At(m), (Vec3{0, 0, 0}));
  m->SetEnabled(true);
  m->Move({0, 0, 10});
  EXPECT_NEAR(At(m).z, 10, 1e-5);
}

TEST_F(MoverTest, BoxShapesFollowTheTransform) {
  GameObject* parent = GameObject::Create("Chunk");
  parent->SetPosition({0, 0, 100});
  parent->SetLocalScale({2, 2, 2});
  GameObject* o = GameObject::Create("Block", parent);
  o->SetLocalPosition({1, 0, 0});
  o->SetLocalEulerAngles({0, 90, 0});
  auto* b = o->AddComponent<BoxCollider>();
  b->center = {0, 1, 0};
  b->size = {4, 2, 1};
  Bounds w = b->bounds();
  // Scaled by 2 and turned a quarter: 8 long in x becomes 8 long in z.
  EXPECT_NEAR(w.size().x, 2, 1e-4);
  EXPECT_NEAR(w.size().y, 4, 1e-4);
  EXPECT_NEAR(w.size().z, 8, 1e-4);
  EXPECT_NEAR(w.center().x, 2, 1e-4);
  EXPECT_NEAR(w.center().y, 2, 1e-4);
  EXPECT_NEAR(w.center().z, 100, 1e-4);

  // Moving the parent moves the collider for the mover, too.
  CharacterMover* m = Runner({2, 0, 80});
  parent->SetPosition({0, 0, 90});
  EXPECT_TRUE(HasFlag(m->Move({0, 0, 20}), CollisionFlags::Sides));
  EXPECT_NEAR(At(m).z, 90 - 4 - 3 - m->skinWidth, 1e-3);
}

TEST_F(MoverTest, AWallResizedAtRunTimeBlocksTheNextMove) {
  CharacterMover* m = Runner({0, 0.01f, 0});
  BoxCollider* wall = Solid("Wall", {0, 10, 20}, {10, 2, 2});  // a bar above the capsule (y 9..11)
  wall->center = {0, 30, 0};
  world.Step(0);
  EXPECT_EQ(m->Move({0, 0, 40}), CollisionFlags::None);
  m->Move({0, 0, -40});

  wall->SetCenter({0, 0, 0});  // down into the capsule's way
  EXPECT_TRUE(HasFlag(m->Move({0, 0, 40}), CollisionFlags::Sides));
  EXPECT_NEAR(At(m).z, 20 - 1 - 3 - m->skinWidth, 1e-3);
}

}  // namespace
}  // namespace engine
