/*
 * Runs callbacks over time as coroutines on a component added to a scope object or to a carrier
 * made for the timer. Start, Loop and FrameLoop each make the component, build a routine and pass
 * it to Launch, where StartRoutine already runs the first step. The flags _inStep and _ended tie
 * this together: a callback may destroy its own timer, so a step checks _ended after calling
 * update, and Destroy stops the routine only from outside a step.
 */
#include "core/MonoTimer.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/Log.h"

namespace {
float FrameDelta() {
  return engine::GetTime().deltaTime;
}

// Marks a step of the routine as running for the duration of one resume.
struct StepMark {
  bool& flag;
  explicit StepMark(bool& f) : flag(f) { flag = true; }
  ~StepMark() { flag = false; }
};
}  // namespace

template <class F, class... A>
bool MonoTimer::Guarded(F& f, A... args) {
  try {
    f(args...);
    return true;
  } catch (const std::exception& e) {
    engine::Log::Warning(std::string("MonoTimer: update failed: ") + e.what());
  } catch (...) {
    engine::Log::Warning("MonoTimer: update failed");
  }
  return false;
}

// The timer still counts as alive while complate runs. If complate calls Destroy itself, the
// second call from the guard returns at once.
void MonoTimer::Finish(const std::function<void()>& complate) {
  struct DestroyAfter {
    MonoTimer* timer;
    ~DestroyAfter() { timer->Destroy(); }
  } destroyAfter{this};
  if (complate) complate();
}

MonoTimer* MonoTimer::Make(engine::GameObject* Scope) {
  bool global = Scope == nullptr;
  engine::GameObject* carrier = global ? engine::GameObject::Create("MonoTimer") : Scope;
  auto* timer = carrier->AddComponent<MonoTimer>();
  timer->isGlobalScope = global;
  return timer;
}

MonoTimer::Handle MonoTimer::Launch(MonoTimer* timer, engine::Routine routine) {
  Handle handle(timer->ref<MonoTimer>());
  if (!timer->isActiveAndEnabled()) {
    // An inactive scope would never run it.
    engine::Log::Warning("MonoTimer: scope object is inactive; timer not started");
    timer->Destroy();
    return nullptr;
  }
  // The first step runs inside this call, before _routine is assigned. A Destroy from that step
  // does not need the handle, because _inStep is set.
  timer->_routine = timer->StartRoutine(std::move(routine));
  if (timer->_ended) return nullptr;  // finished or killed inside the first step
  return handle;
}

MonoTimer::Handle MonoTimer::Start(float time, std::function<void()> complate,
                                   engine::GameObject* Scope, std::function<void(float)> update) {
  MonoTimer* timer = Make(Scope);
  return Launch(timer, timer->RunStart(time, std::move(complate), std::move(update)));
}

MonoTimer::Handle MonoTimer::Loop(float time, std::function<void()> update,
                                  engine::GameObject* Scope, std::function<void()> complate) {
  MonoTimer* timer = Make(Scope);
  return Launch(timer, timer->RunLoop(time, std::move(update), std::move(complate)));
}

MonoTimer::Handle MonoTimer::FrameLoop(std::function<void()> update, engine::GameObject* Scope,
                                       std::function<void()> complate) {
  MonoTimer* timer = Make(Scope);
  return Launch(timer, timer->RunFrameLoop(std::move(update), std::move(complate)));
}

engine::Routine MonoTimer::RunStart(float time, std::function<void()> complate,
                                    std::function<void(float)> update) {
  _left = time;
  for (;;) {
    {
      StepMark mark(_inStep);
      // The starting frame's delta already counts. With time 0.05 and frames of 0.02, update gets
      // about 0.6, 0.2 and then 0, and the completion follows on the fourth step.
      _left = std::max(0.f, _left - FrameDelta());
      if (update) {
        // A duration of 0 has no fraction to speak of; its one update gets 0.
        float fraction = time > 0 ? _left / time : 0.f;
        if (!Guarded(update, fraction)) {
          if (!_ended) Finish(complate);
          co_return;
        }
        if (_ended) co_return;
      }
    }
    co_await engine::NextFrame{};
    if (_left <= 0) {
      StepMark mark(_inStep);
      Finish(complate);
      co_return;
    }
  }
}

// With time 0.05 and frames of 0.02, _left goes 0.03, 0.01, then below zero, so update runs on
// every third step. It runs at most once a frame, however long the frame was. The completion is
// reached only when update throws.
engine::Routine MonoTimer::RunLoop(float time, std::function<void()> update,
                                   std::function<void()> complate) {
  _left = time;
  for (;;) {
    {
      StepMark mark(_inStep);
      _left -= FrameDelta();
      if (update && _left <= 0) {
        if (!Guarded(update)) {
          if (!_ended) Finish(complate);
          co_return;
        }
        if (_ended) co_return;
      }
      _left = std::max(0.f, _left);
    }
    co_await engine::NextFrame{};
    if (_left <= 0) _left = time;  // the overshoot is not carried over
  }
}

// Without an update the routine just idles from frame to frame until the timer is destroyed.
engine::Routine MonoTimer::RunFrameLoop(std::function<void()> update,
                                        std::function<void()> complate) {
  for (;;) {
    if (update) {
      StepMark mark(_inStep);
      if (!Guarded(update)) {
        if (!_ended) Finish(complate);
        co_return;
      }
      if (_ended) co_return;
    }
    co_await engine::NextFrame{};
  }
}

void MonoTimer::Destroy() {
  if (_ended) return;
  // Set before anything is torn down, because OnDisable also calls Destroy and must find the timer
  // already ended.
  _ended = true;
  // From outside its own step the routine is stopped here, so no further step runs this frame;
  // inside a step the routine sees _ended and returns.
  if (!_inStep) StopRoutine(_routine);
  if (isGlobalScope) {
    engine::GameObject* carrier = &gameObject();
    if (!carrier->pendingDestroy()) engine::GameObject::Destroy(carrier);
  } else {
    engine::GameObject::Destroy(this);
  }
}

// Switching the scope off ends the timer for good; it does not resume when the scope is active
// again.
void MonoTimer::OnDisable() {
  Destroy();
}
