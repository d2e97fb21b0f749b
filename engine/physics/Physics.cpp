#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/physics/Animation.h"
#include "engine/physics/PhysicsScene.h"

namespace engine {

namespace {

uint64_t g_colliderCount = 0;

// Cells of the grid along z. A trigger or a small obstacle covers one or two; a chunk's floor
// covers a few dozen. Anything longer than kMaxCells cells is kept in one list checked always.
constexpr float kCellSize = 8;
constexpr int64_t kMaxCells = 256;
// Colliders whose fields are compared in each frame's contacts phase, round the whole set.
constexpr size_t kScanPerFrame = 32;

int64_t CellOf(float z) {
  // Clamped first: a far-off (but finite) coordinate must not overflow the cast.
  constexpr float kLimit = 4.0e18f;
  return static_cast<int64_t>(std::clamp(std::floor(z / kCellSize), -kLimit, kLimit));
}

bool Finite(const Bounds& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) &&
         std::isfinite(b.max.x) && std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

template <class V>
void EraseValue(V& v, typename V::value_type x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) {
    *it = v.back();
    v.pop_back();
  }
}

}  // namespace

// ---- colliders -------------------------------------------------------------------------------

Collider::Collider() : order_(++g_colliderCount) {}

Collider::~Collider() {
  // Objects die before the world's extensions, so the scene is still there.
  if (scene_) scene_->Unregister(*this);
}

void Collider::OnEnable() {
  gameObject().world().Extension<PhysicsScene>().Register(*this);
}

void Collider::OnDisable() {
  if (scene_) scene_->Unregister(*this);
}

void Collider::SetTrigger(bool trigger) {
  isTrigger = trigger;
  FieldsChanged();
}

void Collider::FieldsChanged() {
  if (scene_) scene_->Edited(*this);
}

void Collider::Read(FieldReader& fields) {
  fields.Get("isTrigger", isTrigger);
}

RoundedBox BoxCollider::WorldShape() const {
  const GameObject& o = gameObject();
  Vec3 c = o.TransformPoint(center);
  Vec3 s = o.lossyScale();
  Vec3 h{std::fabs(size.x * s.x) * 0.5f, std::fabs(size.y * s.y) * 0.5f,
         std::fabs(size.z * s.z) * 0.5f};
  Mat3 r = o.worldRotation();
  Vec3 half;
  for (int i = 0; i < 3; ++i) {
    float sum = 0;
    for (int j = 0; j < 3; ++j) {
      float m = std::fabs(r.m[i][j]);
      if (m < 1e-6f) continue;  // the cosine of a quarter turn is not quite 0 in floats
      if (m > 1 - 1e-6f) m = 1;
      sum += m * Axis(h, j);
    }
    Axis(half, i) = sum;
  }
  return {{c - half, c + half}, 0};
}

void BoxCollider::SetCenter(Vec3 c) {
  center = c;
  FieldsChanged();
}

void BoxCollider::SetSize(Vec3 s) {
  size = s;
  FieldsChanged();
}

void BoxCollider::Read(FieldReader& fields) {
  Collider::Read(fields);
  fields.Get("center", center);
  fields.Get("size", size);
}

std::unique_ptr<Component> BoxCollider::Clone() const {
  auto c = std::make_unique<BoxCollider>();
  c->isTrigger = isTrigger;
  c->center = center;
  c->size = size;
  return c;
}

namespace {

RoundedBox UprightCapsuleOf(const GameObject& o, Vec3 center, float radius, float height) {
  Vec3 s = o.lossyScale();
  float r = radius * std::max(std::fabs(s.x), std::fabs(s.z));
  return UprightCapsule(o.TransformPoint(center), r, height * std::fabs(s.y));
}

}  // namespace

RoundedBox CapsuleCollider::WorldShape() const {
  return UprightCapsuleOf(gameObject(), center, radius, height);
}

void CapsuleCollider::SetCenter(Vec3 c) {
  center = c;
  FieldsChanged();
}

void CapsuleCollider::SetRadius(float r) {
  radius = r;
  FieldsChanged();
}

void CapsuleCollider::SetHeight(float h) {
  height = h;
  FieldsChanged();
}

void CapsuleCollider::Read(FieldReader& fields) {
  Collider::Read(fields);
  fields.Get("center", center);
  fields.Get("radius", radius);
  fields.Get("height", height);
}

