#pragma once
// A bot that plays the whole way into and out of a ranked run through the real screens, with
// the finger only (and the keyboard's typing into the focused e-mail field): login with the
// e-mail kind -> main menu (balance) -> the free NFT offer claimed when it is made -> the guide
// paged through -> Start -> pre-run check (the preselected best NFT) -> confirm -> HUD -> the
// run, played by RoadBot -> the end report -> result screen -> Next -> pre-run check again ->
// Back -> main menu -> settings -> sign out -> login screen.
//
// A test and demo driver: the screens know nothing of it. Each screen reached gives one JSON
// line; Summary() gives the outcome of every step. Every wait is bounded in frames, and a
// step that does not happen in time ends the drive as failed with its name.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/Object.h"

class RoadBot;

struct AutoplayOptions {
  std::string email = "runner@example.org";
  float maxRunSeconds = 40;  // then the bot stops steering and the run ends by itself
  std::function<void(const std::string&)> onLine;  // each JSON line as it is made
};

class AutoplayDriver {
 public:
  AutoplayDriver(engine::World& world, engine::ScriptedInput& input, AutoplayOptions options);
  ~AutoplayDriver();

  // Decides this frame's finger; call before each World::Step.
  void BeforeFrame();

  bool done() const { return _done; }
  bool ok() const { return _done && _failure.empty(); }
  const std::string& failure() const { return _failure; }
  // {"autoplay":"done"|"failed", "steps":{...}, ...}
  std::string Summary() const;

  // Wall-clock seconds spent in each stage so far, by stage name ("Login", "Running", ...):
  // the time from one BeforeFrame to the next counts for the stage the first one began in, so
  // the frame stepped in between is included. For measurements; the drive does not read it.
  std::map<std::string, double> StageSeconds() const;

 private:
  enum class Stage {
    Login,
    Menu,
    Offer,
    Claiming,
    Guide,
    Check,
    Confirming,
    Running,
    Result,
    CheckAgain,
    MenuAgain,
    Settings,
    SigningOut,
    Done
  };
  void Step();
  void Go(Stage next);
  void Fail(const std::string& why);
  void Line(const std::string& screen, const std::string& extra = "");
  void Mark(const std::string& step, bool ok);
  // Starts a tap on the object's middle; false when it is not on screen or something covers it.
  bool Tap(engine::GameObject* target);

  engine::World& _world;
  engine::ScriptedInput& _input;
  AutoplayOptions _options;
  Stage _stage = Stage::Login;
  int _waited = 0;   // frames in the current stage
  int _release = 0;  // frames until the finger of a tap lifts
  bool _typed = false;
  bool _menuSeen = false;
  bool _guideSeen = false;
  bool _done = false;
  std::string _failure;
  std::vector<std::pair<std::string, bool>> _steps;
  std::unique_ptr<RoadBot> _roadBot;
  float _runStart = -1;
  std::string _claim = "not offered";
  int64_t _finalScore = 0;
  int _guidePages = 0;

  // StageSeconds' clock: where the last BeforeFrame began, and in which stage.
  void Clock();
  std::optional<std::chrono::steady_clock::time_point> _clockAt;
  Stage _clockStage = Stage::Login;
  std::map<Stage, double> _stageSeconds;
};
