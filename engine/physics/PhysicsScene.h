#pragma once
// The per-world registry of colliders (World::Extension<PhysicsScene>()): shapes cached by
// transform version and looked at again only below objects that moved (the world's list of
// transform changes under watched objects), a grid of cells along z (the road runs along +z),
// the overlapping pairs and the contacts waiting for the contacts phase. Used by
// engine/physics/Physics.cpp; other code talks to colliders and movers instead.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/physics/Physics.h"

namespace engine {

class PhysicsScene {
 public:
  PhysicsScene() = default;
  PhysicsScene(const PhysicsScene&) = delete;
  PhysicsScene& operator=(const PhysicsScene&) = delete;

  void Register(Collider& c);
  void Unregister(Collider& c);

  // Brings cached shapes up to date and finds the contacts of colliders that changed.
  void Sync();
  // A collider's fields were assigned (Collider::FieldsChanged).
  void Edited(Collider& c);
  CollisionFlags Move(CharacterMover& mover, Vec3 displacement);
  // The contacts phase: Sync, then deliver every contact collected since the last delivery.
  void Deliver();

  size_t colliderCount() const { return live_; }
  size_t pendingContacts() const { return pending_.size(); }

 private:
  struct Entry {
    Collider* collider = nullptr;  // null: free slot
    uint64_t order = 0;
    RoundedBox shape;
    Bounds broad;
    ShapeParams params;
    uint64_t version = 0;
    uint64_t rig = 0;  // creation order of the mover this collider belongs to; 0: none
    bool mover = false;
    bool fresh = true;  // registered since the last sync
    bool big = false;   // spans too many cells: kept in big_
    int64_t cellMin = 0, cellMax = -1;
    uint32_t stamp = 0;              // last query that visited it
    uint32_t rigMark = 0;            // last move it took part in as one of the mover's colliders
    uint32_t checked = 0;            // last sync that compared it
    bool queued = false;             // in changed_
    std::vector<uint64_t> partners;  // creation orders of colliders it overlaps now
  };
  struct Contact {
    Ref<Collider> a, b;  // a is the older collider
    uint64_t orderA = 0, orderB = 0;
  };

  void Hook(World& world);
  void Refresh(uint32_t slot);
  // Refreshes a collider whose transform or fields changed and queues it for new contacts.
  void Check(uint32_t slot);
  // Checks the colliders at and below a moved object.
  void CheckMoved(const GameObject& g);
  void Queue(uint32_t slot);
  // `rig`: colliders of the mover about to move; `frame`: the contacts phase.
  void Sync(const std::vector<uint32_t>* rig, bool frame);
  void Place(uint32_t slot);
  void Unplace(uint32_t slot);
  // Slots whose broad bounds intersect `area`, each once.
  void Query(const Bounds& area, std::vector<uint32_t>& out);
  bool Paired(const Entry& a, const Entry& b) const;
  void Pair(Entry& a, Entry& b);
  void Unpair(Entry& a, Entry& b);
  bool CanContact(const Entry& a, const Entry& b) const;
  void Began(const Entry& a, const Entry& b);
  static uint64_t RigOf(const GameObject& o);

  // The steps of Move.
  struct MoveState {
    RoundedBox shape;  // the mover's capsule where the move has brought it
    Vec3 offset;       // moved so far
    float skin = 0;
  };
  void CollectRig(GameObject& obj);
  bool Blocks(const Entry& o) const;
  void Leg(MoveState& m, int axis, float amount);
  void PushOut(MoveState& m);
  CollisionFlags SweepAlong(MoveState& m, int axis, float want);

  std::vector<Entry> entries_;
  std::vector<uint32_t> free_;
  std::unordered_map<uint64_t, uint32_t> byOrder_;
  std::unordered_map<int64_t, std::vector<uint32_t>> cells_;
  std::vector<uint32_t> big_;
  std::vector<Contact> pending_;
  std::vector<uint32_t> changed_, found_, rig_;
  std::vector<GameObject*> moved_;
  std::vector<uint32_t> young_;   // registered since the last contacts phase
  std::vector<uint32_t> movers_;  // every registered CharacterMover
  size_t scanCursor_ = 0;
  World* world_ = nullptr;
  uint32_t stamp_ = 0;
  uint32_t syncStamp_ = 0;
  uint32_t rigStamp_ = 0;
  size_t live_ = 0;
  bool hooked_ = false;
};

}  // namespace engine
