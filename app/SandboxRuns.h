#pragma once
// Sandbox runs one after another on one world, as the window shows them: a finished run stays on
// screen a moment (its grey picture), then a new one begins. A scripted finger (the bot's, or the
// one held still) is lifted in between, so the next run's first press is a press again.
#include <functional>
#include <memory>

#include "run/bot/Sandbox.h"

class SandboxRuns {
 public:
  // restartDelay < 0: the first run is the only one (a ranked one goes on from its result
  // screen). onNewRun is called as each later run begins, a restarted or a ranked one (the
  // window re-arms its keyboard's starting press there).
  SandboxRuns(engine::World& world, const SandboxOptions& options, double restartDelay,
              std::function<void()> onNewRun = {});

  bool ok() const { return session_->ok(); }
  void BeforeFrame() { session_->BeforeFrame(); }
  // After each World::Step; begins the next run once the finished one has been shown long enough.
  void AfterFrame();
  bool over() const { return session_->over(); }
  SandboxResult Result() const { return session_->Result(); }
  int runs() const { return runs_; }

 private:
  engine::World& world_;
  SandboxOptions options_;
  double restartDelay_;
  std::function<void()> onNewRun_;
  std::unique_ptr<SandboxSession> session_;
  double overSince_ = -1;
  int runs_ = 1;
  int sessionRuns_ = 1;  // runs begun on the current session
};
