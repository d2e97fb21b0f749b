#pragma once
// Colliders, the capsule character mover and trigger contacts.
//
// SHAPES. A collider's world shape comes from its object's transform:
//   - BoxCollider: the box `center`/`size` in local space, placed by the object's world
//     transform (position, rotation, lossy scale). Rotated boxes are enclosed by an axis-aligned
//     box, which is exact for quarter turns (90-degree yaw) and larger than the box otherwise.
//   - CapsuleCollider and CharacterMover: an upright capsule (its axis is always world-up; the
//     object's rotation only moves `center`). `height` is the full height including both caps;
//     the radius scales with the larger of the x and z scale, the height with the y scale.
//
// THE MOVER. CharacterMover::Move(d) moves its object by d, one axis at a time (x, then z,
// then y) with an exact sweep of the capsule along each axis, so it stops against solid
// (non-trigger) colliders of other objects and slides along them, keeping `skinWidth` away.
// A capsule that starts a move inside a solid box is first pushed out the shortest way.
// Triggers never block. Movers do not block each other. Colliders on the mover's object or below
// it are part of the mover and never block it.
//
// CONTACTS. Two colliders of different objects begin a contact when they start to overlap and
// at least one of them is a trigger. Overlaps are found
//   - along the whole path of every Move (the x, z and y legs above, swept for the capsule and
//     for the colliders below the mover), so a fast move through a thin trigger is reported even
//     though it ends past it;
//   - for colliders whose transform changed (their object or an ancestor moved, turned, scaled
//     or was re-parented), or that were just enabled, at the next Move anywhere in the world or
//     in the frame's contacts phase, whichever comes first;
//   - likewise for colliders whose fields changed, as far as the physics learns of it (see FIELDS).
// Each beginning overlap calls OnTriggerEnter(other) once on every active and enabled component
// of both objects and, when a collider sits below a CharacterMover's object, also on the
// components of that mover's object (unless the other collider is that mover's own). An overlap
// that goes on reports nothing more; leaving and entering again reports again. Contacts are
// delivered in the world's contacts phase, ordered by the creation order of the colliders of
// each pair (the older collider first). A collider disabled or destroyed before delivery drops
// out. The colliders of one mover (its capsule and the colliders at or below its object) move
// together in a Move, so they never meet each other there; they meet only when one of them moves
// relative to the mover (a pick-up put under the runner and pulled in), not when one is switched
// on already inside the others.
//
// FIELDS. The fields are plain members, so the physics re-reads them where edits happen instead
// of comparing every collider at every move:
//   - a collider enabled since the last contacts phase, at every Move and in that phase (fields
//     set right after AddComponent count);
//   - every CharacterMover's own fields, at every Move and in the contacts phase (a slide
//     shrinks the runner's capsule);
//   - the colliders at or below the moving mover's object, at its Move;
//   - any collider changed through a setter (SetCenter, SetSize, SetRadius, SetHeight,
//     SetTrigger) or followed by FieldsChanged(): at once.
// Other direct assignments are found by a check of a few colliders per contacts phase that goes
// round all of them, so they are seen late (within about 16 frames among 500 colliders): use
// the setters for colliders that are already enabled.
#include <cstdint>
#include <memory>

#include "engine/Object.h"
#include "engine/physics/Geometry.h"

namespace engine {

class PhysicsScene;

enum class CollisionFlags : unsigned { None = 0, Sides = 1, Above = 2, Below = 4 };
constexpr CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
  return static_cast<CollisionFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr CollisionFlags& operator|=(CollisionFlags& a, CollisionFlags b) {
  return a = a | b;
}
constexpr bool HasFlag(CollisionFlags set, CollisionFlags flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// What the physics compares to notice that a collider's fields changed.
struct ShapeParams {
  Vec3 center{};
  Vec3 size{};
  float radius = 0;
  float height = 0;
  bool isTrigger = false;
  bool operator==(const ShapeParams&) const = default;
};

class Collider : public Component {
 public:
  ~Collider() override;

  // A trigger reports contacts and never blocks a mover.
  bool isTrigger = false;

  // World-space bounds and exact shape, from the current transform and fields.
  Bounds bounds() const { return WorldShape().bounds(); }
  virtual RoundedBox WorldShape() const = 0;
  virtual ShapeParams Params() const = 0;

  // Sets isTrigger and lets the physics see it at once (see FIELDS at the top of this file).
  void SetTrigger(bool trigger);
  // Tells the physics that fields were assigned directly; the next Move sees them.
  void FieldsChanged();

  // Position in the order of creation of every collider of the process.
  uint64_t creationOrder() const { return order_; }
  // True while enabled on an active object (then it collides and reports contacts).
  bool registered() const { return scene_ != nullptr; }

  void OnEnable() override;
  void OnDisable() override;
  void Read(FieldReader& fields) override;  // "isTrigger"

 protected:
  Collider();
  PhysicsScene* scene() const { return scene_; }

 private:
  friend class PhysicsScene;
  PhysicsScene* scene_ = nullptr;
  uint32_t slot_ = UINT32_MAX;
  uint64_t order_ = 0;
};

class BoxCollider : public Collider {
 public:
  Vec3 center{};
  Vec3 size{1, 1, 1};

  // Assign and let the physics see it at once.
  void SetCenter(Vec3 c);
  void SetSize(Vec3 s);

  RoundedBox WorldShape() const override;
  ShapeParams Params() const override { return {center, size, 0, 0, isTrigger}; }
  void Read(FieldReader& fields) override;  // "center", "size", "isTrigger"
  std::unique_ptr<Component> Clone() const override;
};

class CapsuleCollider : public Collider {
 public:
  Vec3 center{};
  float radius = 0.5f;
  float height = 2;

  // Assign and let the physics see it at once.
  void SetCenter(Vec3 c);
  void SetRadius(float r);
  void SetHeight(float h);

  RoundedBox WorldShape() const override;
  ShapeParams Params() const override { return {center, {}, radius, height, isTrigger}; }
  void Read(FieldReader& fields) override;  // "center", "radius", "height", "isTrigger"
  std::unique_ptr<Component> Clone() const override;
};

// The capsule character mover. Its capsule is itself a (solid) collider; `height`, `radius`
// and `center` may change at any time (a slide shrinks the capsule) and the next Move uses them.
class CharacterMover : public Collider {
 public:
  Vec3 center{};
  float radius = 0.5f;
  float height = 2;
  float skinWidth = 0.01f;

  // Moves by `displacement` with collision (see the top of this file) and returns what the
  // capsule touched on the way. A mover that is not enabled on an active object does not move.
  CollisionFlags Move(Vec3 displacement);

  // The last move ended standing on a solid collider: its downward part was blocked.
  bool isGrounded() const { return HasFlag(flags_, CollisionFlags::Below); }
  CollisionFlags collisionFlags() const { return flags_; }
  // Displacement actually made by the last move, divided by that frame's delta time.
  Vec3 velocity() const { return velocity_; }

  RoundedBox WorldShape() const override;
  ShapeParams Params() const override { return {center, {}, radius, height, isTrigger}; }
  // "center", "radius", "height", "skinWidth"
  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;

 private:
  friend class PhysicsScene;
  CollisionFlags flags_ = CollisionFlags::None;
  Vec3 velocity_{};
};

// Registers BoxCollider, CapsuleCollider, CharacterMover, Animator and PostProcessVolume with
// engine::Registry under those names.
void RegisterPhysicsComponents();

}  // namespace engine
