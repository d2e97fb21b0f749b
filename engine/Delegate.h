#pragma once
// Comparable callbacks, so a listener can be removed with a delegate built the same way it was
// added:
//   Delegate<void(std::any)>(this, &Hud::OnScore)  equals another built from the same object and
//                                                  the same member function;
//   Delegate<void(std::any)>(&OnScoreFree)         equals another built from the same function;
//   Delegate<void(std::any)>([](std::any) {...})   never equals anything, not even a copy of
//                                                  itself (a lambda has no identity to compare).
// An empty delegate equals only another empty one.
#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace engine {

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

  R operator()(Args... args) const { return fn_(std::forward<Args>(args)...); }
  explicit operator bool() const { return bool(fn_); }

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
        return target_ == o.target_ && *methodType_ == *o.methodType_ &&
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

  std::function<R(Args...)> fn_;
  Kind kind_ = Kind::Empty;
  const void* target_ = nullptr;
  const std::type_info* methodType_ = nullptr;
  alignas(std::max_align_t) unsigned char method_[2 * sizeof(void*)] = {};
};

}  // namespace engine
