/*
 * Keeps a world's object tree and runs its frame: lifecycle hooks, transforms, routines,
 * destruction and scene changes. World::Step drives the phases in a fixed order over flat
 * component lists, where a removed component leaves a null hole until Compact() closes it at the
 * end of the frame. Hooks may free the object being worked on, so the walks hold Ref handles and
 * test them again after a call. Destroy() queues a request for the end of the frame, while
 * DestroyImmediate() tears down at once. Code without a world at hand finds it through g_current.
 */
#include "engine/Object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Jobs.h"
#include "engine/Log.h"
#include "engine/ObjectAccess.h"
#include "engine/PathSegments.h"
#include "engine/Renderer.h"
#include "engine/Resources.h"
#include "engine/Services.h"
#include "engine/Template.h"

namespace engine {

namespace {
// Set by the newest World's constructor and, while a Step() or a destructor runs, by the world at
// work; each puts an earlier value back when it is over.
World* g_current = nullptr;
// One clock for every transform change, so "this object or an ancestor changed" is a max.
uint64_t g_transformClock = 1;
// Marks a component that sits in no list; SIZE_MAX cannot be a real index.
constexpr size_t kNoSlot = SIZE_MAX;

// Lists a parent's components before its children's, depth first, which fixes the order hooks run
// in. With activeOnly, an inactive object cuts off its whole subtree.
template <class T>
void CollectComponents(GameObject* o, std::vector<Ref<T>>& out, bool activeOnly) {
  if (activeOnly && !o->activeInHierarchy()) return;
  for (const auto& c : o->components()) out.push_back(c->ref());
  for (GameObject* child : o->children()) CollectComponents(child, out, activeOnly);
}

}  // namespace

// comps and run grow together and share their indices: a component's slot_ is its place in both,
// and startSlot_ its place in pendingStart.
struct World::Impl {
  World* previous = nullptr;
  std::unique_ptr<Services> ownedServices;
  std::unique_ptr<Resources> defaultResources;
  float fixedStep = 0;

  // Every live component in creation order; destroyed ones leave a null until compaction, so
  // passes can run while components come and go.
  std::vector<Component*> comps;
  // comps[i]->runnable_, side by side: the passes skip idle components (most of a road's, which
  // sits pooled or disabled) without reading each one from memory.
  std::vector<uint8_t> run;
  size_t compHoles = 0;
  std::vector<Component*> pendingStart;  // components that have not had Start() yet
  size_t startHoles = 0;
  // Shared with the owner component's own list, so a state lives on until both have let go of it.
  std::vector<std::shared_ptr<RoutineState>> routines;

  // One of the two handles is set. If its target dies before the queue is served, the handle reads
  // null and the request comes to nothing.
  struct DestroyRequest {
    Ref<GameObject> obj;
    Ref<Component> comp;
  };
  std::vector<DestroyRequest> destroyQueue;
  std::string pendingScene;

  // Held by shared_ptr so a running handler survives the vector growing under it. Removal just
  // sets the flag, which lets a handler remove itself while its function executes.
  struct Handler {
    int id;
    Phase phase;
    std::function<void()> fn;
    bool removed = false;
  };
  std::vector<std::shared_ptr<Handler>> handlers;
  struct SceneListener {
    int id;
    std::function<void(const std::string&)> fn;
    bool removed = false;
  };
  std::vector<std::shared_ptr<SceneListener>> sceneListeners;
  int nextId = 1;

  struct ExtensionEntry {
    std::type_index type;
    void* object;
    void (*destroy)(void*);
  };
  std::vector<ExtensionEntry> extensions;

  // Objects with a watched object at or below them whose transform changed since the last
  // TakeTransformChanges; each has changeListed_ set.
  std::vector<GameObject*> transformChanges;

  // Calls `pass` on each runnable component among the first n slots. Idle ones are skipped eight
  // flags at a time; the lists are read afresh at every step since a call may add components.
  template <class Pass>
  void ForRunnable(size_t n, Pass pass) {
    // With n = 20 the blocks are 0-7, 8-15 and 16-19. The last is short, so it is tested flag by
    // flag and the eight-byte read stays within the first n flags.
    for (size_t i = 0; i < n;) {
      const size_t end = std::min(i + 8, n);
      if (end - i == 8) {
        uint64_t flags;
        // memcpy reads the eight bytes without alignment or aliasing trouble. Zero means that none
        // of them is set, whatever the byte order.
        std::memcpy(&flags, run.data() + i, sizeof flags);
        if (flags == 0) {
          i = end;
          continue;
        }
      }
      for (; i < end; ++i) {
        if (!run[i]) continue;
        Component* c = comps[i];
        if (c && c->runnable_) pass(c);
      }
    }
  }

