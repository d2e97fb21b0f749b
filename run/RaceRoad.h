#pragma once
// The road: chunks laid end to end along z, recycled through a pool; and the scenery blocks that
// leapfrog beside it.
#include <functional>
#include <string>
#include <vector>

#include "core/MonoPool.h"
#include "engine/Object.h"

class ObstacleBase;

class RoadChunk : public engine::Component, public IMonoPoolObj {
 public:
  int32_t Index = -1;
  float Length = 100;
  std::vector<ObstacleBase*> _obstacles;

  const std::string& ID() const { return gameObject().name(); }
  void OnGet() override { gameObject().SetActive(true); }
  void OnSet() override { gameObject().SetActive(false); }
  void Read(engine::FieldReader& fields) override;
};

class RaceRoad : public engine::Component {
 public:
  std::vector<RoadChunk*> Chunks;

  float TotalDisance() const { return _totalDistance; }
  int32_t IndexCount() const { return _indexCount; }

  // nullptr when the chunk resource is missing (logged).
  RoadChunk* AddChunk(const std::string& id);
  bool DelChunk();
  // Destroys the idle copies that `gone` says the road will never lay again; returns how many.
  int ReleaseIdle(const std::function<bool(const RoadChunk&)>& gone);
  const MonoPool<RoadChunk>& pool() const { return _pool; }
  // Ids of the first three chunks laid (for reports).
  const std::vector<std::string>& firstIds() const { return _firstIds; }

 private:
  float _totalDistance = 0;
  int32_t _indexCount = 0;
  MonoPool<RoadChunk> _pool;
  std::vector<std::string> _firstIds;
};

class RoadEnvironment : public engine::Component {
 public:
  engine::Ref<engine::GameObject> Target;

  void Awake() override;
  void Update() override;
  void Read(engine::FieldReader& fields) override;

 private:
  void RandomChildren();
};
