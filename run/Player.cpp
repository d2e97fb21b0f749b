#include "run/Player.h"

#include <algorithm>
#include <cmath>

#include "core/EventMgr.h"
#include "core/Sound.h"
#include "engine/Random.h"
#include "engine/Template.h"
#include "engine/physics/Animation.h"
#include "engine/physics/Physics.h"
#include "run/Obstacles.h"

namespace {
constexpr float kStandHeight = 20, kSlideHeight = 8;
// A finger movement is a jump or slide only when it is mostly vertical and longer than this.
constexpr float kSwipeThresholdPixels = 50;
// Sideways units per pixel of finger movement per second of frame time.
constexpr float kSteerUnitsPerPixel = 8;
// A jump turns gravity upward and eases it back to falling over its second; the arc peaks near
// 42 units after a third of a second and lands after two thirds.
constexpr float kJumpGravity = -250, kFallGravity = 500, kJumpSeconds = 1;
constexpr float kSlideSeconds = 1;
// The hit reaction: knocked back and down over a short moment, then still.
constexpr float kHitSeconds = 0.35f, kKnockBackSpeed = 40, kHitFallSpeed = 300;
constexpr int kAniRun = 0, kAniJump = 1, kAniSlide = 2, kAniRocket = 3, kAniKnockedDown = 4;
}  // namespace

void Player::Read(engine::FieldReader& fields) {
  fields.Get("Speed", Speed);
  fields.Get("Gravity", Gravity);
  fields.Get("AnimCtrl", AnimCtrl);
  fields.Get("RocketObj", RocketObj);
  fields.Get("HelmetObj", HelmetObj);
  fields.Get("MagnetObj", MagnetObj);
  fields.Get("TrackslipObj", TrackslipObj);
}

void Player::Action(PlayerAction value) {
  _action = value;
  EventMgr<PlayerAction>::Dispatch(value);
}

void Player::Awake() {
  _capsuleMover = gameObject().GetComponent<engine::CharacterMover>();
  EventMgr<GameEvent>::Add(GameEvent::GamingInputMove,
                           EventMgr<GameEvent>::Action(this, &Player::OnGamingInputMove));
  Speed = 80;
  deltaTimeSpeed = 80;
}

void Player::Start() {
  GameUnit::Start();
}

void Player::OnDestroy() {
  EventMgr<GameEvent>::Remove(GameEvent::GamingInputMove,
                              EventMgr<GameEvent>::Action(this, &Player::OnGamingInputMove));
  GameUnit::OnDestroy();
}

void Player::SetAni(int v) {
  if (AnimCtrl) AnimCtrl->SetInteger("Ani", v);
}
int Player::Ani() const {
  return AnimCtrl ? AnimCtrl->GetInteger("Ani") : 0;
}

// The centre is given as half the height by the callers, so the capsule's foot stays at 0: height
// 20 with centre 10, height 8 with centre 4.
void Player::SetCapsule(float height, float centerY) {
  if (!_capsuleMover) return;
  _capsuleMover->height = height;
  _capsuleMover->center = {0, centerY, 0};
}

void Player::Update() {
  if (!_capsuleMover) return;
  float dt = engine::GetTime().deltaTime;
  if (Active) {
    // The base speed grows by 1 each second, from 80 to 90 after ten seconds of running. It goes
    // on growing under a rocket or rush, whose timers write Speed themselves, so afterwards Speed
    // returns to the grown base and not to the value before the boost.
    deltaTimeSpeed += dt;
    if (!IsOn(RocketObj) && !_rushTimer) Speed = deltaTimeSpeed;
    _capsuleMover->Move({0, 0, Speed * dt});
    // Gravity is used as a speed, not an acceleration; a negative value lifts the runner.
    _capsuleMover->Move({0, -Gravity * dt, 0});
  }
  if (_capsuleMover->isGrounded() && _jumpTimer) {
    // Landing ends the jump without its completion: Gravity keeps the jump's last value.
    _jumpTimer->Destroy();
    _jumpTimer.Reset();
    if (Ani() == kAniJump) SetAni(kAniRun);
  }
}

