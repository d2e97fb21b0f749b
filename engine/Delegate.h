#pragma once
// Comparable callbacks, so a listener can be removed with a delegate built the same way it was
// added:
//   Delegate<void(std::any)>(this, &Hud::OnScore)  equals another built from the same object and
//                                                  the same member function;
//   Delegate<void(std::any)>(&OnScoreFree)         equals another built from the same function;
//   Delegate<void(std::any)>([](std::any) {...})   never equals anything, not even a copy of
//                                                  itself (a lambda has no identity to compare).
// An empty delegate equals only another empty one.
//
// A member delegate of an engine object (a component or a scene object) is tied to the target's
// life: once the target is destroyed, calling it does nothing (a non-void result is the default
// value) and it reads as false; it keeps equalling its own copies, so it can still be removed,
// but never a delegate of another object built later at the same address.
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/Ref.h"

namespace engine {

namespace delegate_detail {
// Engine objects hand out the block that records whether they are alive.
template <class T>
concept HasLife = requires(const T& t) {
  { t.LifeBlock() } -> std::convertible_to<const std::shared_ptr<Life>&>;
};
}  // namespace delegate_detail

template <class Signature>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
 public:
  Delegate() = default;
  Delegate(std::nullptr_t) {}

  // Member function of an object (or of one of its bases).
  template <class T, class C, class MR, class... MArgs>
  requires std::is_base_of_v<C, T> && std::is_invocable_r_v<R, MR (C::*)(MArgs...), T*, Args...>
  Delegate(T* target, MR (C::*method)(MArgs...)) {
    C* base = target;
    fn_ = [base, method](Args... args) -> R {
      return static_cast<R>((base->*method)(std::forward<Args>(args)...));
    };
    SetMember(base, method);
    Tie(target);
  }
  template <class T, class C, class MR, class... MArgs>
  requires std::is_base_of_v<C, T> &&
      std::is_invocable_r_v<R, MR (C::*)(MArgs...) const, const T*, Args...>
      Delegate(const T* target, MR (C::*method)(MArgs...) const) {
    const C* base = target;
    fn_ = [base, method](Args... args) -> R {
      return static_cast<R>((base->*method)(std::forward<Args>(args)...));
    };
    SetMember(base, method);
    Tie(target);
  }

  // Free function.
  Delegate(R (*function)(Args...)) {
    if (!function) return;
    fn_ = function;
    kind_ = Kind::Free;
    target_ = reinterpret_cast<const void*>(function);
  }

  // Any other callable (lambda, function object): never compares equal.
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, Delegate> && !std::is_pointer_v<std::decay_t<F>> &&
           std::is_invocable_r_v<R, F&, Args...>) Delegate(F&& callable)
      : fn_(std::forward<F>(callable)), kind_(Kind::Callable) {}

  R operator()(Args... args) const {
    if (tied_ && !TargetAlive()) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R{};
    }
    return fn_(std::forward<Args>(args)...);
  }
  explicit operator bool() const { return bool(fn_) && (!tied_ || TargetAlive()); }

  bool operator==(const Delegate& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
      case Kind::Empty:
        return true;
      case Kind::Callable:
        return false;
      case Kind::Free:
        return target_ == o.target_;
      case Kind::Member:
        return target_ == o.target_ && SameLife(o) && *methodType_ == *o.methodType_ &&
               std::memcmp(method_, o.method_, sizeof(method_)) == 0;
    }
    return false;
  }
  bool operator==(std::nullptr_t) const { return kind_ == Kind::Empty; }

 private:
  enum class Kind { Empty, Free, Member, Callable };

  template <class M>
  void SetMember(const void* target, M method) {
    static_assert(sizeof(M) <= sizeof(method_), "member function pointer too large");
    kind_ = Kind::Member;
    target_ = target;
    methodType_ = &typeid(M);
    std::memcpy(method_, &method, sizeof(M));
  }

  template <class T>
  void Tie(const T* target) {
    if constexpr (delegate_detail::HasLife<T>) {
      if (!target) return;
      life_ = target->LifeBlock();
      tied_ = true;
    }
  }
  bool TargetAlive() const {
    auto life = life_.lock();
    return life && life->alive;
  }
  // Same target life block (or both untied), alive or not.
  bool SameLife(const Delegate& o) const {
    if (tied_ != o.tied_) return false;
    return !tied_ || (!life_.owner_before(o.life_) && !o.life_.owner_before(life_));
  }

  std::function<R(Args...)> fn_;
  std::weak_ptr<Life> life_;
  bool tied_ = false;
  Kind kind_ = Kind::Empty;
  const void* target_ = nullptr;
  const std::type_info* methodType_ = nullptr;
  alignas(std::max_align_t) unsigned char method_[2 * sizeof(void*)] = {};
};

}  // namespace engine
