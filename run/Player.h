#pragma once
// The runner: forward speed law, jump arc, slide, steering, the props' effects and death.
#include <any>
#include <cstdint>

#include "core/MonoTimer.h"
#include "engine/Object.h"
#include "run/GameWorld.h"

namespace engine {
class Animator;
class CharacterMover;
}  // namespace engine

enum class PlayerAction : int32_t { Idel = 0, Runing = 1, Jump = 2, Squat = 4, Dead = 5 };

class Player : public GameUnit {
 public:
  float Speed = 80;
  float Gravity = 500;
  engine::Animator* AnimCtrl = nullptr;
  bool Active = false;
  engine::Ref<engine::GameObject> RocketObj, HelmetObj, MagnetObj, TrackslipObj;
  float deltaTimeSpeed = 80;

  PlayerAction Action() const { return _action; }
  // Stores the action and dispatches it on the bus, every time.
  void Action(PlayerAction value);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void Read(engine::FieldReader& fields) override;

  void OnGamingInputMove(std::any para);
  void Jump();
  void Squat();
  bool Rocket();
  bool Helmet();
  bool Magnet();
  bool Rush();
  bool Trackslip(float time);
  // `by`: the killing obstacle's object, kept as the killer when the kill lands.
  void Kill(engine::GameObject* by = nullptr);
  // What the fatal kill came from (empty before the death, or for a kill from no obstacle).
  engine::GameObject* killer() const { return _killer.Get(); }

  engine::CharacterMover* capsuleMover() const { return _capsuleMover; }
  bool jumping() const { return bool(_jumpTimer); }
  bool sliding() const { return bool(_squatTimer); }
  bool rocketing() const { return bool(_rocketTimer); }
  bool trackslipping() const { return bool(_trackslipTimer); }
  bool rushing() const { return bool(_rushTimer); }
  bool helmetRunning() const { return bool(_helmetTimer); }
  bool hitReacting() const { return bool(_hitTimer); }

 private:
  static bool IsOn(const engine::Ref<engine::GameObject>& o) { return o && o->activeSelf(); }
  static void SetOn(const engine::Ref<engine::GameObject>& o, bool on) {
    if (o) o->SetActive(on);
  }
  void SetAni(int v);
  int Ani() const;
  void SetCapsule(float height, float centerY);
  // Knocked back and down once; the pose stays as it ends. Animator "Ani" 4 is the fallen
  // runner and "Fall" its progress in percent.
  void HitReaction();

  engine::CharacterMover* _capsuleMover = nullptr;
  PlayerAction _action = PlayerAction::Idel;
  MonoTimerHandle _jumpTimer, _squatTimer, _rocketTimer, _helmetTimer, _trackslipTimer, _rushTimer;
  MonoTimerHandle _hitTimer;
  engine::Ref<engine::GameObject> _killer;
};
