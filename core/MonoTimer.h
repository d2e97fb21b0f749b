#pragma once
// Timers on a scope object: one-shot (update gets the fraction of the duration still to run,
// completion one frame after the update with 0), repeating and per-frame. The first step runs
// inside Start/Loop/FrameLoop; later steps once a frame, in the routines phase. A timer dies with
// its scope (deactivated or destroyed) without its completion; the handle then reads empty.
//
//   auto jump = MonoTimer::Start(0.6f, [this] { Land(); }, &gameObject(), [this](float p) { Arc(1 -
//   p); }); if (jump) jump->Destroy();
//
// An exception from `update` is caught: the completion runs once and the timer ends.
// Main thread only.
#include <cstddef>
#include <functional>

#include "engine/Object.h"

class MonoTimer;

// A handle to a timer: reads empty from the moment the timer has finished or been destroyed
// (a plain engine::Ref would read alive until the end of that frame).
class MonoTimerHandle {
 public:
  MonoTimerHandle() = default;
  MonoTimerHandle(std::nullptr_t) {}
  explicit MonoTimerHandle(engine::Ref<MonoTimer> ref) : _ref(std::move(ref)) {}

  MonoTimer* Get() const;
  MonoTimer* operator->() const { return Get(); }
  MonoTimer& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }
  bool operator==(const MonoTimerHandle& o) const { return Get() == o.Get(); }
  operator engine::Ref<MonoTimer>() const { return _ref; }
  void Reset() { _ref.Reset(); }

 private:
  engine::Ref<MonoTimer> _ref;
};

class MonoTimer : public engine::Component {
 public:
  using Handle = MonoTimerHandle;

  // True when the timer made its own carrier object because no scope was passed.
  bool isGlobalScope = false;

  // Seconds left (one-shot) or left in the current period (repeating).
  float Left() const { return _left; }

  static Handle Start(float time, std::function<void()> complate = nullptr,
                      engine::GameObject* Scope = nullptr,
                      std::function<void(float)> update = nullptr);
  static Handle Loop(float time, std::function<void()> update, engine::GameObject* Scope = nullptr,
                     std::function<void()> complate = nullptr);
  static Handle FrameLoop(std::function<void()> update, engine::GameObject* Scope = nullptr,
                          std::function<void()> complate = nullptr);

  // Ends the timer at once, without its completion: a carrier of its own goes with it, a scope
  // object stays.
  void Destroy();

  void OnDisable() override;

  // True once the timer has finished or been destroyed.
  bool ended() const { return _ended; }

 private:
  static MonoTimer* Make(engine::GameObject* Scope);
  static Handle Launch(MonoTimer* timer, engine::Routine routine);

  engine::Routine RunStart(float time, std::function<void()> complate,
                           std::function<void(float)> update);
  engine::Routine RunLoop(float time, std::function<void()> update, std::function<void()> complate);
  engine::Routine RunFrameLoop(std::function<void()> update, std::function<void()> complate);

  // Runs a callback; false when it threw (logged). The timer's own steps stop after a throw.
  template <class F, class... A>
  bool Guarded(F& f, A... args);
  // Completion, then Destroy(); Destroy() runs even when the completion throws.
  void Finish(const std::function<void()>& complate);

  float _left = 0;
  bool _ended = false;
  bool _inStep = false;  // a step of this timer's routine is running
  engine::RoutineHandle _routine;
};

inline MonoTimer* MonoTimerHandle::Get() const {
  MonoTimer* timer = _ref.Get();
  return timer && !timer->ended() ? timer : nullptr;
}
