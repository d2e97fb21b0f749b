#pragma once
// Scene objects, components and the frame loop.
//
// ONE FRAME (World::Step), in this order:
//   1. input            the input service is polled; the pointer router delivers UI events
//   2. first-frame      Start() of every enabled component that has not had it yet
//   3. per-frame        Update() of every enabled component of an active object
//   4. contacts         trigger contacts found by moves during this frame are delivered
//   5. routines         every suspended routine whose wait is over resumes once
//   6. after-update     LateUpdate() of every enabled component of an active object
//   7. render           the renderer draws (nothing headless)
//   8. destruction      objects and components passed to Destroy() this frame go away
//   9. scene load       a pending LoadScene: every object not marked to survive is destroyed,
//                       the new scene's objects are created (their Awake/OnEnable run), then the
//                       scene-loaded listeners fire, before any of the new objects' Start().
//
// LIFECYCLE of a component:
//   Awake()     once, when its object is first active in the hierarchy (at once when added to
//               an active object, else at the first activation).
//   OnEnable()  after Awake, and each time it becomes enabled and active again.
//   Start()     once, in the first-frame phase of the first frame in which it is enabled.
//   Update()    every frame while enabled and active; a component added during a pass is not
//               updated in that pass.
//   LateUpdate() likewise, in the after-update phase.
//   OnDisable() when disabled, when its object or an ancestor is deactivated, and before
//               destruction if it was enabled.
//   OnDestroy() once, when destroyed (only if Awake ran).
//   OnTriggerEnter(other) once per beginning overlap (see engine/physics/Physics.h).
//
// Routines started on a component stop silently when it is disabled or destroyed or its
// object is deactivated (see engine/Routine.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Routine.h"

namespace engine {

class GameObject;
class Component;
class World;
class Collider;
class FieldReader;
class Resources;
struct ComponentSource;
struct ObjectAccess;

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  GameObject& gameObject() const { return *object_; }
  // Own enabled flag; the component runs when enabled and its object is active in hierarchy.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;
  bool destroyed() const { return !life_->alive; }
  // Passed to Destroy() this frame; still alive until the frame's destruction step.
  bool pendingDestroy() const { return pendingDestroy_; }

  // Lookups on the component's own object (shorthands for gameObject().GetComponent...).
  template <class T>
  T* GetComponent() const;

  // Stepwise routines owned by this component. Starting one on a component that is not active
  // and enabled starts nothing and returns an empty handle. The first step runs inside this call.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

  // Hooks; see the lifecycle at the top of this file.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(Collider& /*other*/) {}

  // Reads the serialised fields of a template (engine/Template.h). References to other objects
  // resolve after the whole template exists.
  virtual void Read(FieldReader& /*fields*/) {}

  // Copy hook for GameObject::Instantiate(const GameObject&): return a new component carrying
  // this one's state. The default (nullptr) copies a component made from a template by reading
  // its template fields again, and a registered type added in code as a default instance; other
  // components are skipped with a warning. The copy's enabled flag is taken from the original.
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }

  // Type name as registered (engine/Template.h); empty for unregistered types.
  std::string_view TypeName() const;

  template <class T = Component>
  Ref<T> ref() {
    return Ref<T>(static_cast<T*>(this), life_);
  }
  const std::shared_ptr<Life>& LifeBlock() const { return life_; }

 private:
  friend class GameObject;
  friend class World;
  friend struct ObjectAccess;
  GameObject* object_ = nullptr;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable delivered and OnDisable not yet
  bool pendingDestroy_ = false;
  bool destroyCalled_ = false;
  bool runnable_ = false;        // started, enabled and active in hierarchy: the passes call it
  size_t slot_ = SIZE_MAX;       // index in the world's update list
  size_t startSlot_ = SIZE_MAX;  // index in the world's waiting-for-Start list
  std::type_index type_ = typeid(Component);
  std::vector<std::shared_ptr<struct RoutineState>> routines_;
  std::shared_ptr<const ComponentSource> source_;  // template fields it was read from
};