  // Moves slots, so it must not run during a pass. comps {A, null, B} becomes {A, B}: B's slot_
  // drops from 2 to 1, and run is rebuilt to match.
  void Compact() {
    if (compHoles) {
      std::erase(comps, nullptr);
      run.resize(comps.size());
      for (size_t i = 0; i < comps.size(); ++i) {
        comps[i]->slot_ = i;
        run[i] = comps[i]->runnable_;
      }
      compHoles = 0;
    }
    if (startHoles) {
      std::erase(pendingStart, nullptr);
      for (size_t i = 0; i < pendingStart.size(); ++i) pendingStart[i]->startSlot_ = i;
      startHoles = 0;
    }
    std::erase_if(handlers, [](const auto& h) { return h->removed; });
    std::erase_if(sceneListeners, [](const auto& l) { return l->removed; });
  }
};

// ---------------------------------------------------------------------------------------------
// Routines

namespace routine_detail {
namespace {
// Predicates of WaitUntil objects not yet awaited; few at a time, the newest last. Routines run
// on the frame thread, so one list per thread serves.
struct ParkedPredicate {
  uint64_t id;
  std::function<bool()> ready;
};
thread_local std::vector<ParkedPredicate> t_parked;
thread_local uint64_t t_nextParked = 1;
}  // namespace

// Ids start at 1, so 0 can stand for an empty predicate; TakePredicate() answers it with an empty
// function.
uint64_t ParkPredicate(std::function<bool()> ready) {
  if (!ready) return 0;
  uint64_t id = t_nextParked++;
  t_parked.push_back({id, std::move(ready)});
  return id;
}

// Removes what it returns, so a second call with the same id gets an empty function. The search
// runs from the back, where the newest predicate is.
std::function<bool()> TakePredicate(uint64_t id) {
  if (id == 0) return {};
  for (size_t i = t_parked.size(); i-- > 0;) {
    if (t_parked[i].id != id) continue;
    std::function<bool()> out = std::move(t_parked[i].ready);
    t_parked.erase(t_parked.begin() + std::ptrdiff_t(i));
    return out;
  }
  return {};
}

// RoutinesPhase() skips a routine while the frame is below readyFrame: one armed in frame 10 is
// first looked at in frame 11, even if an Update() armed it earlier in the same frame.
void ArmFrame(RoutineState& s) {
  s.readyFrame = s.world->time().frameCount + 1;
}
// Measured in scaled time, so the wait stretches at a low timeScale and stands still at 0. Because
// the frame is armed too, zero or negative seconds still wait one frame.
void ArmSeconds(RoutineState& s, double seconds) {
  ArmFrame(s);
  s.readyTime = s.world->time().time + seconds;
}
}  // namespace routine_detail

namespace {
void LogRoutineFailure(const RoutineState& s, std::exception_ptr error) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  // owner is a plain pointer that may dangle once the component is freed, so its life block is
  // asked before the name is read.
  std::string owner = s.ownerLife && s.ownerLife->alive && s.owner
                          ? " on '" + s.owner->gameObject().name() + "'"
                          : std::string();
  Log::Error("Routine" + owner + " ended by an exception: " + what);
}
}  // namespace

void ObjectAccess::EndRoutineState(RoutineState& s) {
  if (s.ended) return;
  // Set before the frame is destroyed: destructors of the routine's locals may try to stop it
  // again, and that call must return at once instead of destroying the frame twice.
  s.ended = true;
  auto root = std::exchange(s.root, {});
  s.leaf = {};
  s.until = nullptr;
  s.awaited.reset();
  // Destroying the outermost frame destroys the nested routines it is waiting on.
  if (root) root.destroy();
}

void ObjectAccess::StopRoutineState(RoutineState& s) {
  if (s.ended) return;
  if (s.running)
    s.stopRequested = true;  // its frame is executing: end it once the step suspends
  else
    EndRoutineState(s);
}

// Resumes the innermost routine, but judges completion on the outermost one. A stop requested
// during the step is carried out here, since a coroutine frame can be destroyed only while it is
// suspended.
void ObjectAccess::RunRoutineStep(RoutineState& s) {
  s.running = true;
  s.leaf.resume();
  s.running = false;
  if (s.root.done()) {
    if (auto error = s.root.promise().error) LogRoutineFailure(s, error);
    EndRoutineState(s);
  } else if (s.stopRequested) {
    EndRoutineState(s);
  }
}

// The first step runs before this returns, so a routine that doesn't wait has already ended when
// the caller gets its handle. An invalid routine, or an owner that is disabled, inactive or still
// being built, gives an empty handle and runs nothing.
RoutineHandle Component::StartRoutine(Routine routine) {
  if (!routine.valid() || !isActiveAndEnabled()) return {};
  auto s = std::make_shared<RoutineState>();
  s->root = routine.release();
  s->root.promise().state = s.get();
  s->leaf = s->root;
  s->owner = this;
  s->ownerLife = life_;
  s->world = object_->world_;
  // The owner's list is pruned at each start; the world's list is pruned in RoutinesPhase().
  std::erase_if(routines_, [](const auto& r) { return r->ended; });
  routines_.push_back(s);
  object_->world_->impl_->routines.push_back(s);
  // The first step may destroy this component, so nothing after it touches a member; the local s
  // keeps the state alive.
  ObjectAccess::RunRoutineStep(*s);
  return RoutineHandle(s);
}

void Component::StopRoutine(const RoutineHandle& handle) {
  auto s = handle.state().lock();
  if (s && s->owner == this) ObjectAccess::StopRoutineState(*s);
}

