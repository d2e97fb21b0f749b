#pragma once
// Weak handles to engine-owned objects and components.
//
// Every GameObject and Component owns a shared Life block; a Ref<T> keeps that block and a raw
// pointer. Once the target is destroyed (deferred destruction included, at the end of the frame)
// the block reads dead and the handle reads as empty: `if (ref)` is false and `Get()` is null.
// A Ref never keeps its target alive and never dangles.
#include <memory>
#include <type_traits>

namespace engine {

struct Life {
  bool alive = true;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target, std::shared_ptr<Life> life) : target_(target), life_(std::move(life)) {}
  // A handle to a derived type converts to a handle to its base.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : target_(o.Get()), life_(o.LifeBlock()) {}

  T* Get() const { return life_ && life_->alive ? target_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  void Reset() {
    target_ = nullptr;
    life_.reset();
  }
  const std::shared_ptr<Life>& LifeBlock() const { return life_; }

  // Two handles are equal when they name the same target; two empty handles are equal.
  template <class U>
  bool operator==(const Ref<U>& o) const {
    return static_cast<const void*>(Get()) == static_cast<const void*>(o.Get());
  }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }

 private:
  T* target_ = nullptr;
  std::shared_ptr<Life> life_;
};

}  // namespace engine
