/*
 * Keeps the current world and passes each frame on to its units. Units enter the list in their own
 * Start and leave it in OnDestroy, so a world must have run Awake before its units start; a unit
 * that finds no world is not registered.
 */
#include "run/GameWorld.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/EventMgr.h"
#include "engine/Log.h"
#include "run/CameraCtrl.h"

void GameWorld::Awake() {
  _instance = ref<GameWorld>();
  CameraCtrl = gameObject().GetComponentInChildren<::CameraCtrl>(true);
}

void GameWorld::Update() {
  GameUpdate();
}

void GameWorld::OnDestroy() {
  // A newer world may have taken the place already; the old one must not clear it.
  if (_instance.Get() == this) _instance.Reset();
}

void GameWorld::ReadyGame() {
  EventMgr<GameEvent>::Dispatch(GameEvent::GameReady, this);
  engine::Log::Info("ReadyGame");
}

void GameWorld::StartGame() {
  EventMgr<GameEvent>::Dispatch(GameEvent::GameStart, this);
  engine::Log::Info("StartGame");
}

void GameWorld::GameUpdate() {
  auto units = Units;  // units added or removed meanwhile do not disturb the walk
  float dt = engine::GetTime().deltaTime;
  for (auto& u : units) {
    GameUnit* unit = u.Get();
    // A unit destroyed earlier in this walk is still in the copy, but its reference is empty.
    if (!unit) continue;
    try {
      unit->GameUpdate(dt);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("GameUpdate: ") + e.what());
    } catch (...) {
      engine::Log::Error("GameUpdate: unknown exception");
    }
  }
}

void GameUnit::Start() {
  if (GameWorld* w = GameWorld::Instance()) w->Units.push_back(ref<GameUnit>());
}

void GameUnit::OnDestroy() {
  GameWorld* w = GameWorld::Instance();
  if (!w) return;
  // Drops this unit and, in the same pass, entries whose unit is already gone.
  std::erase_if(w->Units,
                [this](const engine::Ref<GameUnit>& u) { return !u.Get() || u.Get() == this; });
}
