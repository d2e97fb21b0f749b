#include "app/SandboxRuns.h"

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Services.h"

SandboxRuns::SandboxRuns(engine::World& world, const SandboxOptions& options, double restartDelay,
                         std::function<void()> onNewRun)
    : world_(world),
      options_(options),
      restartDelay_(restartDelay),
      onNewRun_(std::move(onNewRun)),
      session_(std::make_unique<SandboxSession>(world, options)) {}

void SandboxRuns::AfterFrame() {
  session_->AfterFrame();
  if (session_->runsBegun() > sessionRuns_) {
    // A ranked run after the result screen: it waits for a start as the first one did.
    sessionRuns_ = session_->runsBegun();
    ++runs_;
    if (onNewRun_) onNewRun_();
  }
  if (restartDelay_ < 0 || !session_->over()) return;
  const double now = world_.time().unscaledTime;
  if (overSince_ < 0) overSince_ = now;
  if (now - overSince_ < restartDelay_) return;
  overSince_ = -1;
  session_.reset();
  // A finger still held from the last run would give the next one no down edge: it would never
  // start. The new session's first frame lifts it.
  if (auto* scripted = dynamic_cast<engine::ScriptedInput*>(world_.services().input.get()))
    scripted->Release();
  session_ = std::make_unique<SandboxSession>(world_, options_);
  sessionRuns_ = session_->runsBegun();
  ++runs_;
  if (onNewRun_) onNewRun_();
}