class GameObject {
 public:
  // Creates an active object in the current world, under `parent` (nullptr: a root object).
  // The world owns every object it creates (Create, Instantiate): the pointer is borrowed. It
  // stays valid until the object is destroyed (Destroy at the end of that frame, DestroyImmediate
  // at once, with its parent, by a scene load unless it survives, or with the world); never
  // delete it. Keep a Ref (ref()) to learn safely whether it is still there.
  static GameObject* Create(std::string name, GameObject* parent = nullptr);
  // Copies a template (engine/Template.h) under `parent`; nullptr when the template is missing.
  static GameObject* Instantiate(std::string_view templatePath, GameObject* parent = nullptr);
  // Copies a live object and its subtree (components copied through their fields).
  static GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr);
  // Destroys at the end of the frame; until then the object is still found by lookups.
  static void Destroy(GameObject* obj);
  static void Destroy(Component* comp);
  // Destroys at once (hooks run now).
  static void DestroyImmediate(GameObject* obj);
  static void DestroyImmediate(Component* comp);
  // Marks a root object (a child: its root) to survive scene loads.
  static void DontDestroyOnLoad(GameObject* obj);

  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool on);
  bool destroyed() const { return !life_->alive; }
  bool pendingDestroy() const { return pendingDestroy_; }

  // Hierarchy. Children keep their order; SetParent appends at the end.
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  // keepWorldPosition true: the world position stays and the local one is recomputed.
  void SetParent(GameObject* newParent, bool keepWorldPosition = true);
  // Direct child by name, or by a slash path of names ("BuyBtn/PriceText"); nullptr if absent.
  GameObject* Find(std::string_view path) const;
  GameObject* root();

  // Transform: local values relative to the parent. Euler angles in degrees (Mat3::FromEuler).
  Vec3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vec3 p);
  Vec3 localScale() const { return localScale_; }
  void SetLocalScale(Vec3 s);
  Vec3 localEulerAngles() const { return localEuler_; }
  void SetLocalEulerAngles(Vec3 e);
  Vec3 position() const;  // world position through the parents
  void SetPosition(Vec3 world);
  Vec3 lossyScale() const;
  Mat3 worldRotation() const;
  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  // Incremented on every change of this object's or an ancestor's transform (for caches).
  uint64_t transformVersion() const;

  // Change tracking for engine modules that cache world shapes (the physics module watches the
  // objects that carry its colliders), so they need not poll every object. While an object is
  // watched, a transform change of it or of any ancestor puts the changed object on its world's
  // list (World::TakeTransformChanges); the reader walks down from there. Calls nest: every
  // WatchTransform() needs one UnwatchTransform().
  void WatchTransform();
  void UnwatchTransform();
  bool transformWatched() const { return watch_ > 0; }
  // This object or one below it is watched.
  bool watchedInSubtree() const { return watchBelow_ > 0; }

  // Components.
  template <class T, class... Args>
  T* AddComponent(Args&&... args);
  Component* AddComponent(std::unique_ptr<Component> comp);
  template <class T>
  T* GetComponent() const;
  template <class T>
  std::vector<T*> GetComponents() const;
  // Self first, then children depth-first in hierarchy order.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  // Self first, then each ancestor.
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  Ref<GameObject> ref() { return Ref<GameObject>(this, life_); }
  const std::shared_ptr<Life>& LifeBlock() const { return life_; }
  World& world() const { return *world_; }

 private:
  friend class World;
  friend class Component;
  friend struct ObjectAccess;
  GameObject() = default;
  void MarkTransformDirty();

  World* world_ = nullptr;
  std::string name_;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;  // cached: self and every ancestor active
  bool building_ = false;          // being built from a template: no hooks yet
  bool destroying_ = false;
  bool pendingDestroy_ = false;
  bool survivesLoad_ = false;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPosition_{};
  Vec3 localScale_{1, 1, 1};
  Vec3 localEuler_{};
  mutable uint64_t version_ = 1;
  int watch_ = 0;              // WatchTransform() calls not yet undone
  int watchBelow_ = 0;         // watch_ summed over this object and everything below it
  bool changeListed_ = false;  // on the world's list of transform changes
};

