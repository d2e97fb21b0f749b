#pragma once
// The generic base of a game mode and of the objects that take part in it.
#include <any>
#include <vector>

#include "engine/Object.h"

class CameraCtrl;
class GameUnit;

class GameWorld : public engine::Component {
 public:
  // The world created last, or nullptr once it is gone.
  static GameWorld* Instance() { return _instance.Get(); }

  // For the endless run a std::shared_ptr<EndlessGameRunTimeData>; see GetRunTimeData.
  std::any RuntimeData;
  std::vector<engine::Ref<GameUnit>> Units;
  ::CameraCtrl* CameraCtrl = nullptr;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  virtual void ReadyGame();
  virtual void StartGame();

  // RuntimeData as a T (held by shared_ptr), or nullptr when unset or of another type.
  template <class T>
  std::shared_ptr<T> GetRunTimeData() const {
    if (auto* p = std::any_cast<std::shared_ptr<T>>(&RuntimeData)) return *p;
    return nullptr;
  }
  template <class T>
  T* FindGameUnit() const {
    for (const auto& u : Units)
      if (auto* t = dynamic_cast<T*>(u.Get())) return t;
    return nullptr;
  }
  // Calls GameUpdate on every unit present when the walk starts; a unit that throws is skipped.
  void GameUpdate();

 protected:
  static inline engine::Ref<GameWorld> _instance;
};

class GameUnit : public engine::Component {
 public:
  void Start() override;
  void OnDestroy() override;
  virtual void GameUpdate(float /*deltaTime*/) {}
};
