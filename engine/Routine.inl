#pragma once
// Inner workings of routines (included by engine/Routine.h).
//
// Every started routine has one RoutineState shared by the world's routine list, the owning
// component and its handles. The state knows which coroutine frame to resume next (`leaf`: the
// innermost nested routine) and what it waits for. Waits are stored in place, so resuming a
// routine allocates nothing.
#include <concepts>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

namespace engine {

class Component;
class World;
struct Life;

struct RoutineState {
  enum class Wait : uint8_t { Frame, Seconds, Until, Done };

  Routine::Handle root{};          // outermost frame; destroying it destroys the nested ones
  std::coroutine_handle<> leaf{};  // frame to resume next
  Component* owner = nullptr;
  std::shared_ptr<Life> ownerLife;
  World* world = nullptr;

  Wait wait = Wait::Frame;
  uint64_t readyFrame = 0;  // never resumes before this frame
  double readyTime = 0;     // scaled time, for WaitSeconds
  std::function<bool()> until;
  std::shared_ptr<const void> awaited;
  bool (*awaitedDone)(const void*) = nullptr;

  bool running = false;        // a step is executing right now
  bool stopRequested = false;  // stopped while running: ends once the step suspends
  bool ended = false;
};

namespace routine_detail {
// Defined in Routine.cpp: they read the owning world's clock.
void ArmFrame(RoutineState& s);
void ArmSeconds(RoutineState& s, double seconds);

template <class T>
concept Completable = requires(const T& t) {
  { t.Done() } -> std::convertible_to<bool>;
};
}  // namespace routine_detail

struct Routine::promise_type {
  RoutineState* state = nullptr;
  std::coroutine_handle<> continuation{};  // the routine awaiting this one, if nested
  std::exception_ptr error;

  Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept {
      auto& p = h.promise();
      if (p.continuation) {
        if (p.state) p.state->leaf = p.continuation;
        return p.continuation;
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void return_void() {}
  void unhandled_exception() { error = std::current_exception(); }

  struct FrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle h) const {
      RoutineState& s = *h.promise().state;
      s.leaf = h;
      s.wait = RoutineState::Wait::Frame;
      routine_detail::ArmFrame(s);
    }
    void await_resume() const noexcept {}
  };
  struct SecondsAwaiter {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle h) const {
      RoutineState& s = *h.promise().state;
      s.leaf = h;
      s.wait = RoutineState::Wait::Seconds;
      routine_detail::ArmSeconds(s, seconds);
    }
    void await_resume() const noexcept {}
  };
  // Holds only the predicate's number (see WaitUntil): copies of it are harmless.
  struct UntilAwaiter {
    uint64_t id;
    bool await_ready() const noexcept { return id == 0; }
    bool await_suspend(Handle h) {
      std::function<bool()> ready = routine_detail::TakePredicate(id);
      if (!ready || ready()) return false;  // ready at once: go on without suspending
      RoutineState& s = *h.promise().state;
      s.leaf = h;
      s.wait = RoutineState::Wait::Until;
      s.until = std::move(ready);
      routine_detail::ArmFrame(s);
      return true;
    }
    void await_resume() const noexcept {}
  };
  template <class T>
  struct DoneAwaiter {
    std::shared_ptr<T> task;
    bool await_ready() const { return !task || task->Done(); }
    void await_suspend(Handle h) {
      RoutineState& s = *h.promise().state;
      s.leaf = h;
      s.wait = RoutineState::Wait::Done;
      s.awaited = std::move(task);
      s.awaitedDone = [](const void* p) { return bool(static_cast<const T*>(p)->Done()); };
      routine_detail::ArmFrame(s);
    }
    void await_resume() const noexcept {}
  };
  // A nested routine: its first step runs at once, inside the outer routine's step.
  struct SubAwaiter {
    Handle inner{};
    explicit SubAwaiter(Handle h) : inner(h) {}
    SubAwaiter(SubAwaiter&& o) noexcept : inner(std::exchange(o.inner, {})) {}
    SubAwaiter(const SubAwaiter&) = delete;
    SubAwaiter& operator=(const SubAwaiter&) = delete;
    SubAwaiter& operator=(SubAwaiter&&) = delete;
    ~SubAwaiter() {
      if (inner) inner.destroy();
    }
    bool await_ready() const noexcept { return !inner; }
    std::coroutine_handle<> await_suspend(Handle outer) {
      auto& ip = inner.promise();
      ip.state = outer.promise().state;
      ip.continuation = outer;
      ip.state->leaf = inner;
      return inner;
    }
    void await_resume() {
      if (inner && inner.promise().error) std::rethrow_exception(inner.promise().error);
    }
  };

  FrameAwaiter await_transform(NextFrame) { return {}; }
  SecondsAwaiter await_transform(WaitSeconds w) { return {w.seconds}; }
  // By reference: the WaitUntil stays where it is, and its destructor drops an untaken predicate.
  UntilAwaiter await_transform(WaitUntil&& w) { return {w.id()}; }
  template <routine_detail::Completable T>
  DoneAwaiter<T> await_transform(const std::shared_ptr<T>& task) {
    return {task};
  }
  SubAwaiter await_transform(Routine&& r) { return SubAwaiter(r.release()); }
};

inline Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(o.handle_, {});
  }
  return *this;
}

inline Routine::~Routine() {
  if (handle_) handle_.destroy();
}

inline bool RoutineHandle::running() const {
  auto s = state_.lock();
  return s && !s->ended;
}

}  // namespace engine
