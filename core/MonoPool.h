#pragma once
// A pool of idle scene objects, handed out again by a caller's test (in practice: the same
// resource name). The pool does not own the objects: they stay under their creator and are only
// activated (OnGet) and deactivated (OnSet). Main thread only.
#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/Object.h"

class IMonoPoolObj {
 public:
  virtual ~IMonoPoolObj() = default;
  virtual void OnGet() = 0;  // being handed out
  virtual void OnSet() = 0;  // being returned
};

template <class T>
class MonoPool {
  static_assert(std::is_base_of_v<IMonoPoolObj, T>, "pooled objects implement IMonoPoolObj");

 public:
  // Makes an object when no idle one matches; may be replaced before each Get.
  std::function<T*()> Factory;

  // The first idle object (oldest returned first) that passes `check`, else a new one from
  // Factory, else nothing. Objects made by Factory are not recorded by the pool.
  T* Get(const std::function<bool(T*)>& check) {
    Prune();
    // A missing test matches no idle object (calling it would throw out of the frame).
    for (size_t i = 0; check && i < _pool.size(); ++i) {
      T* obj = _pool[i];
      if (check(obj)) {
        obj->OnGet();
        // Looked up again: OnGet may have returned other objects to the pool.
        auto at = std::find(_pool.begin(), _pool.end(), obj);
        if (at != _pool.end()) {
          if constexpr (kTracksLife) _lives.erase(_lives.begin() + (at - _pool.begin()));
          _pool.erase(at);
        }
        return obj;
      }
    }
    if (!Factory) return nullptr;
    T* made = Factory();
    if (made) made->OnGet();
    return made;
  }

  // Returns an object; one already idle is not pooled twice, one marked for destruction is not
  // taken.
  void Set(T* obj) {
    Prune();
    if (!obj || Doomed(obj) || std::find(_pool.begin(), _pool.end(), obj) != _pool.end()) return;
    obj->OnSet();
    _pool.push_back(obj);
    if constexpr (kTracksLife) _lives.push_back(obj->LifeBlock());
  }

  // Removes the idle objects that pass `check` and hands them to the caller, who now owns their
  // fate (destroys them, say). They get no OnGet.
  std::vector<T*> Take(const std::function<bool(T*)>& check) {
    Prune();
    std::vector<T*> taken;
    size_t kept = 0;
    for (size_t i = 0; i < _pool.size(); ++i) {
      if (check && check(_pool[i])) {
        taken.push_back(_pool[i]);
        continue;
      }
      _pool[kept] = _pool[i];
      if constexpr (kTracksLife) _lives[kept] = std::move(_lives[i]);
      ++kept;
    }
    _pool.resize(kept);
    if constexpr (kTracksLife) _lives.resize(kept);
    return taken;
  }

  const std::vector<T*>& idle() const {
    Prune();
    return _pool;
  }

 private:
  static constexpr bool kTracksLife = std::is_base_of_v<engine::Component, T>;

  // Destroy() frees at the end of the frame: a component marked this frame, by itself, through
  // its object or through an ancestor, would be freed under its next user.
  static bool Doomed(const T* obj) {
    if constexpr (kTracksLife) {
      if (obj->destroyed() || obj->pendingDestroy()) return true;
      for (const engine::GameObject* o = &obj->gameObject(); o; o = o->parent()) {
        if (o->pendingDestroy()) return true;
      }
    }
    return false;
  }

  // An idle component destroyed by someone else (its scene unloaded, say), or marked for it,
  // counts as nothing: it is dropped here rather than handed out as freed memory.
  void Prune() const {
    if constexpr (kTracksLife) {
      size_t kept = 0;
      for (size_t i = 0; i < _pool.size(); ++i) {
        if (!_lives[i]->alive || Doomed(_pool[i])) continue;
        _pool[kept] = _pool[i];
        _lives[kept] = std::move(_lives[i]);
        ++kept;
      }
      _pool.resize(kept);
      _lives.resize(kept);
    }
  }

  mutable std::vector<T*> _pool;
  // Life of each idle component, beside `_pool` (components only).
  mutable std::vector<std::shared_ptr<engine::Life>> _lives;
};