void Component::StopAllRoutines() {
  // Moved out first, because ending a routine runs the destructors of its locals, and those may
  // reach back into routines_ during the loop.
  auto list = std::move(routines_);
  routines_.clear();
  for (auto& s : list) ObjectAccess::StopRoutineState(*s);
}

// ---------------------------------------------------------------------------------------------
// Components

Component::~Component() {
  // The life block is shared and may outlive the component; this lets its other holders see that
  // the component is gone.
  life_->alive = false;
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && life_->alive && object_ && object_->activeInHierarchy_ && !object_->building_;
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // Done before the early return below, so the passes see the right flag even when no hook may
  // run.
  ObjectAccess::SetRunnable(*this, started_ && on && object_ && object_->activeInHierarchy_);
  if (!object_ || object_->building_ || destroyCalled_) return;
  if (on) {
    // enabledCalled_ keeps the hooks in pairs: OnDisable() needs an earlier OnEnable(), and a
    // second OnEnable() needs an OnDisable() between. A component without its Awake() is left to
    // Activate(), which calls that first.
    if (object_->activeInHierarchy_ && awoken_ && !enabledCalled_) {
      enabledCalled_ = true;
      OnEnable();
    }
  } else {
    StopAllRoutines();
    if (enabledCalled_) {
      enabledCalled_ = false;
      OnDisable();
    }
  }
}

std::string_view Component::TypeName() const {
  return Registry::NameOf(type_);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle walks

void ObjectAccess::Activate(GameObject* obj) {
  // Gathered before any hook runs, so components added by hooks are not in this walk;
  // AddComponent() runs their hooks itself. Each component gets Awake() and then OnEnable() before
  // the next one's Awake().
  std::vector<Ref<Component>> list;
  CollectComponents(obj, list, /*activeOnly=*/true);
  for (auto& ref : list) {
    Component* c = ref.Get();
    if (!c || c->destroyCalled_) continue;
    GameObject* o = c->object_;
    // An earlier hook in this walk may have switched the object off.
    if (!o->activeInHierarchy_ || o->building_) continue;
    if (!c->awoken_) {
      // Set before the call. If Awake() switches its own object off and on, the nested Activate()
      // then runs OnEnable() without a second Awake(), and enabledCalled_ stops this walk from
      // repeating it.
      c->awoken_ = true;
      c->Awake();
      if (!ref || !o->activeInHierarchy_) continue;
    }
    if (c->enabled_ && !c->enabledCalled_) {
      c->enabledCalled_ = true;
      c->OnEnable();
    }
  }
}

void ObjectAccess::Deactivate(GameObject* obj) {
  std::vector<Ref<Component>> list;
  // RefreshActive() has already marked the subtree inactive, so an activeOnly walk would find
  // nothing.
  CollectComponents(obj, list, /*activeOnly=*/false);
  for (auto& ref : list) {
    Component* c = ref.Get();
    if (!c) continue;
    c->StopAllRoutines();
    // An earlier hook may have switched the object back on; its component then stays enabled and
    // gets no OnDisable().
    if (c->enabledCalled_ && !(c->object_->activeInHierarchy_)) {
      c->enabledCalled_ = false;
      c->OnDisable();
    }
  }
}

// Leaves holes instead of erasing, so the index of a pass in progress and the slots of other
// components stay valid. Needs object_, so it must run before the component is freed.
void ObjectAccess::Unregister(Component* c) {
  ++c->object_->world_->hierarchyVersion_;
  World::Impl& m = *c->object_->world_->impl_;
  if (c->slot_ != kNoSlot) {
    m.comps[c->slot_] = nullptr;
    m.run[c->slot_] = 0;
    ++m.compHoles;
    c->slot_ = kNoSlot;
  }
  if (c->startSlot_ != kNoSlot) {
    m.pendingStart[c->startSlot_] = nullptr;
    ++m.startHoles;
    c->startSlot_ = kNoSlot;
  }
}

// Frees o and what is left below it. Components already handled by DestroyImmediate() carry
// destroyCalled_ and get no second round of hooks. Each recursive call takes the child out of
// children_, which is what ends that loop.
void ObjectAccess::FreeTree(GameObject* o) {
  // Components first: hooks that add components while this runs are ended too.
  while (!o->components_.empty()) {
    Component* c = o->components_.front().get();
    if (!c->destroyCalled_) {
      c->destroyCalled_ = true;
      auto ref = c->ref();
      c->StopAllRoutines();
      if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        c->OnDisable();
      }
      if (ref && c->awoken_) c->OnDestroy();
      if (!ref) continue;
    }
    // Stopped once more, because OnDisable() or OnDestroy() may have started a routine.
    c->StopAllRoutines();
    c->life_->alive = false;
    Unregister(c);
    auto it = std::find_if(o->components_.begin(), o->components_.end(),
                           [c](const auto& p) { return p.get() == c; });
    if (it != o->components_.end()) o->components_.erase(it);
  }
  while (!o->children_.empty()) FreeTree(o->children_.front());
  // Without this, TakeTransformChanges() would hand out a freed pointer.
  if (o->changeListed_) std::erase(o->world_->impl_->transformChanges, o);
  auto& siblings = o->parent_ ? o->parent_->children_ : o->world_->roots_;
  std::erase(siblings, o);
  ++o->world_->hierarchyVersion_;
  o->life_->alive = false;
  delete o;
}

