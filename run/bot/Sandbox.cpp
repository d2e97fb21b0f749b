#include "run/bot/Sandbox.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/EventMgr.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Services.h"
#include "engine/physics/Physics.h"
#include "run/CheatingWarningUI.h"
#include "run/EndlessGame.h"
#include "run/EndlessGameResultUI.h"
#include "run/EndlessGamingUI.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RaceRoad.h"
#include "run/Register.h"
#include "run/RunHandOver.h"
#include "run/bot/RankedSandbox.h"
#include "run/bot/RoadBot.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

namespace {
// Length of one frame in seconds. It is the world's step, and FindKiller also uses it to work out
// how far the runner moved in a frame, so both must use the same value.
constexpr float kDt = 1.f / 60;
// How long a headless ranked run waits for the backend, in frames (each waits up to 10 ms on
// the sockets).
constexpr int kNetworkFrames = 1200;

const char* StateName(EndlessGameState s) {
  switch (s) {
    case EndlessGameState::None:
      return "None";
    case EndlessGameState::Ready:
      return "Ready";
    case EndlessGameState::Runing:
      return "Runing";
    case EndlessGameState::Failed:
      return "Failed";
  }
  return "?";
}

// "<chunk id>/<obstacle name>" of what killed the runner, as the runner keeps it.
std::string Killer(EndlessGame& game) {
  Player* pl = game.Player();
  engine::GameObject* k = pl ? pl->killer() : nullptr;
  if (!k) return "";
  RoadChunk* chunk = k->GetComponentInParent<RoadChunk>(true);
  return (chunk ? chunk->ID() : std::string("?")) + "/" + k->name();
}
}  // namespace

std::string SandboxResult::ToJson() const {
  nlohmann::ordered_json j;
  j["seed"] = seed;
  j["frames"] = frames;
  j["state"] = state;
  j["runTime"] = runTime;
  j["z"] = z;
  j["DisScore"] = DisScore;
  j["totalAwardsScore"] = totalAwardsScore;
  j["awardsCount"] = awardsCount;
  j["chunksLaid"] = chunksLaid;
  j["firstChunks"] = firstChunks;
  j["blocks"] = nlohmann::ordered_json::parse(blocksJson.empty() ? "[]" : blocksJson);
  j["killedBy"] = killedBy;
  j["killedAtZ"] = killedAtZ;
  j["killedAtSpeed"] = killedAtSpeed;
  j["finalScore"] = finalScore;
  j["code"] = code;
  j["screen"] = screen;
  if (!error.empty()) j["error"] = error;
  return j.dump();
}

void RegisterSandboxComponents() {
  RegisterRunSceneComponents();
}

SandboxSession::SandboxSession(engine::World& world, const SandboxOptions& options)
    : world_(world), options_(options) {
  RegisterRunSceneComponents();
  input_ = dynamic_cast<engine::ScriptedInput*>(world.services().input.get());
  engine::Random::Seed(options.seed);
  if (options.ranked) ranked_ = std::make_unique<RankedSandbox>(world, options.props.value_or(0));
  if (!world.LoadScene("EndLess")) return;
  world.Step(kDt);
  game_ = world.FindObjectOfType<EndlessGame>();
  if (!game_) return;
  deadId_ = EventMgr<PlayerAction>::Add(PlayerAction::Dead, [this](std::any) {
    if (!game_ || !game_->Player()) return;
    killedBy_ = Killer(*game_);
    killedAtZ_ = game_->Player()->gameObject().position().z;
    killedAtSpeed_ = game_->Player()->Speed;
  });
  if (ranked_) {
    // Each later load of the run scene (the result screen's Next or Back) is another run.
    sceneId_ = world.OnSceneLoaded([this](const std::string& scene) {
      if (scene != "EndLess") return;
      game_ = world_.FindObjectOfType<EndlessGame>();
      BeginRun();
    });
  }
  BeginRun();
}

