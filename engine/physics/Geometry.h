#pragma once
// Pure collision geometry: no objects, no world.
//
// Every shape the physics knows is a "rounded box": an axis-aligned core box grown by a radius.
//   - a box collider is its box with radius 0;
//   - an upright capsule is its vertical centre segment (a degenerate box) with its radius;
//   - a capsule swept along one axis is its segment stretched along that axis, same radius.
// The distance between two cores is sqrt(sum of the per-axis interval gaps squared), so overlap
// and exact one-axis sweeps are a few lines each and never tunnel.
#include <optional>

#include "engine/Math.h"

namespace engine {

// Axis-aligned box by its corners.
struct Bounds {
  Vec3 min{}, max{};

  static Bounds FromCenterSize(Vec3 center, Vec3 size) {
    Vec3 h = size * 0.5f;
    return {center - h, center + h};
  }
  Vec3 center() const { return (min + max) * 0.5f; }
  Vec3 size() const { return max - min; }
  Bounds Expanded(float amount) const {
    Vec3 a{amount, amount, amount};
    return {min - a, max + a};
  }
  Bounds Translated(Vec3 d) const { return {min + d, max + d}; }
  // Grows the box so that it also covers itself moved by d (the swept volume of a box).
  Bounds SweptBy(Vec3 d) const;
  // Touching faces count as intersecting (this is the broad test; exact tests are below).
  bool Intersects(const Bounds& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y &&
           min.z <= o.max.z && o.min.z <= max.z;
  }
  bool Contains(Vec3 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z &&
           p.z <= max.z;
  }
};

// Component access by axis index 0 = x, 1 = y, 2 = z.
inline float& Axis(Vec3& v, int a) {
  return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}
inline float Axis(const Vec3& v, int a) {
  return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

struct RoundedBox {
  Bounds core;
  float radius = 0;

  Bounds bounds() const { return core.Expanded(radius); }
  RoundedBox Translated(Vec3 d) const { return {core.Translated(d), radius}; }
  RoundedBox SweptBy(Vec3 d) const { return {core.SweptBy(d), radius}; }
};

// Gap between [aMin, aMax] and [bMin, bMax]; 0 when they overlap.
inline float IntervalGap(float aMin, float aMax, float bMin, float bMax) {
  if (bMin > aMax) return bMin - aMax;
  if (aMin > bMax) return aMin - bMax;
  return 0;
}

// Squared distance between two boxes (0 when they touch or overlap).
float DistanceSq(const Bounds& a, const Bounds& b);

// True when the two shapes share interior volume. Shapes that only touch do not overlap; two
// radius-0 boxes overlap when their intervals overlap strictly on every axis.
bool Overlaps(const RoundedBox& a, const RoundedBox& b);

// The core of an upright capsule: its centre segment. `height` is the full height including
// both caps; a height below 2 * radius leaves a sphere.
RoundedBox UprightCapsule(Vec3 center, float radius, float height);

// How far `mover` may travel along `axis` by `distance` (signed) before it comes closer to
// `obstacle` than its radius plus the obstacle's radius plus `skin`. Returns the allowed signed
// travel (same sign as `distance`, never longer), or nothing when the obstacle does not stand in
// the way. Shapes that touch the obstacle only inside the skin band sideways are not blocked by
// it, so a capsule resting on one floor slides onto the next floor of the same height.
std::optional<float> SweepAxis(const RoundedBox& mover, int axis, float distance,
                               const RoundedBox& obstacle, float skin);

// The shortest push (along one axis) that takes `mover` out of `obstacle` to the separation
// radius sum + `skin`; nothing when they do not overlap.
std::optional<Vec3> Depenetration(const RoundedBox& mover, const RoundedBox& obstacle, float skin);

}  // namespace engine