// ---------------------------------------------------------------------------------------------
// Objects

GameObject* ObjectAccess::NewObject(World& world, std::string name, GameObject* parent,
                                    bool building) {
  auto* o = new GameObject();
  ++world.hierarchyVersion_;
  o->world_ = &world;
  o->name_ = std::move(name);
  // Inherited, so an object created under a half-built parent also holds its hooks back until
  // FinishBuild().
  o->building_ = building || (parent && parent->building_);
  o->destroying_ = parent && parent->destroying_;  // made by a hook of a dying parent
  if (parent) {
    o->parent_ = parent;
    o->activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(o);
  } else {
    world.roots_.push_back(o);
  }
  return o;
}

// The member and its copy in run must change together, or ForRunnable() would skip a component
// that is due for its call.
void ObjectAccess::SetRunnable(Component& c, bool on) {
  c.runnable_ = on;
  if (c.slot_ != kNoSlot) c.object_->world_->impl_->run[c.slot_] = on;
}

// Settles the flags of the whole subtree without running a hook, so the first hook called
// afterwards sees a consistent tree. An object whose own activeSelf_ is off stays inactive
// whatever its parent does.
void ObjectAccess::RefreshActive(GameObject* o, bool parentActive) {
  ++o->world_->hierarchyVersion_;
  o->activeInHierarchy_ = o->activeSelf_ && parentActive;
  for (const auto& c : o->components_)
    SetRunnable(*c, c->started_ && c->enabled_ && o->activeInHierarchy_);
  for (GameObject* c : o->children_) RefreshActive(c, o->activeInHierarchy_);
}

void ObjectAccess::SetActiveSelf(GameObject& obj, bool on) {
  obj.activeSelf_ = on;
  bool parentActive = obj.parent_ ? obj.parent_->activeInHierarchy_ : true;
  RefreshActive(&obj, parentActive);
}

void ObjectAccess::FinishBuild(GameObject* root) {
  auto clear = [](auto& self, GameObject* o) -> void {
    o->building_ = false;
    for (GameObject* c : o->children_) self(self, c);
  };
  // The whole subtree is cleared before the first Awake(), so a hook that changes another part of
  // it finds that part live, not still under construction.
  clear(clear, root);
  if (root->activeInHierarchy_) Activate(root);
}

GameObject* GameObject::Create(std::string name, GameObject* parent) {
  World& w = parent ? *parent->world_ : World::Current();
  return ObjectAccess::NewObject(w, std::move(name), parent, false);
}

// The object stays in the tree and keeps running until the next DestructionPhase().
// pendingDestroy_ makes repeated requests harmless.
void GameObject::Destroy(GameObject* obj) {
  if (!obj || obj->destroyed() || obj->pendingDestroy_) return;
  obj->pendingDestroy_ = true;
  obj->world_->impl_->destroyQueue.push_back({obj->ref(), {}});
}

void GameObject::Destroy(Component* comp) {
  if (!comp || comp->destroyed() || comp->pendingDestroy_ || !comp->object_) return;
  comp->pendingDestroy_ = true;
  comp->object_->world_->impl_->destroyQueue.push_back({{}, comp->ref()});
}

void GameObject::DestroyImmediate(GameObject* obj) {
  if (!obj || obj->destroyed() || obj->destroying_) return;
  // Hooks below may destroy an ancestor (which frees this object) or move objects out of the
  // subtree; everything is therefore reached through handles, and every object that was in the
  // subtree when destruction began goes, wherever it has been moved to.
  std::vector<Ref<GameObject>> doomed;
  auto mark = [&doomed](auto& self, GameObject* o) -> void {
    // From here on a nested DestroyImmediate() on these objects does nothing, and SetActive() or
    // SetParent() changes their flags without running hooks.
    o->destroying_ = true;
    doomed.push_back(o->ref());
    for (GameObject* c : o->children_) self(self, c);
  };
  mark(mark, obj);
  std::vector<Ref<Component>> list;
  CollectComponents(obj, list, /*activeOnly=*/false);
  // Every OnDisable of the subtree, then every OnDestroy, then the memory.
  for (auto& ref : list) {
    Component* c = ref.Get();
    if (!c || c->destroyCalled_) continue;
    c->StopAllRoutines();
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      c->OnDisable();
    }
  }
  for (auto& ref : list) {
    Component* c = ref.Get();
    if (!c || c->destroyCalled_) continue;
    // Keeps FreeTree() from running the closing hooks again. A component that never had Awake()
    // gets no OnDestroy() either.
    c->destroyCalled_ = true;
    if (c->awoken_) c->OnDestroy();
  }
  // Parents come first, so freeing the first object normally takes the rest along and their
  // handles read null. What remains are objects that hooks moved elsewhere.
  for (auto& ref : doomed)
    if (GameObject* o = ref.Get()) ObjectAccess::FreeTree(o);
}

