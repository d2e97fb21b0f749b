/*
 * Turns trigger contacts on the road into calls on the runner or events on the bus. A contact
 * first has to resolve to a Player; the obstacle then kills, rushes or slips the runner, raises a
 * swipe hint, or pays out a pick-up. A pooled manager creates obstacles from templates named by id
 * and takes them back.
 */
#include "run/Obstacles.h"

#include "core/EventMgr.h"
#include "core/Sound.h"
#include "core/User.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/physics/Physics.h"
#include "run/Player.h"
#include "run/RaceRoad.h"

std::string ObstacleBase::ID() const {
  const std::string& n = gameObject().name();
  auto space = n.find(' ');
  return space == std::string::npos ? n : n.substr(0, space);
}

Player* ObstacleBase::RunnerOf(engine::Collider& other) {
  return other.gameObject().GetComponent<Player>();
}

void KillObstacle::OnTriggerEnter(engine::Collider& other) {
  // Contact is not yet death: Kill returns early for a runner already dead or with a rocket timer,
  // and an active MagnetObj is used up instead.
  if (Player* p = RunnerOf(other)) p->Kill(&gameObject());
}

void RushObstacle::OnTriggerEnter(engine::Collider& other) {
  if (Player* p = RunnerOf(other)) p->Rush();
}

void TurnObstacle::OnTriggerEnter(engine::Collider& other) {
  if (Player* p = RunnerOf(other)) p->Trackslip(Time);
}

void TurnObstacle::Read(engine::FieldReader& fields) {
  fields.Get("Time", Time);
}

namespace {
// The hint fires once per installation, on the chunk at the fixed place of the first run.
template <class F>
void GuideContact(engine::GameObject& self, int index, F&& settingFlag, GameEvent event) {
  engine::GameObject* parent = self.parent();
  RoadChunk* chunk = parent ? parent->GetComponent<RoadChunk>() : nullptr;
  if (!chunk || chunk->Index != index) return;
  User* user = User::Instance();
  if (!user) return;
  // A true flag means the hint is still due. It is cleared and saved before the dispatch, so later
  // contacts stop here.
  bool& flag = settingFlag(user->SettingData());
  if (!flag) return;
  flag = false;
  user->save();
  EventMgr<GameEvent>::Dispatch(event);
}
}  // namespace

void UpGuideObstacle::OnTriggerEnter(engine::Collider& other) {
  if (!RunnerOf(other) || _acitve) return;
  _acitve = true;
  GuideContact(
      gameObject(), 1, [](UserSetting& s) -> bool& { return s.isUpGuide; }, GameEvent::GameUpGuide);
}

void DownGuideObstacle::OnTriggerEnter(engine::Collider& other) {
  if (!RunnerOf(other) || _acitve) return;
  _acitve = true;
  GuideContact(
      gameObject(), 2, [](UserSetting& s) -> bool& { return s.isDownGuide; },
      GameEvent::GameDownGuide);
}

void RewardObstacle::Read(engine::FieldReader& fields) {
  fields.Get("Reward", Reward);
}

void RewardObstacle::Awake() {
  engine::GameObject* p = gameObject().parent();
  // Looked up once and cached, because Player may later reparent a pulled pick-up to itself, away
  // from the chunk.
  _rc = p ? p->GetComponentInParent<::RoadChunk>(true) : nullptr;
  if (engine::GameObject* star =
          engine::GameObject::Instantiate("Effect/3D_Star_02", &gameObject()))
    star->SetLocalPosition({0, 0, 0});
}

void RewardObstacle::Start() {
  if (_rc) RoadChunkID = _rc->gameObject().name();
}

void RewardObstacle::OnTriggerEnter(engine::Collider& other) {
  if (!RunnerOf(other) || _Rewarded) return;
  GetReward();
  float now = static_cast<float>(engine::GetTime().time);
  // The last sound time is shared by all pick-ups. With contacts at 1.00, 1.05 and 1.12 s, the
  // second is silent (0.05 s) and the third sounds (0.12 s); all three still pay out.
  if (now - _lastSoundTime >= _minSoundSpacing) {
    _lastSoundTime = now;
    if (Sound* s = Sound::Instance()) s->PlaySound("Sound/eat", 1);
  }
}

void RewardObstacle::GetReward() {
  // Does not test the flag itself: callers check isRewarded first. Player also calls this directly
  // for pulled pick-ups, which therefore make no sound.
  _Rewarded = true;
  engine::GameObject::Destroy(&gameObject());
  EventMgr<GameEvent>::Dispatch(GameEvent::GameRewardScore, this);
}

ObstacleBase* ObstacleMgr::Get(const std::string& id) {
  engine::GameObject* self = &gameObject();
  // Set again on each call because the factory captures the id wanted now.
  _pool.Factory = [self, id]() -> ObstacleBase* {
    engine::GameObject* obj = engine::GameObject::Instantiate("Obstacle/" + id, self);
    if (!obj) {
      engine::Log::Error("missing obstacle template Obstacle/" + id);
      return nullptr;
    }
    // The pool search compares ID(), which stops at the first space, so an id must contain no
    // space to be matched again.
    obj->SetName(id);
    return obj->GetComponent<ObstacleBase>();
  };
  return _pool.Get([&id](ObstacleBase* o) { return o->ID() == id; });
}

void ObstacleMgr::Set(ObstacleBase* o) {
  if (!o) return;
  o->gameObject().SetParent(&gameObject(), true);
  _pool.Set(o);
}