void Player::OnGamingInputMove(std::any para) {
  // Under a rocket or during a slip the finger has no say, neither for steering nor for swipes.
  if (!Active || IsOn(RocketObj) || _trackslipTimer || !_capsuleMover) return;
  const auto* d = std::any_cast<engine::Vec3>(&para);
  if (!d) return;
  if (std::fabs(d->y) > kSwipeThresholdPixels && std::fabs(d->y) > std::fabs(d->x)) {
    if (d->y > 0)
      Jump();
    else
      Squat();
    return;
  }
  // A finger movement of 10 pixels in a frame of 0.02 s shifts the runner by 1.6 units.
  _capsuleMover->Move({d->x * kSteerUnitsPerPixel * engine::GetTime().deltaTime, 0, 0});
}

// A jump and a slide exclude each other: both set the animation, and the end of either would cut
// into the other.
void Player::Jump() {
  if (!Active || _jumpTimer || _squatTimer) return;
  Gravity = kJumpGravity;
  Action(PlayerAction::Jump);
  SetAni(kAniJump);
  // Its completion runs only if the runner has not landed within the second; normally Update
  // destroys the timer first.
  _jumpTimer = MonoTimer::Start(
      kJumpSeconds,
      [this] {
        SetAni(kAniRun);
        _jumpTimer.Reset();
        Gravity = kFallGravity;
      },
      &gameObject(),
      [this](float p) {
        // p falls from 1 to 0, so Gravity climbs from -250 to 500: at p = 0.5 it is 125, already
        // falling.
        Gravity = kJumpGravity + (kFallGravity - kJumpGravity) * std::clamp(1 - p, 0.f, 1.f);
      });
}

void Player::Squat() {
  if (!Active || _squatTimer || _jumpTimer) return;
  SetCapsule(kSlideHeight, kSlideHeight / 2);
  SetAni(kAniSlide);
  _squatTimer = MonoTimer::Start(
      kSlideSeconds,
      [this] {
        SetAni(kAniRun);
        _squatTimer.Reset();
        SetCapsule(kStandHeight, kStandHeight / 2);
      },
      &gameObject());
}

// Returns whether the rocket started, and the screen charges the prop only then. The boosted speed
// is fixed at launch, so 90 gives 180 for the whole four seconds.
bool Player::Rocket() {
  if (!Active || _jumpTimer || _squatTimer || _rocketTimer) return false;
  SetOn(RocketObj, true);
  float s = Speed * 2;
  SetAni(kAniRocket);
  _rocketTimer = MonoTimer::Start(
      4,
      [this] {
        SetAni(kAniRun);
        SetOn(RocketObj, false);
        // One more second in which kills are still ignored.
        _rocketTimer = MonoTimer::Start(1);
      },
      &gameObject(), [this, s](float) { Speed = s; });
  return true;
}

// For five seconds HelmetObj is on, and that is what makes OnTriggerEnter draw rewards to the
// runner.
bool Player::Helmet() {
  if (!Active || _helmetTimer) return false;
  SetOn(HelmetObj, true);
  _helmetTimer = MonoTimer::Start(
      5,
      [this] {
        _helmetTimer.Reset();
        SetOn(HelmetObj, false);
      },
      &gameObject());
  return true;
}

// Has no timer: MagnetObj stays on until Kill uses it up in place of the runner's life, and a
// second one is refused until then.
bool Player::Magnet() {
  if (!Active || IsOn(MagnetObj)) return false;
  SetOn(MagnetObj, true);
  return true;
}

bool Player::Rush() {
  if (!Active || _rushTimer) return false;
  float s = Speed * 2;
  _rushTimer = MonoTimer::Start(
      2, [this] { _rushTimer.Reset(); }, &gameObject(), [this, s](float) { Speed = s; });
  return true;
}

