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
//   over. Awaitables: NextFrame{}; WaitSeconds{s} (scaled game time); WaitUntil{pred};
//   a std::shared_ptr<T> of any T with `bool Done() const` (an HTTP exchange, for one);
//   another Routine (runs as a sub-step: its first step runs at once, the outer one resumes in
//   the same routines phase in which the inner one finishes).
// - A routine ends silently (its frame is destroyed, no further step runs) when its component is
//   disabled or destroyed, when the component's object or an ancestor is deactivated, or when it
//   is stopped through its handle. Exceptions thrown by a step end that routine and are logged.
// - A handle reads as running until the routine has ended for any reason.
#include <coroutine>
#include <functional>
#include <memory>

namespace engine {

struct NextFrame {};
struct WaitSeconds {
  double seconds = 0;
};
struct WaitUntil {
  std::function<bool()> ready;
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