void SandboxSession::BeginRun() {
  bot_.reset();
  killedBy_.clear();
  killedAtZ_ = 0;
  killedAtSpeed_ = 0;
  entered_.clear();
  enteredIndex_ = -1;
  answeredAt_ = 0;
  fingerDown_ = false;
  runningFrames_ = 0;
  if (!game_) return;
  ++runsBegun_;
  // A finger the bot still holds from the last run (it pressed Next, or died holding it) gives
  // the new run no down edge: it would never start.
  if (input_ && input_->pointerHeld()) input_->Release();
  if (options_.bot && input_)
    bot_ = std::make_unique<RoadBot>(
        *game_, *input_,
        RoadBotOptions{options_.botReactionMs, options_.botFingerSpeed, options_.seed});
  if (ranked_) {
    ranked_->BeginRun(game_);
    return;
  }
  // As the pre-run check does: the HUD opens, then the run gets its record; the HUD's first
  // finger movement starts the run.
  UIRoot::Instance()->Open<EndlessGamingUI>();
  auto data = std::make_shared<EndlessGameRunTimeData>();
  for (int32_t id :
       {EndlessGamingUI::kRocketId, EndlessGamingUI::kHelmetId, EndlessGamingUI::kMagnetId})
    data->PropsMap[id] = options_.props.value_or(2);
  game_->RuntimeData = data;
}

SandboxSession::~SandboxSession() {
  // Both callbacks use this session, so they are removed before its members are destroyed. An id
  // of -1 means nothing was registered.
  if (deadId_ >= 0) EventMgr<PlayerAction>::Remove(deadId_);
  if (sceneId_ >= 0) world_.RemoveSceneLoaded(sceneId_);
}

std::string SandboxSession::wallet() const {
  return ranked_ ? ranked_->wallet() : "";
}

// Offline the run has its record from the constructor on, so there is nothing to wait for.
bool SandboxSession::running() const {
  return !ranked_ || ranked_->running();
}

bool SandboxSession::runEnded() const {
  return !game_ || game_->State() == EndlessGameState::Failed;
}

void SandboxSession::EndRun() {
  if (!game_ || game_->State() == EndlessGameState::Failed) return;
  // A run whose finger never started it is still Ready; it is started first so that it ends as a
  // started run.
  if (game_->State() == EndlessGameState::Ready) game_->StartGame();
  if (Player* pl = game_->Player()) pl->Kill();
  // A rocket or a shield refuses the kill; the run still ends here.
  if (game_->State() != EndlessGameState::Failed) game_->GameFailed();
}

void SandboxSession::BeforeFrame() {
  if (!game_) return;
  if (options_.autoContinue) AutoContinue();
  if (!running()) return;  // the finger waits for the HUD
  if (options_.autoContinue && ranked_ && bot_ && !runEnded() &&
      ++runningFrames_ > static_cast<uint64_t>(options_.seconds * 60 + 0.5f)) {
    // The time is up: the run ends as a death would, so it is reported.
    EndRun();
    return;
  }
  if (bot_)
    bot_->Act();
  else if (!fingerDown_ && input_) {
    // One finger, held still from the first frame of each run (a reloaded scene's touch
    // surface needs a press of its own).
    if (input_->pointerHeld()) input_->Release();
    input_->Press({540, 900});
    fingerDown_ = true;
  }
}

void SandboxSession::AfterFrame() {
  ++frames_;
  if (!game_ || !game_->Player() || !game_->raceRoad()) return;
  const float z = game_->Player()->gameObject().position().z;
  for (RoadChunk* c : game_->raceRoad()->Chunks) {
    const float start = c->gameObject().position().z;
    if (z >= start && z < start + c->Length && c->Index > enteredIndex_) {
      enteredIndex_ = c->Index;
      entered_.push_back({c->ID(), game_->Player()->Speed});
    }
  }
}

void SandboxSession::AutoContinue() {
  if (!ranked_ || !ranked_->endAnswer()) return;
  // 0 means no answer has been noted yet; BeginRun sets it back for the next run.
  if (answeredAt_ == 0) answeredAt_ = frames_;
  // The result screen's intro and count-up play, then the bot moves on as a player would.
  if (frames_ - answeredAt_ < 5 * 60) return;
  // The wait starts again after each click. With an answer noted at frame 1000 the clicks come at
  // 1300, 1600 and so on, until a new run resets the count.
  answeredAt_ = frames_;
  UIRoot* root = UIRoot::Instance();
  if (auto* result = root->FindUI<EndlessGameResultUI>(); result && result->NextBtn)
    result->NextBtn->Click();
  else if (auto* cheat = root->FindUI<CheatingWarningUI>(); cheat && cheat->ReplayBtn)
    cheat->ReplayBtn->Click();
  else if (auto* tip = root->FindUI<NormalTipUI>(); tip && tip->BackBtn)
    tip->BackBtn->Click();
}