// Services the world hands out (engine/Services.h declares them).
struct Services;

// Time of the current frame.
struct Time {
  float deltaTime = 0;          // scaled frame time
  float unscaledDeltaTime = 0;  // real frame time (the fixed step in fixed-step mode)
  double time = 0;              // scaled game time since start
  double unscaledTime = 0;
  float timeScale = 1;
  int targetFrameRate = -1;  // -1: as fast as possible
  uint64_t frameCount = 0;
};

// The process-wide scene world. Exactly one is current at a time (tests make their own, RAII).
class World {
 public:
  // `services` must outlive the world. Without one the world owns an empty set (no input, HTTP,
  // audio or storage; resources from ENDLESS_RESOURCES_DIR): the platform's headless set lives
  // above the core, so callers who want it pass Services::Headless() themselves.
  explicit World(Services* services = nullptr);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  static World& Current();
  static bool HasCurrent();

  // Runs one frame (see the top of this file). dt is the real frame time; in fixed-step mode it
  // is ignored and the fixed step is used.
  void Step(float dt);
  void SetFixedStep(float dt);  // 0 turns fixed-step mode off
  float fixedStep() const;

  Time& time() { return time_; }
  Services& services() { return *services_; }
  // services().resources, or a set rooted at ENDLESS_RESOURCES_DIR when that is null.
  Resources& resources();

  // Scenes: resources "<name>" in the scenes folder; the load happens at the end of the frame.
  // LoadScene returns false at once when the scene resource does not exist.
  bool LoadScene(std::string_view name);
  const std::string& sceneName() const { return sceneName_; }
  // Fires after a scene load created the new scene's objects, before their Start().
  int OnSceneLoaded(std::function<void(const std::string&)> listener);
  void RemoveSceneLoaded(int id);

  // Lookups across the world, in creation order of the roots, depth-first.
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
  GameObject* FindObject(std::string_view name) const;  // a root by name, or a path below one
  const std::vector<GameObject*>& roots() const { return roots_; }
  // Changes whenever an object or component is created, destroyed, reparented, reordered or
  // (de)activated: a cache of world lookups is valid while it stays the same.
  uint64_t hierarchyVersion() const { return hierarchyVersion_; }

  // Engine modules above the core (physics, UI, renderer) hook into the frame here. Handlers of
  // one phase run in the order they were added. Input handlers run after the input service's
  // NewFrame() and the HTTP poll.
  enum class Phase { Input, Contacts, Render };
  int AddPhaseHandler(Phase phase, std::function<void()> handler);
  void RemovePhaseHandler(int id);

  // Moves the objects listed by transform changes since the last call into `out` (replacing its
  // contents), each once: watched objects that changed and objects above watched ones that
  // changed (GameObject::WatchTransform). One reader per world: the physics module.
  void TakeTransformChanges(std::vector<GameObject*>& out);

  // Per-world state of a module, created on first use and destroyed with the world (after every
  // object). T must be default-constructible.
  template <class T>
  T& Extension();

 private:
  friend class GameObject;
  friend class Component;
  friend struct ObjectAccess;
  void* ExtensionSlot(std::type_index type, void* (*create)(), void (*destroy)(void*));
  // The frame of Step(), one method per phase in the order at the top of this file.
  void AdvanceClock(float dt);
  void InputPhase();
  void FirstFramePhase();
  void UpdatePhase();
  void ContactsPhase();
  void RoutinesPhase();
  void LateUpdatePhase();
  void RenderPhase();
  void DestructionPhase();
  void SceneLoadPhase();
  void RunHandlers(Phase phase);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Services* services_ = nullptr;
  Time time_;
  std::string sceneName_;
  std::vector<GameObject*> roots_;
  uint64_t hierarchyVersion_ = 1;
};

// Free functions that read as the engine's statics.
inline Time& GetTime() {
  return World::Current().time();
}

}  // namespace engine

#include "engine/Object.inl"