void GameObject::DestroyImmediate(Component* comp) {
  if (!comp || comp->destroyed() || comp->destroyCalled_ || !comp->object_) return;
  comp->destroyCalled_ = true;
  auto ref = comp->ref();
  comp->StopAllRoutines();
  if (comp->enabledCalled_) {
    comp->enabledCalled_ = false;
    comp->OnDisable();
  }
  if (ref && comp->awoken_) comp->OnDestroy();
  // A hook may have destroyed the whole object and freed comp with it.
  if (!ref) return;
  comp->StopAllRoutines();
  comp->life_->alive = false;
  ObjectAccess::Unregister(comp);
  GameObject* o = comp->object_;
  auto it = std::find_if(o->components_.begin(), o->components_.end(),
                         [comp](const auto& p) { return p.get() == comp; });
  // Erasing the owning pointer frees comp, so nothing may use it afterwards.
  if (it != o->components_.end()) o->components_.erase(it);
}

void GameObject::DontDestroyOnLoad(GameObject* obj) {
  // SceneLoadPhase() looks at roots, so the flag goes there and spares the whole tree. An object
  // later moved under another root does not take it along.
  if (obj) obj->root()->survivesLoad_ = true;
}

void GameObject::SetActive(bool on) {
  if (activeSelf_ == on) return;
  bool was = activeInHierarchy_;
  ObjectAccess::SetActiveSelf(*this, on);
  // Switching on a child whose parent is off changes activeSelf_ but not the effective state, so
  // no hook is due.
  if (building_ || destroying_ || was == activeInHierarchy_) return;
  if (activeInHierarchy_)
    ObjectAccess::Activate(this);
  else
    ObjectAccess::Deactivate(this);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> comp) {
  if (!comp || destroyed()) return nullptr;
  Component* c = comp.get();
  c->object_ = this;
  // typeid of the dereferenced pointer gives the concrete class, which TypeName() looks up later.
  c->type_ = typeid(*c);
  components_.push_back(std::move(comp));
  ++world_->hierarchyVersion_;
  World::Impl& m = *world_->impl_;
  // comps and run must be pushed together so that one index serves both.
  c->slot_ = m.comps.size();
  m.comps.push_back(c);
  m.run.push_back(c->runnable_);
  c->startSlot_ = m.pendingStart.size();
  m.pendingStart.push_back(c);
  // On a dying object the component only goes down with it: no Awake, OnEnable or OnDestroy.
  if (building_ || destroying_ || !activeInHierarchy_) return c;
  // Awake() or OnEnable() may destroy the new component; the caller then gets null, not a dangling
  // pointer.
  auto ref = c->ref();
  c->awoken_ = true;
  c->Awake();
  if (!ref) return nullptr;
  if (c->enabled_ && !c->enabledCalled_ && activeInHierarchy_) {
    c->enabledCalled_ = true;
    c->OnEnable();
  }
  return ref.Get();
}

// --- hierarchy

int GameObject::SiblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : world_->roots_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : int(it - list.begin());
}

void GameObject::SetSiblingIndex(int index) {
  auto& list = parent_ ? parent_->children_ : world_->roots_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  ++world_->hierarchyVersion_;
  // Clamped after the removal, so the index counts the other siblings: in {A, B, C}, moving A to 2
  // gives {B, C, A}, and so does 99.
  index = std::clamp(index, 0, int(list.size()));
  list.insert(list.begin() + index, this);
}

void GameObject::SetParent(GameObject* newParent, bool keepWorldPosition) {
  if (newParent == parent_) return;
  // A cycle would make each upward walk, such as root() or position(), run forever.
  for (GameObject* p = newParent; p; p = p->parent_) {
    if (p == this) {
      Log::Error("SetParent: '" + name_ + "' cannot be put under itself or its own child");
      return;
    }
  }
  // Read while the old ancestors still apply. The position can be kept, but rotation and scale
  // take on the new parent's.
  Vec3 world = position();
  bool was = activeInHierarchy_;
  std::erase(parent_ ? parent_->children_ : world_->roots_, this);
  // The watched objects of this subtree now sit below the new ancestors instead.
  for (GameObject* g = parent_; g && watchBelow_; g = g->parent_) g->watchBelow_ -= watchBelow_;
  // With two watches in this subtree, the old ancestors lose 2 and the new ones gain 2; an
  // ancestor common to both ends where it began.
  for (GameObject* g = newParent; g && watchBelow_; g = g->parent_) g->watchBelow_ += watchBelow_;
  parent_ = newParent;
  (parent_ ? parent_->children_ : world_->roots_).push_back(this);
  ObjectAccess::RefreshActive(this, parent_ ? parent_->activeInHierarchy_ : true);
  // A fresh stamp keeps transformVersion() rising: an object at 4 moved from a parent at 9 to one
  // at 3 would otherwise drop from 9 to 4.
  MarkTransformDirty();
  if (keepWorldPosition) SetPosition(world);
  if (building_ || destroying_ || was == activeInHierarchy_) return;
  if (activeInHierarchy_)
    ObjectAccess::Activate(this);
  else
    ObjectAccess::Deactivate(this);
}

GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* cur = this;
  PathSegments segments(path);
  std::optional<std::string_view> segment;
  while (cur && (segment = segments.Next())) {
    const std::string_view seg = *segment;
    // These segments stay where they are, so "A/./B" finds the same object as "A/B".
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // Null above a root, which ends the search: one root cannot be reached from another this
      // way.
      cur = cur->parent_;
      continue;
    }
    const GameObject* next = nullptr;
    // When names repeat, the first child in sibling order wins.
    for (GameObject* c : cur->children_)
      if (c->name_ == seg) {
        next = c;
        break;
      }
    cur = next;
  }
  return const_cast<GameObject*>(cur);
}

GameObject* GameObject::root() {
  GameObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

// --- transform

namespace {
bool IsZero(Vec3 v) {
  return v.x == 0 && v.y == 0 && v.z == 0;
}
// A zero scale flattens its axis and the coordinate is lost, so the answer is 0 instead of an
// infinity or NaN.
float SafeDiv(float a, float b) {
  return b == 0 ? 0 : a / b;
}
}  // namespace

// Stamps this object alone; descendants notice through transformVersion(). changeListed_ keeps the
// object in the list at most once between two calls of TakeTransformChanges().
void GameObject::MarkTransformDirty() {
  version_ = ++g_transformClock;
  if (watchBelow_ > 0 && !changeListed_) {
    changeListed_ = true;
    world_->impl_->transformChanges.push_back(this);
  }
}

// Watches are counted, so each needs its own UnwatchTransform(). The ancestors are counted up too,
// because moving one of them moves this object.
void GameObject::WatchTransform() {
  ++watch_;
  for (GameObject* g = this; g; g = g->parent_) ++g->watchBelow_;
}

void GameObject::UnwatchTransform() {
  if (watch_ == 0) return;
  --watch_;
  for (GameObject* g = this; g; g = g->parent_) --g->watchBelow_;
}

void GameObject::SetLocalPosition(Vec3 p) {
  localPosition_ = p;
  MarkTransformDirty();
}
void GameObject::SetLocalScale(Vec3 s) {
  localScale_ = s;
  MarkTransformDirty();
}
void GameObject::SetLocalEulerAngles(Vec3 e) {
  localEuler_ = e;
  MarkTransformDirty();
}

// Scales, rotates and translates, then does the same in each parent. With scale 2, no rotation and
// position (10, 0, 0), the point (1, 0, 0) becomes (12, 0, 0).
Vec3 GameObject::TransformPoint(Vec3 p) const {
  Vec3 local = localScale_.Scale(p);
  if (!IsZero(localEuler_)) local = Mat3::FromEuler(localEuler_) * local;
  local += localPosition_;
  return parent_ ? parent_->TransformPoint(local) : local;
}

// Undoes TransformPoint() in reverse, outermost parent first. A rotation matrix's transpose is its
// inverse. With the same numbers, (12, 0, 0) less 10 is 2, and divided by 2 gives 1 again.
Vec3 GameObject::InverseTransformPoint(Vec3 world) const {
  Vec3 inParent = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vec3 d = inParent - localPosition_;
  if (!IsZero(localEuler_)) d = Mat3::FromEuler(localEuler_).Transposed() * d;
  return {SafeDiv(d.x, localScale_.x), SafeDiv(d.y, localScale_.y), SafeDiv(d.z, localScale_.z)};
}

Vec3 GameObject::position() const {
  return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void GameObject::SetPosition(Vec3 world) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(world) : world);
}

// Multiplies the scales axis by axis and ignores rotation, so a rotated object under an unevenly
// scaled parent gets an approximation.
Vec3 GameObject::lossyScale() const {
  return parent_ ? parent_->lossyScale().Scale(localScale_) : localScale_;
}

Mat3 GameObject::worldRotation() const {
  Mat3 r = IsZero(localEuler_) ? Mat3{} : Mat3::FromEuler(localEuler_);
  // The parent's rotation stands on the left because the local one acts on a point first.
  return parent_ ? parent_->worldRotation() * r : r;
}

// The newest stamp on the way to the root: with this object at 5 and its parent moved at 8, the
// result is 8.
uint64_t GameObject::transformVersion() const {
  uint64_t v = version_;
  for (const GameObject* p = parent_; p; p = p->parent_) v = std::max(v, p->version_);
  return v;
}

// ---------------------------------------------------------------------------------------------
// World

World::World(Services* services) : impl_(std::make_unique<Impl>()), services_(services) {
  // Services passed in stay the caller's and must outlive this world, since hooks run by the
  // destructor may still use them.
  if (!services_) {
    impl_->ownedServices = std::make_unique<Services>();
    services_ = impl_->ownedServices.get();
  }
  impl_->previous = g_current;
  g_current = this;
}

World::~World() {
  World* before = g_current;
  g_current = this;  // hooks run below may look the world up
  impl_->pendingScene.clear();
  while (!roots_.empty()) {
    GameObject* first = roots_.front();
    GameObject::DestroyImmediate(first);
    // An unchanged front means the call returned without freeing it, and the loop would otherwise
    // never end.
    if (!roots_.empty() && roots_.front() == first) break;  // torn down from its own hook
  }
  for (auto& s : impl_->routines) ObjectAccess::EndRoutineState(*s);
  impl_->routines.clear();
  // Extensions go after the objects and routines that may use them, the newest first, so one can
  // still rely on another created before it.
  for (auto it = impl_->extensions.rbegin(); it != impl_->extensions.rend(); ++it)
    it->destroy(it->object);
  impl_->extensions.clear();
  g_current = before == this ? impl_->previous : before;
}

