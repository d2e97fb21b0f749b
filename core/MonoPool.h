#pragma once
// A pool of idle scene objects, handed out again by a caller's test (in practice: the same
// resource name). The pool does not own the objects: they stay under their creator and are only
// activated (OnGet) and deactivated (OnSet). Main thread only.
#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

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
    // A missing test matches no idle object (calling it would throw out of the frame).
    for (size_t i = 0; check && i < _pool.size(); ++i) {
      T* obj = _pool[i];
      if (check(obj)) {
        obj->OnGet();
        // Looked up again: OnGet may have returned other objects to the pool.
        _pool.erase(std::find(_pool.begin(), _pool.end(), obj));
        return obj;
      }
    }
    if (!Factory) return nullptr;
    T* made = Factory();
    if (made) made->OnGet();
    return made;
  }

  // Returns an object; one already idle is not pooled twice.
  void Set(T* obj) {
    if (!obj || std::find(_pool.begin(), _pool.end(), obj) != _pool.end()) return;
    obj->OnSet();
    _pool.push_back(obj);
  }

  const std::vector<T*>& idle() const { return _pool; }

 private:
  std::vector<T*> _pool;
};
