#include "run/bot/Sandbox.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/EventMgr.h"
#include "core/Sound.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Services.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Register.h"
#include "run/EndlessGame.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RaceRoad.h"
#include "run/Register.h"
#include "run/bot/RoadBot.h"

namespace {
constexpr float kDt = 1.f / 60;

void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterPhysicsComponents();
  engine::ui::RegisterUiComponents();
  RegisterRunComponents();
}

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

float Gap(float amin, float amax, float bmin, float bmax) {
  return std::max(0.f, std::max(amin - bmax, bmin - amax));
}

// The killing obstacle the runner ran into this frame: the one nearest to its capsule swept
// back over the frame's travel (the contact is found along the path of the move).
std::string FindKiller(EndlessGame& game, float& atZ) {
  Player* pl = game.Player();
  RaceRoad* road = game.raceRoad();
  if (!pl || !road || !pl->capsuleMover()) return "";
  engine::Bounds body = pl->capsuleMover()->bounds();
  atZ = pl->gameObject().position().z;
  body.min.z -= pl->Speed * kDt + 0.5f;
  std::string best;
  float bestGap = 8;
  for (RoadChunk* chunk : road->Chunks)
    for (auto* k : chunk->gameObject().GetComponentsInChildren<KillObstacle>()) {
      auto* col = k->gameObject().GetComponent<engine::BoxCollider>();
      if (!col) continue;
      engine::Bounds b = col->bounds();
      float gap = Gap(body.min.x, body.max.x, b.min.x, b.max.x) +
                  Gap(body.min.y, body.max.y, b.min.y, b.max.y) +
                  Gap(body.min.z, body.max.z, b.min.z, b.max.z);
      if (gap < bestGap) {
        bestGap = gap;
        best = chunk->ID() + "/" + k->gameObject().name();
      }
    }
  return best;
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
  return j.dump();
}

void RegisterSandboxComponents() {
  RegisterOnce();
}

SandboxSession::SandboxSession(engine::World& world, const SandboxOptions& options)
    : world_(world), options_(options) {
  RegisterOnce();
  input_ = dynamic_cast<engine::ScriptedInput*>(world.services().input.get());
  engine::Random::Seed(options.seed);
  if (!world.LoadScene("EndLess")) return;
  world.Step(kDt);
  game_ = world.FindObjectOfType<EndlessGame>();
  if (!game_) return;
  game_->RuntimeData = std::make_shared<EndlessGameRunTimeData>();
  // Until the HUD takes this over, the first finger movement starts the run here.
  EndlessGame* game = game_;
  startId_ = EventMgr<GameEvent>::Add(GameEvent::GamingInputMove, [game](std::any) {
    if (game->State() == EndlessGameState::Ready) game->StartGame();
  });
  deadId_ = EventMgr<PlayerAction>::Add(
      PlayerAction::Dead, [this](std::any) { killedBy_ = FindKiller(*game_, killedAtZ_); });
  if (options.bot && input_)
    bot_ = std::make_unique<RoadBot>(*game_, *input_,
                                     RoadBotOptions{options.botReactionMs, options.botFingerSpeed});
  // The run's music, as the hand-over to the screens will start it when the run is ready and
  // stop it when the run fails.
  Sound::Instance()->SetBGM("Sound/background");
  failedId_ = EventMgr<GameEvent>::Add(GameEvent::GameFailed, [](std::any) {
    if (Sound* sound = Sound::Instance()) sound->SetBGM("");
  });
}

SandboxSession::~SandboxSession() {
  if (startId_ >= 0) EventMgr<GameEvent>::Remove(startId_);
  if (deadId_ >= 0) EventMgr<PlayerAction>::Remove(deadId_);
  if (failedId_ >= 0) EventMgr<GameEvent>::Remove(failedId_);
}

void SandboxSession::BeforeFrame() {
  if (!game_) return;
  if (bot_)
    bot_->Act();
  else if (frames_ == 0 && input_)
    input_->Press({540, 900});  // one finger, held still
}

void SandboxSession::AfterFrame() {
  ++frames_;
  if (!game_ || !game_->Player() || !game_->raceRoad()) return;
  const float z = game_->Player()->gameObject().position().z;
  for (RoadChunk* c : game_->raceRoad()->Chunks) {
    const float start = c->gameObject().position().z;
    if (z >= start && z < start + c->Length && c->Index > enteredIndex_) {
      enteredIndex_ = c->Index;
      entered_.push_back(c->ID());
    }
  }
}

bool SandboxSession::over() const {
  return !game_ || game_->State() == EndlessGameState::Failed;
}

SandboxResult SandboxSession::Result() const {
  SandboxResult result;
  result.seed = options_.seed;
  result.frames = frames_;
  if (!game_) {
    result.state = "NoScene";
    return result;
  }
  result.killedBy = killedBy_;
  result.killedAtZ = killedAtZ_;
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
    engine::Services services = engine::Services::Headless(dir);
    engine::World world(&services);
    world.SetFixedStep(kDt);
    SandboxSession session(world, options);
    if (session.ok()) {
      const uint64_t frames = static_cast<uint64_t>(options.seconds * 60 + 0.5f);
      for (uint64_t f = 0; f < frames && !session.over(); ++f) {
        session.BeforeFrame();
        world.Step(kDt);
        session.AfterFrame();
      }
    }
    result = session.Result();
  }
  if (ownDir) std::filesystem::remove_all(dir, ec);
  return result;
}

int RunSandbox(const SandboxOptions& options) {
  std::printf("%s\n", RunSandboxSession(options).ToJson().c_str());
  std::fflush(stdout);
  return 0;
}