World& World::Current() {
  if (!g_current) {
    Log::Error("No world exists: create an engine::World before any object");
    std::abort();
  }
  return *g_current;
}

bool World::HasCurrent() {
  return g_current != nullptr;
}

void World::SetFixedStep(float dt) {
  impl_->fixedStep = dt > 0 ? dt : 0;
}
float World::fixedStep() const {
  return impl_->fixedStep;
}

Resources& World::resources() {
  if (services_->resources) return *services_->resources;
  if (!impl_->defaultResources)
    impl_->defaultResources = std::make_unique<Resources>(ENDLESS_RESOURCES_DIR);
  return *impl_->defaultResources;
}

void* World::ExtensionSlot(std::type_index type, void* (*create)(), void (*destroy)(void*)) {
  for (auto& e : impl_->extensions)
    if (e.type == type) return e.object;
  // If create() asks for another extension, that one is stored first and so is destroyed later
  // than this one.
  impl_->extensions.push_back({type, create(), destroy});
  return impl_->extensions.back().object;
}

// FreeTree() no longer removes an object from the list once it is taken, so use the pointers
// before anything can be destroyed.
void World::TakeTransformChanges(std::vector<GameObject*>& out) {
  out.clear();
  out.swap(impl_->transformChanges);
  for (GameObject* o : out) o->changeListed_ = false;
}

int World::AddPhaseHandler(Phase phase, std::function<void()> handler) {
  int id = impl_->nextId++;
  impl_->handlers.push_back(
      std::make_shared<Impl::Handler>(Impl::Handler{id, phase, std::move(handler)}));
  return id;
}

void World::RemovePhaseHandler(int id) {
  for (auto& h : impl_->handlers)
    if (h->id == id) h->removed = true;
}

int World::OnSceneLoaded(std::function<void(const std::string&)> listener) {
  int id = impl_->nextId++;
  impl_->sceneListeners.push_back(
      std::make_shared<Impl::SceneListener>(Impl::SceneListener{id, std::move(listener)}));
  return id;
}

void World::RemoveSceneLoaded(int id) {
  for (auto& l : impl_->sceneListeners)
    if (l->id == id) l->removed = true;
}

GameObject* World::FindObject(std::string_view name) const {
  size_t slash = name.find('/');
  std::string_view first = name.substr(0, slash);
  for (GameObject* r : roots_) {
    if (r->name() != first) continue;
    if (slash == std::string_view::npos) return r;
    // Several roots may share a name: with two called A, "A/B" goes on to the second when the
    // first has no child B.
    if (GameObject* found = r->Find(name.substr(slash + 1))) return found;
  }
  return nullptr;
}

bool World::LoadScene(std::string_view name) {
  std::string path = "Scenes/" + std::string(name);
  auto doc = resources().LoadTemplate(path);
  if (!doc) {
    Log::Error("Scene '" + std::string(name) + "' is missing or unreadable");
    return false;
  }
  if (!doc->is_object() || !doc->contains("objects") || !(*doc)["objects"].is_array()) {
    Log::Error("Scene '" + std::string(name) + "' has no \"objects\" list");
    return false;
  }
  // Just noted here and loaded at the end of a frame; a later call before then replaces the name.
  impl_->pendingScene = std::string(name);
  return true;
}

namespace {
struct CurrentWorldScope {
  World* before;
  explicit CurrentWorldScope(World* w) : before(g_current) { g_current = w; }
  ~CurrentWorldScope() { g_current = before; }
};
}  // namespace

// The order carries meaning. Input and finished answers arrive before Update() reads them, and
// Start() precedes a first Update(). Rendering comes before destruction, so a queued object is
// still drawn once. A new scene is built after the old requests are served, and Compact() runs
// when no pass holds an index.
void World::Step(float dt) {
  CurrentWorldScope scope(this);
  AdvanceClock(dt);
  InputPhase();        // 1
  FirstFramePhase();   // 2
  UpdatePhase();       // 3
  ContactsPhase();     // 4
  RoutinesPhase();     // 5
  LateUpdatePhase();   // 6
  RenderPhase();       // 7
  DestructionPhase();  // 8
  SceneLoadPhase();    // 9
  impl_->Compact();
}

void World::AdvanceClock(float dt) {
  if (impl_->fixedStep > 0) dt = impl_->fixedStep;
  // Written this way round to catch NaN as well, which dt < 0 would let through.
  if (!(dt >= 0)) dt = 0;
  // A negative scale counts as 0, so game time stands still but never runs backwards. A dt of 0.02
  // at scale 0.5 gives a deltaTime of 0.01.
  float scale = time_.timeScale > 0 ? time_.timeScale : 0;
  ++time_.frameCount;
  time_.unscaledDeltaTime = dt;
  time_.deltaTime = dt * scale;
  time_.time += double(time_.deltaTime);
  time_.unscaledTime += double(dt);
}

