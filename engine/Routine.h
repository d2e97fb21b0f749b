#pragma once
// Stepwise routines: C++20 coroutines owned by a component.
//
//   engine::Routine Blink(Image* img) {
//     for (;;) { img->SetVisible(!img->visible()); co_await engine::NextFrame{}; }
//   }
//   handle = comp->StartRoutine(Blink(img));
//
// - The first step (up to the first co_await) runs inside StartRoutine.
// - A suspended routine resumes at most once a frame, in the routines phase, once its wait is
//   over. Awaitables: NextFrame{}; WaitSeconds{s} (scaled game time); WaitUntil{pred} (see
//   below for the predicate);
//   a std::shared_ptr<T> of any T with `bool Done() const` (an HTTP exchange, for one);
//   another Routine (runs as a sub-step: its first step runs at once, the outer one resumes in
//   the same routines phase in which the inner one finishes).
// - A routine ends silently (its frame is destroyed, no further step runs) when its component is
//   disabled or destroyed, when the component's object or an ancestor is deactivated, or when it
//   is stopped through its handle. Exceptions thrown by a step end that routine and are logged.
// - A handle reads as running until the routine has ended for any reason.
// - GCC 12 can copy a braced temporary of a co_await expression into the frame and destroy both
//   copies. The engine's awaitables survive that (see WaitUntil); an awaitable of your own built
//   in braces around something that owns memory does not: name it on the line before.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace engine {

struct NextFrame {};
struct WaitSeconds {
  double seconds = 0;
};

namespace routine_detail {
// Predicates of WaitUntil live here until a routine takes them (see WaitUntil).
uint64_t ParkPredicate(std::function<bool()> ready);
std::function<bool()> TakePredicate(uint64_t id);  // empty when absent or taken
}  // namespace routine_detail

// Waits until `ready` returns true, checked once a frame in the routines phase.
//
// GCC 12 copies the temporaries of a co_await expression into the coroutine frame and destroys
// both copies. So the predicate is parked outside the awaitable, which holds only a number and
// whose every operation may safely run twice. A predicate passed as a temporary must itself be
// trivially destructible (captures by reference, numbers, pointers; any size); one that owns
// memory (a captured std::string, a std::function) must be named before the co_await:
//   auto ready = [name] { return Loaded(name); };
//   co_await WaitUntil{ready};
class WaitUntil {
 public:
  WaitUntil() = default;  // ready at once
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<bool, F&> &&
                                              !std::is_same_v<std::decay_t<F>, WaitUntil>>>
  WaitUntil(F&& ready)
      : id_(routine_detail::ParkPredicate(std::function<bool()>(std::forward<F>(ready)))) {
    static_assert(
        std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::decay_t<F>>,
        "a WaitUntil predicate that owns memory must be named before the co_await");
  }
  WaitUntil(WaitUntil&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  WaitUntil(const WaitUntil&) = delete;
  WaitUntil& operator=(const WaitUntil&) = delete;
  WaitUntil& operator=(WaitUntil&&) = delete;
  ~WaitUntil() { routine_detail::TakePredicate(id_); }

  // Names the parked predicate; TakePredicate(id) hands it over once (later calls: empty).
  uint64_t id() const { return id_; }

 private:
  uint64_t id_ = 0;
};

struct RoutineState;

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  Handle release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }
  bool valid() const { return bool(handle_); }

 private:
  Handle handle_{};
};

class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool running() const;
  explicit operator bool() const { return running(); }
  const std::weak_ptr<RoutineState>& state() const { return state_; }

 private:
  std::weak_ptr<RoutineState> state_;
};

}  // namespace engine

#include "engine/Routine.inl"