std::unique_ptr<Component> CapsuleCollider::Clone() const {
  auto c = std::make_unique<CapsuleCollider>();
  c->isTrigger = isTrigger;
  c->center = center;
  c->radius = radius;
  c->height = height;
  return c;
}

RoundedBox CharacterMover::WorldShape() const {
  return UprightCapsuleOf(gameObject(), center, radius, height);
}

CollisionFlags CharacterMover::Move(Vec3 displacement) {
  if (!scene()) {
    flags_ = CollisionFlags::None;
    velocity_ = {};
    return flags_;
  }
  return scene()->Move(*this, displacement);
}

void CharacterMover::Read(FieldReader& fields) {
  fields.Get("center", center);
  fields.Get("radius", radius);
  fields.Get("height", height);
  fields.Get("skinWidth", skinWidth);
}

std::unique_ptr<Component> CharacterMover::Clone() const {
  auto c = std::make_unique<CharacterMover>();
  c->center = center;
  c->radius = radius;
  c->height = height;
  c->skinWidth = skinWidth;
  return c;
}

void RegisterPhysicsComponents() {
  Registry::Add<BoxCollider>("BoxCollider");
  Registry::Add<CapsuleCollider>("CapsuleCollider");
  Registry::Add<CharacterMover>("CharacterMover");
  Registry::Add<Animator>("Animator");
  Registry::Add<PostProcessVolume>("PostProcessVolume");
}

// ---- the scene -------------------------------------------------------------------------------

void PhysicsScene::Hook(World& world) {
  if (hooked_) return;
  hooked_ = true;
  world_ = &world;
  world.AddPhaseHandler(World::Phase::Contacts, [this] { Deliver(); });
}

void PhysicsScene::Register(Collider& c) {
  if (c.scene_) return;
  Hook(c.gameObject().world());
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  Entry& e = entries_[slot];
  e = Entry{};
  e.collider = &c;
  e.order = c.order_;
  e.mover = dynamic_cast<CharacterMover*>(&c) != nullptr;
  c.scene_ = this;
  c.slot_ = slot;
  byOrder_[e.order] = slot;
  ++live_;
  c.gameObject().WatchTransform();
  Refresh(slot);
  e.queued = true;
  changed_.push_back(slot);
  young_.push_back(slot);
  if (e.mover) movers_.push_back(slot);
}

void PhysicsScene::Unregister(Collider& c) {
  if (c.scene_ != this) return;
  uint32_t slot = c.slot_;
  Entry& e = entries_[slot];
  for (uint64_t p : e.partners) {
    auto it = byOrder_.find(p);
    if (it != byOrder_.end()) EraseValue(entries_[it->second].partners, e.order);
  }
  Unplace(slot);
  byOrder_.erase(e.order);
  EraseValue(changed_, slot);
  EraseValue(young_, slot);
  if (e.mover) EraseValue(movers_, slot);
  e = Entry{};
  free_.push_back(slot);
  --live_;
  c.gameObject().UnwatchTransform();
  c.scene_ = nullptr;
  c.slot_ = UINT32_MAX;
}

uint64_t PhysicsScene::RigOf(const GameObject& o) {
  for (const GameObject* g = &o; g; g = g->parent())
    if (auto* m = g->GetComponent<CharacterMover>()) return m->creationOrder();
  return 0;
}

void PhysicsScene::Refresh(uint32_t slot) {
  Entry& e = entries_[slot];
  const GameObject& o = e.collider->gameObject();
  e.shape = e.collider->WorldShape();
  e.params = e.collider->Params();
  e.version = o.transformVersion();
  e.rig = RigOf(o);
  Bounds broad = e.shape.bounds();
  bool big = !Finite(broad) || CellOf(broad.max.z) - CellOf(broad.min.z) >= kMaxCells;
  bool same = e.cellMin <= e.cellMax && big == e.big &&
              (big || (CellOf(broad.min.z) == e.cellMin && CellOf(broad.max.z) == e.cellMax));
  e.broad = broad;
  if (same) return;
  Unplace(slot);
  Place(slot);
}

void PhysicsScene::Place(uint32_t slot) {
  Entry& e = entries_[slot];
  e.big = !Finite(e.broad) || CellOf(e.broad.max.z) - CellOf(e.broad.min.z) >= kMaxCells;
  if (e.big) {
    big_.push_back(slot);
    e.cellMin = 0;
    e.cellMax = 0;
    return;
  }
  e.cellMin = CellOf(e.broad.min.z);
  e.cellMax = CellOf(e.broad.max.z);
  for (int64_t c = e.cellMin; c <= e.cellMax; ++c) cells_[c].push_back(slot);
}