void World::RunHandlers(Phase phase) {
  Impl& m = *impl_;
  // Handlers added while these run wait for the next frame; removed ones are skipped.
  size_t n = m.handlers.size();
  for (size_t i = 0; i < n; ++i) {
    std::shared_ptr<Impl::Handler> h = m.handlers[i];
    if (!h->removed && h->phase == phase && h->fn) h->fn();
  }
}

void World::InputPhase() {
  if (services_->input) services_->input->NewFrame();
  if (services_->http) services_->http->Poll();
  if (services_->jobs) services_->jobs->Poll();
  RunHandlers(Phase::Input);
}

// Start() of components created before this phase began.
void World::FirstFramePhase() {
  Impl& m = *impl_;
  size_t n = m.pendingStart.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = m.pendingStart[i];
    // A component that cannot run yet keeps its entry and is tried again next frame.
    if (!c || !c->isActiveAndEnabled()) continue;
    // The bookkeeping is finished before Start(), which may destroy c. Being runnable from here,
    // the component gets its first Update() in the same frame.
    m.pendingStart[i] = nullptr;
    ++m.startHoles;
    c->startSlot_ = kNoSlot;
    c->started_ = true;
    ObjectAccess::SetRunnable(*c, true);
    c->Start();
  }
}

// Components added during the pass sit past the end it started with and wait for the next
// frame.
void World::UpdatePhase() {
  impl_->ForRunnable(impl_->comps.size(), [](Component* c) { c->Update(); });
}

void World::ContactsPhase() {
  RunHandlers(Phase::Contacts);
}

void World::RoutinesPhase() {
  Impl& m = *impl_;
  size_t n = m.routines.size();
  uint64_t frame = time_.frameCount;
  double now = time_.time;
  for (size_t i = 0; i < n; ++i) {
    // Refers to the state, not the vector's element: a step may start routines and reallocate the
    // list, while ended states stay in it until the loop is over.
    RoutineState& s = *m.routines[i];
    if (s.ended || s.running || frame < s.readyFrame) continue;
    bool ready = true;
    // A wait check may disable or destroy the owner or stop this very routine. Marked as
    // running, the routine is only flagged by those and ends once the check is over, so
    // neither the check's own state nor the frame goes away under it.
    s.running = true;
    try {
      switch (s.wait) {
        case RoutineState::Wait::Frame:
          break;
        case RoutineState::Wait::Seconds:
          ready = now >= s.readyTime;
          break;
        case RoutineState::Wait::Until:
          ready = !s.until || s.until();
          break;
        case RoutineState::Wait::Done:
          ready = !s.awaited || s.awaitedDone(s.awaited.get());
          break;
      }
    } catch (...) {
      // A wait check that throws ends its own routine; the others still get their turn.
      s.running = false;
      LogRoutineFailure(s, std::current_exception());
      ObjectAccess::EndRoutineState(s);
      continue;
    }
    s.running = false;
    if (s.stopRequested) {
      ObjectAccess::EndRoutineState(s);
      continue;
    }
    if (ready) ObjectAccess::RunRoutineStep(s);
  }
  std::erase_if(m.routines, [](const auto& r) { return r->ended; });
}

void World::LateUpdatePhase() {
  impl_->ForRunnable(impl_->comps.size(), [](Component* c) { c->LateUpdate(); });
}

void World::RenderPhase() {
  if (services_->renderer) services_->renderer->Render(*this);
  RunHandlers(Phase::Render);
}

// Requests made by OnDestroy hooks are served in the same frame, a bounded number of rounds.
void World::DestructionPhase() {
  Impl& m = *impl_;
  // Requests left after 16 rounds stay queued for the next frame, so hooks that keep asking for
  // more cannot hang this one.
  for (int round = 0; round < 16 && !m.destroyQueue.empty(); ++round) {
    // Moved out because hooks append to destroyQueue while this batch is walked.
    auto queue = std::move(m.destroyQueue);
    m.destroyQueue.clear();
    for (auto& r : queue) {
      if (GameObject* o = r.obj.Get()) GameObject::DestroyImmediate(o);
      if (Component* c = r.comp.Get()) GameObject::DestroyImmediate(c);
    }
  }
}

void World::SceneLoadPhase() {
  Impl& m = *impl_;
  if (m.pendingScene.empty()) return;
  // Taken and cleared first, so a LoadScene() from a hook below is kept for the next frame.
  std::string name = std::move(m.pendingScene);
  m.pendingScene.clear();
  // Listed before any hook runs; a root that a dying object creates is not in the list and stays
  // into the new scene.
  std::vector<Ref<GameObject>> old;
  for (GameObject* r : roots_)
    if (!r->survivesLoad_) old.push_back(r->ref());
  for (auto& r : old)
    if (GameObject* o = r.Get()) GameObject::DestroyImmediate(o);
  // Set before the build, so hooks of the new objects already see the new name.
  sceneName_ = name;
  ObjectAccess::BuildScene(*this, "Scenes/" + name);
  size_t n = m.sceneListeners.size();
  for (size_t i = 0; i < n; ++i) {
    std::shared_ptr<Impl::SceneListener> l = m.sceneListeners[i];
    if (!l->removed && l->fn) l->fn(sceneName_);
  }
}

}  // namespace engine
