/*
 * Lays road chunks end to end along z and recycles both the chunks and the scenery beside them. A
 * chunk comes from the pool when an idle one carries the wanted name, otherwise from a factory;
 * deleting hands the oldest chunk back. Scenery blocks instead jump ahead of their target and
 * reshuffle which children show.
 */
#include "run/RaceRoad.h"

#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Template.h"

void RoadChunk::Read(engine::FieldReader& fields) {
  fields.Get("Length", Length);
}

RoadChunk* RaceRoad::AddChunk(const std::string& id) {
  engine::GameObject* road = &gameObject();
  _pool.Factory = [road, id]() -> RoadChunk* {
    engine::GameObject* obj = engine::GameObject::Instantiate("RoadChunks/" + id, road);
    if (!obj) return nullptr;
    // The pool lookup below matches on this name and RoadChunk::ID() returns it, so it has to be
    // the bare id.
    obj->SetName(id);
    RoadChunk* chunk = obj->GetComponent<RoadChunk>();
    if (!chunk) {
      engine::Log::Error("RoadChunks/" + id + " has no RoadChunk");
      engine::GameObject::Destroy(obj);
    }
    return chunk;
  };
  RoadChunk* chunk = _pool.Get([&id](RoadChunk* c) { return c->gameObject().name() == id; });
  if (!chunk) {
    engine::Log::Error("missing road chunk " + id);
    return nullptr;
  }
  // With chunks of Length 100 the third one lands at z 200. DelChunk does not rewind the total or
  // the index.
  chunk->gameObject().SetLocalPosition({0, 0, _totalDistance});
  Chunks.push_back(chunk);
  if (_firstIds.size() < 3) _firstIds.push_back(id);
  chunk->Index = _indexCount;
  _indexCount += 1;
  _totalDistance += chunk->Length;
  return chunk;
}

bool RaceRoad::DelChunk() {
  if (Chunks.empty()) return false;
  _pool.Set(Chunks.front());
  Chunks.erase(Chunks.begin());
  return true;
}

int RaceRoad::ReleaseIdle(const std::function<bool(const RoadChunk&)>& gone) {
  std::vector<RoadChunk*> taken = _pool.Take([&](RoadChunk* c) { return gone(*c); });
  for (RoadChunk* c : taken) engine::GameObject::Destroy(&c->gameObject());
  return static_cast<int>(taken.size());
}

void RoadEnvironment::Read(engine::FieldReader& fields) {
  fields.Get("Target", Target);
}

void RoadEnvironment::Awake() {
  RandomChildren();
}

void RoadEnvironment::Update() {
  engine::GameObject* target = Target.Get();
  if (!target) return;
  engine::Vec3 p = gameObject().position();
  // A target at z 1000 and a block at 249 are 751 apart, so the block moves to 2749.
  if (target->position().z - p.z > 750) {
    p.z += 2500;
    gameObject().SetPosition(p);
    RandomChildren();
  }
}

void RoadEnvironment::RandomChildren() {
  auto children = gameObject().children();
  for (engine::GameObject* child : children) child->SetActive(engine::Random::Range(0, 100) < 75);
}
