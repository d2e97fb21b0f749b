#pragma once
// The endless run: its states, its per-frame step and the booking of collected rewards.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/GameWorld.h"
#include "wallet/NftData.h"

class RaceRoad;
class Player;
class RewardObstacle;

enum class EndlessGameState : int32_t { None = 0, Ready = 1, Runing = 2, Failed = 3 };

struct GameEndProps {
  std::string propsId;
  int64_t useTime = 0;  // milliseconds into the run
};

struct GameBlockAward {
  std::string id;
  int32_t count = 0;
};

struct GameBlock {
  std::string serial;  // the chunk id, e.g. "017"
  std::vector<GameBlockAward> awards;
};

struct EndlessGameRunTimeData {
  int64_t BestScore = 0;
  float Time = 0;
  float Speed = 0;
  int64_t DisScore = 0;
  int64_t totalAwardsScore = 0;
  std::optional<std::string> seasonId;
  std::optional<std::string> gameToken;
  std::vector<GameEndProps> props;
  int32_t awardsCount = 0;
  std::vector<GameBlock> blocks;
  std::shared_ptr<NftData> nft;         // the NFT chosen for the run; nothing in the run reads it
  std::map<int32_t, int32_t> PropsMap;  // 20001 rocket, 20002 helmet, 20003 magnet
};

class EndlessGame : public GameWorld {
 public:
  int32_t PreCreateRoadDistance = 500;
  int32_t DelRoadDistance = 500;

  ::Player* Player() const { return _player; }
  EndlessGameState State() const { return _state; }
  ::RaceRoad* raceRoad() const { return _raceroad; }

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;
  void Read(engine::FieldReader& fields) override;

  void ReadyGame() override;
  void StartGame() override;
  void GameFailed();

  void OnGameRewardScore(std::any para);
  void OnPlayerDead(std::any para);

  // The chunk number to lay at road index i, and the chunk id of a number ("007").
  static int ChunkNumberForIndex(int i);
  static std::string ChunkId(int n);
  // Whether chunk number n can still be drawn at road index `index` or later.
  static bool ChunkCanComeBack(int n, int index);

 private:
  std::shared_ptr<EndlessGameRunTimeData> Data() const {
    return GetRunTimeData<EndlessGameRunTimeData>();
  }
  void GrowRoad();
  void RecycleRoad();
  void ReleaseSpentChunks();

  ::RaceRoad* _raceroad = nullptr;
  ::Player* _player = nullptr;
  EndlessGameState _state = EndlessGameState::None;
};
