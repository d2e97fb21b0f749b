#pragma once
// The things the runner meets on the road: killing barriers, rush and track-slip pads, the
// one-time swipe hints and reward pick-ups; and a pooled manager that hands them out by id.
#include <optional>
#include <string>

#include "core/MonoPool.h"
#include "core/MonoSingleton.h"
#include "engine/Object.h"

class Player;
class RoadChunk;

class ObstacleBase : public engine::Component, public IMonoPoolObj {
 public:
  // The object's name up to the first space: "Coin 3" and "Coin 4" are both "Coin".
  std::string ID() const;
  void OnGet() override { gameObject().SetActive(true); }
  void OnSet() override { gameObject().SetActive(false); }

 protected:
  // The runner when `other` is the runner's own body (not one of its child volumes).
  static Player* RunnerOf(engine::Collider& other);
};

class KillObstacle : public ObstacleBase {
 public:
  void OnTriggerEnter(engine::Collider& other) override;
};

class RushObstacle : public ObstacleBase {
 public:
  void OnTriggerEnter(engine::Collider& other) override;
};

class TurnObstacle : public ObstacleBase {
 public:
  float Time = 1;
  void OnTriggerEnter(engine::Collider& other) override;
  void Read(engine::FieldReader& fields) override;
};

class UpGuideObstacle : public ObstacleBase {
 public:
  bool _acitve = false;
  void OnTriggerEnter(engine::Collider& other) override;
};

class DownGuideObstacle : public ObstacleBase {
 public:
  bool _acitve = false;
  void OnTriggerEnter(engine::Collider& other) override;
};

class RewardObstacle : public ObstacleBase {
 public:
  static inline float _minSoundSpacing = 0.1f;
  static inline float _lastSoundTime = -0.1f;

  std::optional<std::string> RoadChunkID;
  int32_t Reward = 1;

  bool isRewarded() const { return _Rewarded; }
  ::RoadChunk* RoadChunk() const { return _rc; }

  void Awake() override;
  void Start() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void Read(engine::FieldReader& fields) override;
  void GetReward();

 private:
  bool _Rewarded = false;
  ::RoadChunk* _rc = nullptr;
};

class ObstacleMgr : public MonoSingleton<ObstacleMgr> {
 public:
  ObstacleBase* Get(const std::string& id);
  void Set(ObstacleBase* o);

 private:
  MonoPool<ObstacleBase> _pool;
};
