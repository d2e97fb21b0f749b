#include "engine/physics/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

constexpr float kSkin = 0.01f;

// A 20-tall capsule of radius 3 whose bottom stands at `bottom`.
RoundedBox Runner(float x, float bottom, float z) {
  return UprightCapsule({x, bottom + 10, z}, 3, 20);
}

RoundedBox Box(Vec3 center, Vec3 size) {
  return {Bounds::FromCenterSize(center, size), 0};
}

TEST(GeometryTest, CapsuleCoreIsItsCentreSegment) {
  RoundedBox c = UprightCapsule({1, 10, 2}, 3, 20);
  EXPECT_EQ(c.core.min, (Vec3{1, 3, 2}));
  EXPECT_EQ(c.core.max, (Vec3{1, 17, 2}));
  EXPECT_FLOAT_EQ(c.bounds().min.y, 0);
  EXPECT_FLOAT_EQ(c.bounds().max.y, 20);
  // Shorter than its diameter: a sphere.
  RoundedBox s = UprightCapsule({0, 5, 0}, 3, 4);
  EXPECT_EQ(s.core.min, s.core.max);
}

TEST(GeometryTest, OverlapCases) {
  const RoundedBox floor = Box({0, -0.5f, 0}, {40, 1, 40});
  struct Case {
    const char* name;
    RoundedBox a;
    RoundedBox b;
    bool overlap;
  };
  const Case cases[] = {
      {"standing exactly on the floor only touches", Runner(0, 0, 0), floor, false},
      {"sunk 0.1 into the floor", Runner(0, -0.1f, 0), floor, true},
      {"beside a wall, 0.01 apart", Runner(0, 0, 0), Box({3.51f, 10, 0}, {1, 20, 1}), false},
      {"into a wall by 0.01", Runner(0, 0, 0), Box({3.49f, 10, 0}, {1, 20, 1}), true},
      // The box corner at (2.5, z 2.5) is 3.54 from the axis: outside a radius of 3, though the
      // capsule's bounds overlap the box.
      {"rounded side clears a box corner", Runner(0, 0, 0), Box({3, 10, 3}, {1, 4, 1}), false},
      {"corner within the radius", Runner(0, 0, 0), Box({2.5f, 10, 2.5f}, {1, 4, 1}), true},
      // Above the top cap: the cap is round, so a box just off the axis near the top clears it.
      {"over the rounded top cap", Runner(0, 0, 0), Box({2.6f, 20, 0}, {0.4f, 1, 1}), false},
      {"boxes sharing a face", Box({0, 0, 0}, {2, 2, 2}), Box({2, 0, 0}, {2, 2, 2}), false},
      {"boxes overlapping", Box({0, 0, 0}, {2, 2, 2}), Box({1.9f, 0, 0}, {2, 2, 2}), true},
      {"capsules side by side", Runner(0, 0, 0), Runner(5.9f, 0, 0), true},
      {"capsules apart", Runner(0, 0, 0), Runner(6.1f, 0, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Overlaps(c.a, c.b), c.overlap) << c.name;
    EXPECT_EQ(Overlaps(c.b, c.a), c.overlap) << c.name << " (swapped)";
  }
}

TEST(GeometryTest, FallStopsOnTheFloorAtTheSkin) {
  const RoundedBox floor = Box({0, -0.5f, 0}, {40, 1, 40});
  auto travel = SweepAxis(Runner(0, 5, 0), 1, -8, floor, kSkin);
  ASSERT_TRUE(travel.has_value());
  EXPECT_NEAR(*travel, -(5 - kSkin), 1e-4);
  // Resting on it: no further fall, the sweep reports a block of zero length.
  RoundedBox resting = Runner(0, 5, 0).Translated({0, *travel, 0});
  auto again = SweepAxis(resting, 1, -8, floor, kSkin);
  ASSERT_TRUE(again.has_value());
  EXPECT_NEAR(*again, 0, 1e-5);
  // Rising away from it is free.
  EXPECT_FALSE(SweepAxis(resting, 1, 8, floor, kSkin).has_value());
}

TEST(GeometryTest, RestingCapsuleSlidesAcrossFloorsAndSeams) {
  const RoundedBox floorA = Box({0, -0.5f, 50}, {40, 1, 100});
  const RoundedBox floorB = Box({0, -0.5f, 150}, {40, 1, 100});
  RoundedBox resting = Runner(0, kSkin, 95);
  EXPECT_FALSE(SweepAxis(resting, 2, 10, floorA, kSkin).has_value());
  EXPECT_FALSE(SweepAxis(resting, 2, 10, floorB, kSkin).has_value());
  EXPECT_FALSE(SweepAxis(resting, 0, -5, floorA, kSkin).has_value());
  // A ledge one unit high ahead does stop it.
  const RoundedBox ledge = Box({0, 0.5f, 150}, {40, 1, 100});
  auto travel = SweepAxis(resting, 2, 10, ledge, kSkin);
  ASSERT_TRUE(travel.has_value());
  // The cap meets the ledge's edge 2 units below the cap's centre.
  const float reach = 3 + kSkin, rise = 3 + kSkin - 1;
  EXPECT_NEAR(*travel, 5 - std::sqrt(reach * reach - rise * rise), 1e-3);
}

TEST(GeometryTest, SweepAgainstWallsAndCorners) {
  const RoundedBox wall = Box({10.5f, 10, 0}, {1, 20, 40});
  // Moving +x: stops with the surface radius + skin from the wall face at x = 10.
  auto hit = SweepAxis(Runner(0, 0, 0), 0, 20, wall, kSkin);
  ASSERT_TRUE(hit.has_value());
  EXPECT_NEAR(*hit, 10 - 3 - kSkin, 1e-4);
  // Moving away, or too short to reach it: not in the way.
  EXPECT_FALSE(SweepAxis(Runner(0, 0, 0), 0, -20, wall, kSkin).has_value());
  EXPECT_FALSE(SweepAxis(Runner(0, 0, 0), 0, 6.9f, wall, kSkin).has_value());
  // Passing a post whose near edge is 2 units off the path in z: the round side meets it
  // sqrt(9 - 4) before its face.
  const RoundedBox post = Box({10.5f, 10, 2.5f}, {1, 20, 1});
  auto corner = SweepAxis(Runner(0, 0, 0), 0, 20, post, 0);
  ASSERT_TRUE(corner.has_value());
  EXPECT_NEAR(*corner, 10 - std::sqrt(5.f), 1e-4);
  // A post 3.5 off the path is missed entirely.
  EXPECT_FALSE(SweepAxis(Runner(0, 0, 0), 0, 20, Box({10.5f, 10, 4}, {1, 20, 1}), 0));
}

TEST(GeometryTest, DepenetrationTakesTheShortestWayOut) {
  const RoundedBox floor = Box({0, -0.5f, 0}, {40, 1, 40});
  auto push = Depenetration(Runner(0, -0.5f, 0), floor, kSkin);
  ASSERT_TRUE(push.has_value());
  EXPECT_NEAR(push->y, 0.5f + kSkin, 1e-4);
  EXPECT_FLOAT_EQ(push->x, 0);
  EXPECT_FLOAT_EQ(push->z, 0);
  EXPECT_FALSE(Overlaps(Runner(0, -0.5f, 0).Translated(*push), floor));
  // Half a unit into a wall to the right: pushed left.
  auto side = Depenetration(Runner(0, 0, 0), Box({3, 10, 0}, {1, 20, 40}), 0);
  ASSERT_TRUE(side.has_value());
  EXPECT_NEAR(side->x, -0.5f, 1e-4);
  EXPECT_FALSE(Depenetration(Runner(0, 0, 0), floor, kSkin).has_value());
}

TEST(GeometryTest, SweptBoundsCoverBothEnds) {
  Bounds b = Bounds::FromCenterSize({0, 0, 0}, {2, 2, 2}).SweptBy({0, -3, 10});
  EXPECT_EQ(b.min, (Vec3{-1, -4, -1}));
  EXPECT_EQ(b.max, (Vec3{1, 1, 11}));
}

}  // namespace
}  // namespace engine
