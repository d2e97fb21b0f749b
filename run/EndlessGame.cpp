/*
 * Drives a run through None, Ready, Runing and Failed, each step guarded so that it is taken only
 * from the state before it. Update copies the player's speed and distance into the run data and
 * lays road ahead; LateUpdate removes road behind. Events bring in collected rewards and the
 * player's death, which ends the run.
 */
#include "run/EndlessGame.h"

#include <cmath>

#include "core/EventMgr.h"
#include "engine/Random.h"
#include "engine/Template.h"
#include "run/CameraCtrl.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RaceRoad.h"
#include "run/RunHandOver.h"

void EndlessGame::Awake() {
  GameWorld::Awake();
  _raceroad = gameObject().GetComponentInChildren<::RaceRoad>(true);
  _player = gameObject().GetComponentInChildren<::Player>(true);
  EventMgr<GameEvent>::Add(GameEvent::GameRewardScore,
                           EventMgr<GameEvent>::Action(this, &EndlessGame::OnGameRewardScore));
  EventMgr<PlayerAction>::Add(PlayerAction::Dead,
                              EventMgr<PlayerAction>::Action(this, &EndlessGame::OnPlayerDead));
  // Must exist before ReadyGame, which passes this object on to RunHandOver.
  RuntimeData = std::make_shared<EndlessGameRunTimeData>();
  ReadyGame();
}

void EndlessGame::OnDestroy() {
  EventMgr<GameEvent>::Remove(GameEvent::GameRewardScore,
                              EventMgr<GameEvent>::Action(this, &EndlessGame::OnGameRewardScore));
  EventMgr<PlayerAction>::Remove(PlayerAction::Dead,
                                 EventMgr<PlayerAction>::Action(this, &EndlessGame::OnPlayerDead));
  GameWorld::OnDestroy();
}

void EndlessGame::Read(engine::FieldReader& fields) {
  fields.Get("PreCreateRoadDistance", PreCreateRoadDistance);
  fields.Get("DelRoadDistance", DelRoadDistance);
}

void EndlessGame::ReadyGame() {
  if (_state != EndlessGameState::None) return;
  _state = EndlessGameState::Ready;
  RunHandOver::Ready(*this);
  GameWorld::ReadyGame();
}

void EndlessGame::StartGame() {
  if (_state != EndlessGameState::Ready) return;
  _state = EndlessGameState::Runing;
  if (_player) _player->Active = true;
  RunHandOver::Start(*this);
  GameWorld::StartGame();
}

void EndlessGame::GameFailed() {
  if (_state != EndlessGameState::Runing) return;
  // Set before the dispatch, so a second death reported by a listener stops at the guard above.
  _state = EndlessGameState::Failed;
  EventMgr<GameEvent>::Dispatch(GameEvent::GameFailed, static_cast<GameWorld*>(this));
  RunHandOver::End(*this);
}

void EndlessGame::Update() {
  auto data = Data();
  if (data && _player) {
    if (_state == EndlessGameState::Runing) data->Time += engine::GetTime().deltaTime;
    data->Speed = _player->Speed;
    data->DisScore = static_cast<int64_t>(std::floor(_player->gameObject().position().z));
  }
  GrowRoad();
}

void EndlessGame::LateUpdate() {
  RecycleRoad();
}

// Indices 0 to 2 give chunks 1, 2, 3 in order. Later draws shift upwards: 2 to 50 up to index 50,
// 31 to 80 up to 99, 61 to 100 up to 200, then 81 to 100.
int EndlessGame::ChunkNumberForIndex(int i) {
  // engine::Random::Range(int, int) excludes its maximum.
  if (i <= 2) return i + 1;
  if (i <= 50) return engine::Random::Range(2, 51);
  if (i <= 99) return engine::Random::Range(31, 81);
  if (i <= 200) return engine::Random::Range(61, 101);
  return engine::Random::Range(81, 101);
}

std::string EndlessGame::ChunkId(int n) {
  std::string id = std::to_string(n);
  while (id.size() < 3) id.insert(id.begin(), '0');
  return id;
}

void EndlessGame::GrowRoad() {
  if (!_raceroad || !_player) return;
  float z = _player->gameObject().position().z;
  // With 500 ahead and the player at z 120, chunks are added until the road reaches 620. A failed
  // AddChunk ends the loop, which would otherwise retry without progress.
  while (_raceroad->TotalDisance() - z < static_cast<float>(PreCreateRoadDistance)) {
    if (!_raceroad->AddChunk(ChunkId(ChunkNumberForIndex(_raceroad->IndexCount())))) break;
  }
}

void EndlessGame::RecycleRoad() {
  if (!_raceroad || !_player) return;
  float z = _player->gameObject().position().z;
  // Distance counts from the front chunk's position: at a limit of 500, a chunk at z 100 goes once
  // the player reaches 600.
  while (!_raceroad->Chunks.empty() && z - _raceroad->Chunks.front()->gameObject().position().z >=
                                           static_cast<float>(DelRoadDistance)) {
    _raceroad->DelChunk();
  }
}

void EndlessGame::OnGameRewardScore(std::any para) {
  // The pointer form of any_cast gives null for any type but exactly RewardObstacle*, so a wrong
  // payload is ignored.
  auto* const* pro = std::any_cast<RewardObstacle*>(&para);
  auto data = Data();
  if (!pro || !*pro || !data) return;
  const RewardObstacle& ro = **pro;
  data->totalAwardsScore += ro.Reward;
  data->awardsCount += 1;
  const std::string serial = ro.RoadChunkID.value_or("");
  GameBlock* block = nullptr;
  for (auto& b : data->blocks)
    if (b.serial == serial) {
      block = &b;
      break;
    }
  // Rewards without a chunk id share the block with the empty serial. Two rewards of one id in
  // chunk "017" make one award with count 2.
  if (!block) block = &data->blocks.emplace_back();
  block->serial = serial;
  const std::string id = ro.ID();
  GameBlockAward* award = nullptr;
  for (auto& a : block->awards)
    if (a.id == id) {
      award = &a;
      break;
    }
  if (!award) award = &block->awards.emplace_back();
  award->id = id;
  award->count += 1;
}

void EndlessGame::OnPlayerDead(std::any) {
  GameFailed();
}
