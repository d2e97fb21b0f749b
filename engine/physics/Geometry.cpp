#include "engine/physics/Geometry.h"

#include <algorithm>
#include <cmath>

namespace engine {

Bounds Bounds::SweptBy(Vec3 d) const {
  Bounds r = *this;
  for (int a = 0; a < 3; ++a) {
    float v = Axis(d, a);
    if (v < 0)
      Axis(r.min, a) += v;
    else
      Axis(r.max, a) += v;
  }
  return r;
}

float DistanceSq(const Bounds& a, const Bounds& b) {
  float sum = 0;
  for (int i = 0; i < 3; ++i) {
    float g = IntervalGap(Axis(a.min, i), Axis(a.max, i), Axis(b.min, i), Axis(b.max, i));
    sum += g * g;
  }
  return sum;
}

bool Overlaps(const RoundedBox& a, const RoundedBox& b) {
  float r = a.radius + b.radius;
  if (r > 0) return DistanceSq(a.core, b.core) < r * r;
  for (int i = 0; i < 3; ++i) {
    if (!(Axis(a.core.min, i) < Axis(b.core.max, i) && Axis(b.core.min, i) < Axis(a.core.max, i)))
      return false;
  }
  return true;
}

RoundedBox UprightCapsule(Vec3 center, float radius, float height) {
  radius = std::max(radius, 0.f);
  float half = std::max(height * 0.5f - radius, 0.f);
  return {{center - Vec3{0, half, 0}, center + Vec3{0, half, 0}}, radius};
}

namespace {

// Squared gap between the two cores over the two axes other than `axis`.
float LateralSq(const Bounds& a, const Bounds& b, int axis) {
  float sum = 0;
  for (int i = 0; i < 3; ++i) {
    if (i == axis) continue;
    float g = IntervalGap(Axis(a.min, i), Axis(a.max, i), Axis(b.min, i), Axis(b.max, i));
    sum += g * g;
  }
  return sum;
}

}  // namespace

std::optional<float> SweepAxis(const RoundedBox& mover, int axis, float distance,
                               const RoundedBox& obstacle, float skin) {
  if (distance == 0) return std::nullopt;
  float reach = mover.radius + obstacle.radius + skin;
  // Sideways contact inside half the skin band is resting contact (a floor under a capsule that
  // moves along it), not an obstacle.
  float side = mover.radius + obstacle.radius + skin * 0.5f;
  float lateral = LateralSq(mover.core, obstacle.core, axis);
  if (lateral >= side * side) return std::nullopt;
  float need = std::sqrt(std::max(reach * reach - lateral, 0.f));
  float gap;
  if (distance > 0)
    gap = Axis(obstacle.core.min, axis) - Axis(mover.core.max, axis);
  else
    gap = Axis(mover.core.min, axis) - Axis(obstacle.core.max, axis);
  // Cores already overlapping along the axis: moving along it cannot bring them closer before
  // one leaves the other's span; penetration is depenetration's job.
  if (gap < 0) return std::nullopt;
  float allowed = std::max(gap - need, 0.f);
  float length = std::fabs(distance);
  if (allowed >= length) return std::nullopt;
  return distance > 0 ? allowed : -allowed;
}

std::optional<Vec3> Depenetration(const RoundedBox& mover, const RoundedBox& obstacle, float skin) {
  if (!Overlaps(mover, obstacle)) return std::nullopt;
  float reach = mover.radius + obstacle.radius + skin;
  std::optional<Vec3> best;
  float bestLen = 0;
  for (int a = 0; a < 3; ++a) {
    float lateral = LateralSq(mover.core, obstacle.core, a);
    float need = std::sqrt(std::max(reach * reach - lateral, 0.f));
    // Push in +axis: the mover's min must end `need` past the obstacle's max, and the reverse.
    float up = Axis(obstacle.core.max, a) + need - Axis(mover.core.min, a);
    float down = Axis(mover.core.max, a) - (Axis(obstacle.core.min, a) - need);
    for (float amount : {up, -down}) {
      float len = std::fabs(amount);
      if (!best || len < bestLen) {
        Vec3 push{};
        Axis(push, a) = amount;
        best = push;
        bestLen = len;
      }
    }
  }
  return best;
}

}  // namespace engine