void PhysicsScene::Unplace(uint32_t slot) {
  Entry& e = entries_[slot];
  if (e.cellMin > e.cellMax) return;  // not placed
  if (e.big) {
    EraseValue(big_, slot);
  } else {
    for (int64_t c = e.cellMin; c <= e.cellMax; ++c) {
      auto it = cells_.find(c);
      if (it == cells_.end()) continue;
      EraseValue(it->second, slot);
      if (it->second.empty()) cells_.erase(it);
    }
  }
  e.cellMin = 0;
  e.cellMax = -1;
  e.big = false;
}

void PhysicsScene::Query(const Bounds& area, std::vector<uint32_t>& out) {
  out.clear();
  ++stamp_;
  auto visit = [&](uint32_t slot) {
    Entry& e = entries_[slot];
    if (e.stamp == stamp_) return;
    e.stamp = stamp_;
    if (e.broad.Intersects(area)) out.push_back(slot);
  };
  if (!Finite(area)) {
    for (uint32_t s = 0; s < entries_.size(); ++s)
      if (entries_[s].collider) visit(s);
    return;
  }
  int64_t c0 = CellOf(area.min.z), c1 = CellOf(area.max.z);
  if (c1 - c0 >= static_cast<int64_t>(cells_.size())) {
    for (auto& [cell, slots] : cells_)
      if (cell >= c0 && cell <= c1)
        for (uint32_t s : slots) visit(s);
  } else {
    for (int64_t c = c0; c <= c1; ++c) {
      auto it = cells_.find(c);
      if (it == cells_.end()) continue;
      for (uint32_t s : it->second) visit(s);
    }
  }
  for (uint32_t s : big_) visit(s);
  // Creation order keeps every later step (and so the order of contacts) independent of how
  // the grid happens to store its cells.
  std::sort(out.begin(), out.end(),
            [this](uint32_t a, uint32_t b) { return entries_[a].order < entries_[b].order; });
}

bool PhysicsScene::Paired(const Entry& a, const Entry& b) const {
  const auto& shorter = a.partners.size() <= b.partners.size() ? a.partners : b.partners;
  uint64_t other = &shorter == &a.partners ? b.order : a.order;
  return std::find(shorter.begin(), shorter.end(), other) != shorter.end();
}

void PhysicsScene::Pair(Entry& a, Entry& b) {
  a.partners.push_back(b.order);
  b.partners.push_back(a.order);
}

void PhysicsScene::Unpair(Entry& a, Entry& b) {
  EraseValue(a.partners, b.order);
  EraseValue(b.partners, a.order);
}

bool PhysicsScene::CanContact(const Entry& a, const Entry& b) const {
  if (!a.collider || !b.collider || &a == &b) return false;
  if (!a.params.isTrigger && !b.params.isTrigger) return false;
  return &a.collider->gameObject() != &b.collider->gameObject();
}

void PhysicsScene::Began(const Entry& a, const Entry& b) {
  const Entry& first = a.order < b.order ? a : b;
  const Entry& second = a.order < b.order ? b : a;
  pending_.push_back({first.collider->ref<Collider>(), second.collider->ref<Collider>(),
                      first.order, second.order});
}

void PhysicsScene::Check(uint32_t slot) {
  Entry& e = entries_[slot];
  if (!e.collider || e.checked == syncStamp_) return;
  e.checked = syncStamp_;
  if (e.collider->gameObject().transformVersion() == e.version && e.collider->Params() == e.params)
    return;
  Refresh(slot);
  Queue(slot);
}

void PhysicsScene::Queue(uint32_t slot) {
  Entry& e = entries_[slot];
  if (e.queued) return;
  e.queued = true;
  changed_.push_back(slot);
}

void PhysicsScene::Edited(Collider& c) {
  if (c.scene_ != this) return;
  Refresh(c.slot_);
  Queue(c.slot_);
}

void PhysicsScene::CheckMoved(const GameObject& g) {
  if (g.transformWatched()) {
    for (const auto& comp : g.components()) {
      auto* c = dynamic_cast<Collider*>(comp.get());
      if (c && c->scene_ == this) Check(c->slot_);
    }
  }
  for (const GameObject* child : g.children())
    if (child->watchedInSubtree()) CheckMoved(*child);
}

