#pragma once
// A headless run of the scene "EndLess": with the bot or with one finger held still, for a seed
// and a number of seconds; prints one JSON line with the run's figures. The sandbox opens the
// HUD and installs the run record as the pre-run check would; ranked, it first logs in and
// starts a game with the backend (run/bot/RankedSandbox.h), and the run's end report is sent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SandboxOptions {
  uint32_t seed = 1;
  float seconds = 120;
  bool bot = false;
  // Preferences and other files of the run; empty: a temporary folder, removed afterwards.
  std::filesystem::path dataDir;
  // Against the backend: login, game start, the end report and the screen its answer opens.
  bool ranked = false;
  // Count of each prop in the HUD; default 2 offline, 0 ranked (a fresh account owns none, and
  // the backend refuses a run that spends props the account does not own).
  std::optional<int32_t> props = std::nullopt;
  // In a window: the bot presses Next on the result screen (or dismisses a tip) by itself, and
  // a ranked run it plays ends after `seconds` as the headless one does (the bot rarely dies, so
  // the result screen would never come).
  bool autoContinue = false;
  // The bot's reaction time (ms) and sideways finger speed limit (px/s); 0: a bot that sees at
  // once and moves 45 pixels a frame. A limited finger is a person's (run/bot/RoadBot.h).
  float botReactionMs = 0;
  float botFingerSpeed = 0;
  // Where the run's resources come from; empty: the game's own.
  std::filesystem::path resourcesDir = {};
};

// A chunk the runner reached, and its speed then.
struct SandboxVisit {
  std::string id;
  float speed = 0;
};

struct SandboxResult {
  uint32_t seed = 0;
  uint64_t frames = 0;
  std::string state;
  float runTime = 0;
  float z = 0;
  int64_t DisScore = 0;
  int64_t totalAwardsScore = 0;
  int32_t awardsCount = 0;
  int32_t chunksLaid = 0;
  std::string firstChunks;  // ids of the first three chunks laid, "001,002,003"
  std::string blocksJson;   // the run record's blocks as a JSON array
  std::string killedBy;     // "<chunk id>/<obstacle name>", empty when alive
  float killedAtZ = 0;
  float killedAtSpeed = 0;
  // The final score with the NFT bonus; for a ranked run the end answer's code (empty: no
  // answer) and the screen it opened ("result", "cheating", "tip"); why a ranked run could not
  // start, when it could not.
  int64_t finalScore = 0;
  std::string code;
  std::string screen;
  std::string error;
  std::vector<SandboxVisit> entered;  // the chunks the runner reached, in order (not in JSON)

  std::string ToJson() const;
};

class EndlessGame;
namespace engine {
class World;
class ScriptedInput;
}  // namespace engine
class RoadBot;
class RankedSandbox;

// One sandbox run inside a world the caller owns and steps (headless, a window or offscreen):
// loads "EndLess", installs a fresh run record and starts the run on the first finger movement.
// Before each World::Step the caller calls BeforeFrame(); the bot (when on) then scripts the
// finger, else the first frame presses the screen once without moving (unless the world has real
// input: a player's finger then does everything).
class SandboxSession {
 public:
  SandboxSession(engine::World& world, const SandboxOptions& options);
  ~SandboxSession();
  SandboxSession(const SandboxSession&) = delete;
  SandboxSession& operator=(const SandboxSession&) = delete;

  // False when the scene did not load.
  bool ok() const { return game_ != nullptr; }
  bool ranked() const { return ranked_ != nullptr; }
  // The ranked sandbox's throwaway wallet ("" offline).
  std::string wallet() const;
  // Ranked: the run has its record and the HUD (false while logging in and starting).
  bool running() const;
  // The run has failed (its end report, when ranked, is under way or answered).
  bool runEnded() const;
  // Ends a running run as a death does (the budget is spent); it is then reported.
  void EndRun();
  void BeforeFrame();
  // Call after each World::Step.
  void AfterFrame();
  bool over() const;
  SandboxResult Result() const;
  // Runs begun on this session: 1, and one more each time the result screen's Next (or Back)
  // loads the ranked run scene again.
  int runsBegun() const { return runsBegun_; }

 private:
  engine::World& world_;
  SandboxOptions options_;
  EndlessGame* game_ = nullptr;
  engine::ScriptedInput* input_ = nullptr;
  std::unique_ptr<RoadBot> bot_;
  std::unique_ptr<RankedSandbox> ranked_;
  int sceneId_ = -1;
  uint64_t answeredAt_ = 0;
  bool fingerDown_ = false;
  void BeginRun();
  void AutoContinue();
  uint64_t frames_ = 0;
  uint64_t runningFrames_ = 0;  // of the current ranked run, counted while it runs
  int runsBegun_ = 0;
  int deadId_ = -1;
  std::string killedBy_;
  float killedAtZ_ = 0;
  float killedAtSpeed_ = 0;
  std::vector<SandboxVisit> entered_;
  int enteredIndex_ = -1;
};

// Registers the component types the sandbox scene needs (idempotent).
void RegisterSandboxComponents();

SandboxResult RunSandboxSession(const SandboxOptions& options);
// Runs a session and prints its JSON line on stdout; returns 0 (also when the runner died), 1
// with a line on stderr when a ranked run could not start.
int RunSandbox(const SandboxOptions& options);