bool Player::Trackslip(float time) {
  if (_trackslipTimer) return false;
  float r = engine::Random::Range(-1.f, 1.f);
  // Reduces r to its sign, so -0.3 slides toward negative x; a value too close to zero to divide
  // by gives no sideways motion.
  engine::Vec3 d = std::fabs(r) > 0.00001f ? engine::Vec3{r / std::fabs(r), 0, 0} : engine::Vec3{};
  float s = engine::Random::Range(40.f, 70.f);
  _trackslipTimer = MonoTimer::Start(
      time, [this] { _trackslipTimer.Reset(); }, &gameObject(),
      [this, d, s](float) {
        if (_capsuleMover) _capsuleMover->Move(d * s * engine::GetTime().deltaTime);
      });
  // The effect has its own three seconds, whatever the slip time. A new slip while it still shows
  // does not extend it.
  if (TrackslipObj && !TrackslipObj->activeSelf()) {
    TrackslipObj->SetActive(true);
    engine::Ref<engine::GameObject> obj = TrackslipObj;
    MonoTimer::Start(
        3,
        [obj] {
          if (obj) obj->SetActive(false);
        },
        &gameObject());
  }
  return true;
}

void Player::Kill(engine::GameObject* by) {
  if (_action == PlayerAction::Dead || _rocketTimer) return;
  if (IsOn(MagnetObj)) {
    SetOn(MagnetObj, false);  // the shield takes this kill
    return;
  }
  // Known before the death is announced: its listeners (the end of the run) show it.
  _killer = by ? by->ref() : engine::Ref<engine::GameObject>();
  Action(PlayerAction::Dead);
  Active = false;
  if (Sound* sound = Sound::Instance()) sound->PlaySound("Sound/end", 1);
  HitReaction();
}

void Player::HitReaction() {
  // A jump or slide under way must not finish on the dead runner (it would stand up again),
  // nor a track slip carry it on sideways.
  for (MonoTimerHandle* t : {&_jumpTimer, &_squatTimer, &_trackslipTimer}) {
    // Destroying a timer skips its completion, which would otherwise set the run animation again.
    if (*t) (*t)->Destroy();
    t->Reset();
  }
  SetAni(kAniKnockedDown);
  if (AnimCtrl) AnimCtrl->SetInteger("Fall", 0);
  _hitTimer = MonoTimer::Start(
      kHitSeconds, [this] { _hitTimer.Reset(); }, &gameObject(),
      [this](float p) {
        const float dt = engine::GetTime().deltaTime;
        // The push back fades with p from 40 to 0, about 7 units in all over 0.35 s, while the
        // downward speed stays constant to bring a runner hit in mid-air to the ground.
        if (_capsuleMover) _capsuleMover->Move({0, -kHitFallSpeed * dt, -kKnockBackSpeed * p * dt});
        // "Fall" counts from 0 to 100 as p falls; at p = 0.25 it is 75.
        if (AnimCtrl) AnimCtrl->SetInteger("Fall", static_cast<int>(std::lround(100 * (1 - p))));
      });
}

// Pulls a reward in while HelmetObj is on. The reward becomes the runner's child, so it keeps up
// with the running, and its offset shrinks to zero before GetReward is called.
void Player::OnTriggerEnter(engine::Collider& other) {
  if (!IsOn(HelmetObj)) return;
  auto* ro = other.gameObject().GetComponent<RewardObstacle>();
  if (!ro || !ro->gameObject().activeInHierarchy() || ro->isRewarded()) return;
  ro->gameObject().SetParent(&gameObject(), true);
  // Read after the change of parent, so it is the offset from the runner. At 250 units a second,
  // an offset of 50 takes 0.2 s.
  engine::Vec3 l = ro->gameObject().localPosition();
  engine::Ref<RewardObstacle> pick = ro->ref<RewardObstacle>();
  MonoTimer::Start(
      l.Length() / 250,
      [pick] {
        // The runner's body may touch the reward on the way and collect it first.
        if (pick && !pick->isRewarded()) pick->GetReward();
      },
      &ro->gameObject(),
      [pick, l](float p) {
        if (pick && !pick->isRewarded()) pick->gameObject().SetLocalPosition(l * p);
      });
}