void PhysicsScene::Sync() {
  Sync(nullptr, false);
}

void PhysicsScene::Sync(const std::vector<uint32_t>* rig, bool frame) {
  ++syncStamp_;
  // Transforms: only colliders at or below an object that moved can have a new one.
  if (world_) {
    world_->TakeTransformChanges(moved_);
    for (const GameObject* g : moved_) CheckMoved(*g);
  }
  // Fields: reading every collider's at every sync was most of the cost of a move among many
  // colliders, so they are re-read where edits happen: just after a collider is enabled (fields
  // set right after AddComponent), on every mover's capsule (a slide shrinks it), on the
  // colliders of the mover that is moving, and on a few more per frame as a net for direct
  // assignments. The setters and FieldsChanged() refresh at once.
  for (uint32_t slot : young_) Check(slot);
  for (uint32_t slot : movers_) Check(slot);
  if (rig)
    for (uint32_t slot : *rig) Check(slot);
  if (frame && !entries_.empty()) {
    size_t n = std::min(entries_.size(), kScanPerFrame);
    for (size_t i = 0; i < n; ++i) {
      scanCursor_ = (scanCursor_ + 1) % entries_.size();
      Check(static_cast<uint32_t>(scanCursor_));
    }
  }
  if (changed_.empty()) return;
  std::vector<uint32_t> changed;
  changed.swap(changed_);
  for (uint32_t s : changed) {
    Entry& e = entries_[s];
    if (!e.collider) continue;
    const bool fresh = e.fresh;
    e.fresh = false;
    e.queued = false;
    // Pairs that ended, wherever the partner is now.
    for (size_t i = e.partners.size(); i-- > 0;) {
      auto it = byOrder_.find(e.partners[i]);
      if (it == byOrder_.end()) continue;
      Entry& o = entries_[it->second];
      if (!Overlaps(e.shape, o.shape)) Unpair(e, o);
    }
    Query(e.broad, found_);
    for (uint32_t c : found_) {
      Entry& o = entries_[c];
      if (!CanContact(e, o) || !Overlaps(e.shape, o.shape) || Paired(e, o)) continue;
      Pair(e, o);
      // A collider switched on inside its own mover (a volume under the runner) starts out
      // touching the mover's other colliders: that is how it is built, not a contact.
      const bool sameMover = e.rig != 0 && e.rig == o.rig;
      if (!(sameMover && (fresh || o.fresh))) Began(e, o);
    }
  }
}

// A move: collect the rig, push out of solids it starts in, then sweep x, z and y in turn.
CollisionFlags PhysicsScene::Move(CharacterMover& mover, Vec3 d) {
  GameObject& obj = mover.gameObject();
  CollectRig(obj);
  Sync(&rig_, false);

  MoveState m{entries_[mover.slot_].shape, {}, std::max(mover.skinWidth, 0.f)};
  PushOut(m);
  CollisionFlags flags = CollisionFlags::None;
  for (int axis : {0, 2, 1}) flags |= SweepAlong(m, axis, Axis(d, axis));

  if (m.offset != Vec3{}) {
    obj.SetPosition(obj.position() + m.offset);
    for (uint32_t r : rig_) Refresh(r);
  }
  float dt = obj.world().time().deltaTime;
  mover.flags_ = flags;
  mover.velocity_ = dt > 0 ? m.offset / dt : Vec3{};
  return flags;
}

// The mover's own colliders: its capsule and every registered collider at or below its object.
void PhysicsScene::CollectRig(GameObject& obj) {
  rig_.clear();
  ++rigStamp_;
  auto collect = [&](auto& self, GameObject* g) -> void {
    if (!g->activeInHierarchy()) return;
    for (const auto& comp : g->components()) {
      auto* c = dynamic_cast<Collider*>(comp.get());
      if (!c || c->scene_ != this) continue;
      entries_[c->slot_].rigMark = rigStamp_;
      rig_.push_back(c->slot_);
    }
    for (GameObject* child : g->children()) self(self, child);
  };
  collect(collect, &obj);
}

bool PhysicsScene::Blocks(const Entry& o) const {
  return o.collider && !o.params.isTrigger && !o.mover && o.rigMark != rigStamp_;
}

