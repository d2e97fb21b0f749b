#pragma once
// Per-type singleton component. `T::Instance()` returns the registered instance, or creates a
// scene object named after T with a T on it. The first instance to be created registers itself
// and survives scene loads; a later one (say, a second copy placed in a scene) removes itself.
//
//   class Sound : public MonoSingleton<Sound> { ... void Awake() override; };
//   void Sound::Awake() { MonoSingleton::Awake(); ...own steps... }
//
// A subclass's own creation steps run even on a discarded duplicate; `discarded()` tells them
// apart when a step must touch only the registered instance. Main thread only.
#include <string>
#include <typeinfo>

#include "core/TypeName.h"
#include "engine/Log.h"
#include "engine/Object.h"

template <class T>
class MonoSingleton : public engine::Component {
 public:
  static T* Instance() {
    if (T* live = Registered()) return live;
    if (!engine::World::HasCurrent()) {
      engine::Log::Error(ClassName() + ": no world to create the singleton in");
      return nullptr;
    }
    engine::GameObject* obj = engine::GameObject::Create(ClassName());
    T* made = obj->AddComponent<T>();
    // A subclass that replaces the creation hook may not register; the made one is it then.
    if (!Registered()) Register(made);
    return Registered();
  }

  // Creation hook: the first instance registers; a later one is discarded.
  void Awake() override {
    if (!Registered()) {
      Register(static_cast<T*>(this));
      return;
    }
    _discarded = true;
    // The component goes, its object stays. It is disabled at once so it never runs, and
    // removed at the end of the frame: freeing it now would pull it from under the subclass's
    // own creation steps, which still run.
    SetEnabled(false);
    engine::GameObject::Destroy(this);
  }

  bool discarded() const { return _discarded; }

 protected:
  // The registered instance; one whose object is destroyed or being destroyed counts as none.
  static T* Registered() {
    T* live = _instance.Get();
    if (live && live->gameObject().pendingDestroy()) return nullptr;
    return live;
  }
  // Makes `inst` the registered instance: it survives scene loads and carries T's name.
  static void Register(T* inst) {
    _instance = inst->template ref<T>();
    engine::GameObject::DontDestroyOnLoad(&inst->gameObject());
    inst->gameObject().SetName(ClassName());
  }
  static std::string ClassName() { return core_detail::PlainClassName(typeid(T)); }

  static inline engine::Ref<T> _instance;

 private:
  bool _discarded = false;
};