// Ranked, a failed run is not over yet: the session goes on until the end report is answered or
// the ranked part fails. Offline the failed state is enough.
bool SandboxSession::over() const {
  if (!game_) return true;
  if (ranked_) return ranked_->failed() || ranked_->endAnswer().has_value();
  return game_->State() == EndlessGameState::Failed;
}

SandboxResult SandboxSession::Result() const {
  SandboxResult result;
  result.seed = options_.seed;
  result.frames = frames_;
  if (!game_) {
    result.state = "NoScene";
    return result;
  }
  std::optional<int64_t> reportedScore;
  if (ranked_) {
    result.error = ranked_->failure();
    if (const auto& a = ranked_->endAnswer()) {
      result.code = a->code;
      result.screen = a->screen;
    }
    reportedScore = ranked_->endAnswer() ? std::optional<int64_t>(ranked_->endAnswer()->finalScore)
                                         : std::nullopt;
  }
  result.killedBy = killedBy_;
  result.killedAtZ = killedAtZ_;
  result.killedAtSpeed = killedAtSpeed_;
  result.entered = entered_;
  auto data = game_->GetRunTimeData<EndlessGameRunTimeData>();
  result.state = StateName(game_->State());
  if (Player* pl = game_->Player()) result.z = pl->gameObject().position().z;
  if (RaceRoad* road = game_->raceRoad()) {
    result.chunksLaid = road->IndexCount();
    for (const auto& id : road->firstIds())
      result.firstChunks += (result.firstChunks.empty() ? "" : ",") + id;
  }
  if (data) {
    result.runTime = data->Time;
    result.DisScore = data->DisScore;
    result.totalAwardsScore = data->totalAwardsScore;
    result.awardsCount = data->awardsCount;
    // Ranked: the score the end report carried.
    result.finalScore = reportedScore.value_or(RunHandOver::FinalScore(*data));
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const auto& b : data->blocks) {
      nlohmann::ordered_json awards = nlohmann::ordered_json::array();
      for (const auto& a : b.awards) awards.push_back({{"id", a.id}, {"count", a.count}});
      blocks.push_back({{"serial", b.serial}, {"awards", awards}});
    }
    result.blocksJson = blocks.dump();
  }
  return result;
}

SandboxResult RunSandboxSession(const SandboxOptions& options) {
  SandboxResult result;
  result.seed = options.seed;
  std::filesystem::path dir = options.dataDir;
  bool ownDir = dir.empty();
  if (ownDir)
    dir = std::filesystem::temp_directory_path() /
          ("endless-sandbox-" + std::to_string(::getpid()) + "-" + std::to_string(options.seed));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  {
    engine::Services services = options.resourcesDir.empty()
                                    ? engine::Services::Headless(dir)
                                    : engine::Services::Headless(dir, options.resourcesDir);
    engine::World world(&services);
    world.SetFixedStep(kDt);
    SandboxSession session(world, options);
    if (session.ok()) {
      engine::HttpClient* http = world.services().http.get();
      auto frame = [&] {
        // Backend answers arrive without sleeps: wait on the sockets between frames.
        if (http && http->inFlight() > 0) http->WaitForActivity(10);
        session.BeforeFrame();
        world.Step(kDt);
        session.AfterFrame();
      };
      // Login and game start: bounded by frames (with the socket waits, seconds of real time).
      for (int f = 0; f < kNetworkFrames && !session.running() && !session.over(); ++f) frame();
      const uint64_t frames = static_cast<uint64_t>(options.seconds * 60 + 0.5f);
      for (uint64_t f = 0;
           f < frames && session.running() && !session.over() && !session.runEnded(); ++f)
        frame();
      if (session.ranked() && session.running()) {
        // The time is up: the run ends as a death would, so it is reported.
        session.EndRun();
        for (int f = 0; f < kNetworkFrames && !session.over(); ++f) frame();
      }
    }
    result = session.Result();
  }
  if (ownDir) std::filesystem::remove_all(dir, ec);
  return result;
}

// The JSON line is printed and flushed first, also for a ranked run that failed; only a non-empty
// error changes the exit code.
int RunSandbox(const SandboxOptions& options) {
  const SandboxResult result = RunSandboxSession(options);
  std::printf("%s\n", result.ToJson().c_str());
  std::fflush(stdout);
  if (result.error.empty()) return 0;
  std::fprintf(stderr, "endless: the ranked run could not start: %s\n", result.error.c_str());
  return 1;
}
