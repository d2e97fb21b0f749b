#pragma once
// A bot that plays the whole way into and out of a ranked run through the real screens, with
// the finger only (and the keyboard's typing into the focused e-mail field): login with the
// e-mail kind -> main menu (balance) -> the free NFT offer claimed when it is made -> the guide
// paged through -> Start -> pre-run check (the preselected best NFT) -> confirm -> HUD -> the
// run, played by RoadBot -> the end report -> result screen -> Next -> pre-run check again ->
// Back -> main menu -> the tour (each leg opens a screen of the main menu and comes back to it)
// -> settings -> sign out -> login screen. A returning player (no offer, no guide, nothing left
// to claim) takes the same way; the summary's "tour" holds the wallet's holdings as the drive
// began and as it ended ("walletAtStart", "walletAtEnd") and the props the run started with.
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
class AutoplayDriver;

// One leg of the tour the driver takes from the main menu after the run: a screen of the menu
// (the shop, the ranking, ...) opened, used and closed with the finger. A leg starts with the
// main menu shown and is over when it returns true with the main menu shown again, or after it
// called the driver's Fail.
class AutoplayLeg {
 public:
  virtual ~AutoplayLeg() = default;
  virtual const char* name() const = 0;
  // Called once a frame while the leg lasts (never while a tap's finger is down).
  virtual bool Step(AutoplayDriver& driver) = 0;
};

// The tour's legs in order (AutoplayTour.cpp lists them).
std::vector<std::unique_ptr<AutoplayLeg>> MakeAutoplayTour();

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
  // {"autoplay":"done"|"failed", "steps":{...}, ..., "tour":{...}}
  std::string Summary() const;

  // For the tour's legs.
  engine::World& world() { return _world; }
  engine::ScriptedInput& input() { return _input; }
  const AutoplayOptions& options() const { return _options; }
  // Starts a tap on the object's middle; false when it is not on screen or something covers it.
  bool Tap(engine::GameObject* target);
  // One JSON line for a screen reached; a step's outcome in the summary; a leg's own figure in
  // the summary's "tour" member.
  void Line(const std::string& screen, const std::string& extra = "");
  void Mark(const std::string& step, bool ok);
  void Detail(const std::string& key, const std::string& value);
  // Ends the drive as failed.
  void Fail(const std::string& why);
  // Frames since the leg began or since its last Restart(); Waited fails the drive with "no
  // <what> in time" once they pass `frames` and says whether it did.
  int waited() const { return _waited; }
  void Restart() { _waited = 0; }
  bool Waited(int frames, const std::string& what);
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
    Tour,
    Settings,
    SigningOut,
    Done
  };
  void Step();
  void Go(Stage next);
  // Reads the wallet's holdings into the detail `key`; true once they have arrived.
  bool Holdings(const std::string& key);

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
  std::vector<std::unique_ptr<AutoplayLeg>> _tour;
  std::size_t _leg = 0;
  std::vector<std::pair<std::string, std::string>> _details;
  struct HoldingsRead;
  std::shared_ptr<HoldingsRead> _holdings;

  // StageSeconds' clock: where the last BeforeFrame began, and in which stage.
  void Clock();
  std::optional<std::chrono::steady_clock::time_point> _clockAt;
  Stage _clockStage = Stage::Login;
  std::map<Stage, double> _stageSeconds;
};