// Moves the mover's colliders along one axis, collecting the contacts on the way.
void PhysicsScene::Leg(MoveState& m, int axis, float amount) {
  if (amount == 0) return;
  Vec3 v{};
  Axis(v, axis) = amount;
  for (uint32_t r : rig_) {
    Entry& re = entries_[r];
    RoundedBox start = re.shape.Translated(m.offset);
    RoundedBox swept = start.SweptBy(v);
    RoundedBox end = start.Translated(v);
    Query(swept.bounds(), found_);
    for (uint32_t c : found_) {
      Entry& o = entries_[c];
      if (o.rigMark == rigStamp_ || !CanContact(re, o)) continue;
      bool paired = Paired(re, o);
      if (!paired && Overlaps(swept, o.shape)) Began(re, o);
      bool after = Overlaps(end, o.shape);
      if (after && !paired)
        Pair(re, o);
      else if (!after && paired)
        Unpair(re, o);
    }
  }
  m.offset += v;
  m.shape = m.shape.Translated(v);
}

// Out of any solid box the capsule starts in (a capsule grown back under a ceiling).
void PhysicsScene::PushOut(MoveState& m) {
  for (int round = 0; round < 4; ++round) {
    Query(m.shape.bounds().Expanded(m.skin), found_);
    std::vector<uint32_t> solids;
    for (uint32_t c : found_)
      if (Blocks(entries_[c])) solids.push_back(c);
    bool pushed = false;
    for (uint32_t c : solids) {
      auto push = Depenetration(m.shape, entries_[c].shape, m.skin);
      if (!push) continue;
      for (int a = 0; a < 3; ++a)
        if (Axis(*push, a) != 0) Leg(m, a, Axis(*push, a));
      pushed = true;
    }
    if (!pushed) break;
  }
}

// As far along one axis as the solids allow; the side that stopped it, if any.
CollisionFlags PhysicsScene::SweepAlong(MoveState& m, int axis, float want) {
  if (want == 0 || !std::isfinite(want)) return CollisionFlags::None;
  Vec3 v{};
  Axis(v, axis) = want;
  Query(m.shape.bounds().SweptBy(v).Expanded(m.skin), found_);
  float allowed = want;
  bool blocked = false;
  for (uint32_t c : found_) {
    const Entry& o = entries_[c];
    if (!Blocks(o)) continue;
    if (auto t = SweepAxis(m.shape, axis, allowed, o.shape, m.skin)) {
      allowed = *t;
      blocked = true;
    }
  }
  Leg(m, axis, allowed);
  if (!blocked) return CollisionFlags::None;
  if (axis != 1) return CollisionFlags::Sides;
  return want < 0 ? CollisionFlags::Below : CollisionFlags::Above;
}

void PhysicsScene::Deliver() {
  Sync(nullptr, true);
  young_.clear();
  if (pending_.empty()) return;
  std::vector<Contact> contacts;
  contacts.swap(pending_);
  std::stable_sort(contacts.begin(), contacts.end(), [](const Contact& x, const Contact& y) {
    return x.orderA != y.orderA ? x.orderA < y.orderA : x.orderB < y.orderB;
  });
  auto live = [](const Ref<Collider>& c) { return c && c->registered(); };
  auto side = [&](const Ref<Collider>& self, const Ref<Collider>& other) {
    if (!live(self) || !live(other)) return;
    // The collider's own object, then the mover it sits under, if any.
    std::vector<Ref<GameObject>> targets{self->gameObject().ref()};
    for (GameObject* g = self->gameObject().parent(); g; g = g->parent()) {
      if (!g->GetComponent<CharacterMover>()) continue;
      // Not when the other one is that mover's own (a pick-up under the runner meeting its body).
      bool own = false;
      for (const GameObject* h = &other->gameObject(); h && !own; h = h->parent()) own = h == g;
      if (!own) targets.push_back(g->ref());
      break;
    }
    for (const Ref<GameObject>& target : targets) {
      if (!target) continue;
      std::vector<Ref<Component>> receivers;
      for (const auto& comp : target->components()) receivers.push_back(comp->ref());
      const std::string name = target->name();
      for (const Ref<Component>& r : receivers) {
        if (!live(self) || !live(other)) return;
        Component* c = r.Get();
        if (!c || !c->isActiveAndEnabled()) continue;
        try {
          c->OnTriggerEnter(*other.Get());
        } catch (const std::exception& ex) {
          Log::Error("OnTriggerEnter on " + name + " failed: " + ex.what());
        }
      }
    }
  };
  for (const Contact& c : contacts) {
    side(c.a, c.b);
    side(c.b, c.a);
  }
}

}  // namespace engine
