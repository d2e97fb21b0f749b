/*
 * Shows a running game's scores, time and speed, and handles its three props, its input hints and
 * the flying reward labels. Update copies the run's data into the texts every frame and counts
 * down the props' blocking times. The buttons all go through UseProp, which spends a prop from
 * that same data. Moves, hints and rewards arrive as events, subscribed in Awake and dropped in
 * OnDestroy.
 */
#include "run/EndlessGamingUI.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/EventMgr.h"
#include "core/MonoTimer.h"
#include "engine/Random.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "run/EndlessGame.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RunHandOver.h"

namespace {

// Null when there is no current world or it is another kind of game, so every caller checks the
// result.
EndlessGame* CurrentRun() {
  return dynamic_cast<EndlessGame*>(GameWorld::Instance());
}

std::shared_ptr<EndlessGameRunTimeData> CurrentData() {
  EndlessGame* game = CurrentRun();
  return game ? game->GetRunTimeData<EndlessGameRunTimeData>() : nullptr;
}

void SetActive(const engine::Ref<engine::GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}

void SetText(const engine::Ref<engine::ui::Text>& t, std::string s) {
  if (t && t->text != s) t->text = std::move(s);
}

// A prop button with none left reads dim, so it does not look as ready as one that has some.
void ShowLeft(const engine::Ref<engine::ui::Button>& button, int32_t left) {
  auto* image = button ? button->GetComponent<engine::ui::Image>() : nullptr;
  if (!image) return;
  const engine::Color c =
      left > 0 ? engine::Color{1, 1, 1, 1} : engine::Color{0.45f, 0.45f, 0.5f, 0.6f};
  if (!(image->color == c)) image->color = c;
}

// Looks up with find, so asking about a prop the run never had gives 0 and adds no entry to the
// map.
int32_t Count(const EndlessGameRunTimeData& data, int32_t id) {
  auto it = data.PropsMap.find(id);
  return it == data.PropsMap.end() ? 0 : it->second;
}

using Action = EventMgr<GameEvent>::Action;

}  // namespace

// Points at one prop's flag, remaining time and widgets, so the same code serves all three. The
// pointers lead into the screen and its objects; fetch a slot when needed and do not keep it.
struct EndlessGamingUI::PropSlot {
  bool* flag;
  float* left;
  engine::GameObject* mask;
  engine::ui::Text* timeText;
};

// Any id other than helmet or magnet gets the rocket's slot, so a new prop needs its own case
// here.
EndlessGamingUI::PropSlot EndlessGamingUI::Slot(int32_t id) {
  switch (id) {
    case kHelmetId:
      return {&isHelmet, &_helmetTime, HelmetMask.Get(), HelmetTimeText.Get()};
    case kMagnetId:
      return {&isMagnet, &_magnetTime, MagnetMask.Get(), MagnetTimeText.Get()};
    default:
      return {&isRocket, &_rocketTime, RockerMask.Get(), RocketTimeText.Get()};
  }
}

void EndlessGamingUI::Read(engine::FieldReader& f) {
  f.Get("Guide", Guide);
  f.Get("UpGuide", UpGuide);
  f.Get("DownGuide", DownGuide);
  f.Get("BestScoreText", BestScoreText);
  f.Get("TimeText", TimeText);
  f.Get("SpeedText", SpeedText);
  f.Get("ScoreText", ScoreText);
  f.Get("AddScore", AddScore);
  f.Get("HelmetBtn", HelmetBtn);
  f.Get("HelmetNumText", HelmetNumText);
  f.Get("HelmetMask", HelmetMask);
  f.Get("HelmetTimeText", HelmetTimeText);
  f.Get("MagnetBtn", MagnetBtn);
  f.Get("MagnetNumText", MagnetNumText);
  f.Get("MagnetMask", MagnetMask);
  f.Get("MagnetTimeText", MagnetTimeText);
  f.Get("RocketBtn", RocketBtn);
  f.Get("RocketNumText", RocketNumText);
  f.Get("RockerMask", RockerMask);
  f.Get("RocketTimeText", RocketTimeText);
}

void EndlessGamingUI::Awake() {
  // The hints name the moves of the platform's input: the keys and the mouse on a desktop,
  // swipes on a phone. Each hint holds both texts; one of them shows.
  const bool keys = engine::KeysAndMouse(gameObject().world().services().platform);
  for (const auto& hint : {Guide, UpGuide, DownGuide}) {
    if (!hint) continue;
    if (engine::GameObject* touch = hint->Find("Text")) touch->SetActive(!keys);
    if (engine::GameObject* text = hint->Find("KeysText")) text->SetActive(keys);
  }
  EventMgr<GameEvent>::Add(GameEvent::GamingInputMove,
                           Action(this, &EndlessGamingUI::OnGamingInputMove));
  EventMgr<GameEvent>::Add(GameEvent::GameUpGuide, Action(this, &EndlessGamingUI::OnGameUpGuide));
  EventMgr<GameEvent>::Add(GameEvent::GameDownGuide,
                           Action(this, &EndlessGamingUI::OnGameDownGuide));
  EventMgr<GameEvent>::Add(GameEvent::GameRewardScore,
                           Action(this, &EndlessGamingUI::OnGameRewardScore));
  if (HelmetBtn) HelmetBtn->onClick.AddListener([this] { OnHelmet(); });
  if (MagnetBtn) MagnetBtn->onClick.AddListener([this] { OnMagnet(); });
  if (RocketBtn) RocketBtn->onClick.AddListener([this] { OnRocket(); });
}

// Mirrors the four Add calls in Awake with the same object and method. A new subscription there
// needs its Remove here, or the event could still call a destroyed screen.
void EndlessGamingUI::OnDestroy() {
  EventMgr<GameEvent>::Remove(GameEvent::GamingInputMove,
                              Action(this, &EndlessGamingUI::OnGamingInputMove));
  EventMgr<GameEvent>::Remove(GameEvent::GameUpGuide,
                              Action(this, &EndlessGamingUI::OnGameUpGuide));
  EventMgr<GameEvent>::Remove(GameEvent::GameDownGuide,
                              Action(this, &EndlessGamingUI::OnGameDownGuide));
  EventMgr<GameEvent>::Remove(GameEvent::GameRewardScore,
                              Action(this, &EndlessGamingUI::OnGameRewardScore));
}

void EndlessGamingUI::Show() {
  UIBase::Show();
  InitProp();
}

// Lifts every block and hides the masks, so a screen shown again does not carry over a countdown.
// The numbers of props left belong to the run's data and stay as they are.
void EndlessGamingUI::InitProp() {
  for (int32_t id : {kHelmetId, kMagnetId, kRocketId}) {
    PropSlot s = Slot(id);
    *s.flag = false;
    if (s.mask) s.mask->SetActive(false);
    *s.left = kPropBlockSeconds;
    if (s.timeText) s.timeText->text = "6";
  }
}

// Works on the caller's flag and time by reference. Rounding up keeps a started second visible:
// 5.2 reads "6" and 0.3 reads "1". At zero or below the flag falls and the mask goes, which lets
// UseProp accept that prop again.
void EndlessGamingUI::Countdown(bool& flag, float& left, engine::GameObject* mask,
                                engine::ui::Text* text, float dt) {
  if (!flag) return;
  left -= dt;
  if (text) text->text = std::to_string(static_cast<int>(std::ceil(left)));
  if (left <= 0) {
    flag = false;
    if (mask) mask->SetActive(false);
  }
}

void EndlessGamingUI::Update() {
  auto data = CurrentData();
  // Without a run the countdowns stand still too, since they come after this return.
  if (!data) return;
  SetText(BestScoreText, "BEST SCORE: " + std::to_string(data->BestScore));
  SetText(TimeText, RunHandOver::MinutesSeconds(data->Time));
  SetText(SpeedText, std::to_string(static_cast<int64_t>(std::floor(data->Speed))) + "m/s");
  SetText(ScoreText, std::to_string(data->DisScore + data->totalAwardsScore));
  SetText(HelmetNumText, "x" + std::to_string(Count(*data, kHelmetId)));
  SetText(MagnetNumText, "x" + std::to_string(Count(*data, kMagnetId)));
  SetText(RocketNumText, "x" + std::to_string(Count(*data, kRocketId)));
  ShowLeft(HelmetBtn, Count(*data, kHelmetId));
  ShowLeft(MagnetBtn, Count(*data, kMagnetId));
  ShowLeft(RocketBtn, Count(*data, kRocketId));
  const float dt = engine::GetTime().deltaTime;
  Countdown(isHelmet, _helmetTime, HelmetMask.Get(), HelmetTimeText.Get(), dt);
  Countdown(isMagnet, _magnetTime, MagnetMask.Get(), MagnetTimeText.Get(), dt);
  Countdown(isRocket, _rocketTime, RockerMask.Get(), RocketTimeText.Get(), dt);
}

void EndlessGamingUI::OnHelmet() {
  UseProp(kHelmetId);
}
void EndlessGamingUI::OnMagnet() {
  UseProp(kMagnetId);
}
void EndlessGamingUI::OnRocket() {
  UseProp(kRocketId);
}

// Spends one prop if the run is going, the prop is not blocked, some are left and the player
// accepts it. The count and the use record change only after that acceptance, so a refused press
// costs nothing.
void EndlessGamingUI::UseProp(int32_t id) {
  EndlessGame* game = CurrentRun();
  auto data = CurrentData();
  if (!game || !data || game->State() != EndlessGameState::Runing) return;
  PropSlot s = Slot(id);
  if (*s.flag) return;
  const int32_t n = Count(*data, id);
  if (n <= 0) return;
  ::Player* player = game->Player();
  if (!player) return;
  // This call already starts the effect, so every check that may refuse the press has to come
  // before it.
  const bool used = id == kHelmetId   ? player->Helmet()
                    : id == kMagnetId ? player->Magnet()
                                      : player->Rocket();
  if (!used) return;
  data->PropsMap[id] = n - 1;
  // Each accepted use is recorded with its id as text and the run time at that moment.
  data->props.push_back({std::to_string(id), RunHandOver::Milliseconds(data->Time)});
  *s.flag = true;
  if (s.mask) s.mask->SetActive(true);
  *s.left = kPropBlockSeconds;
  if (s.timeText) s.timeText->text = "6";
}

// The first move while the run is ready also starts it. The general hint goes on any move event,
// even one whose payload is not a Vec3; only the up and down hints need the vector.
void EndlessGamingUI::OnGamingInputMove(std::any para) {
  if (EndlessGame* game = CurrentRun(); game && game->State() == EndlessGameState::Ready)
    game->StartGame();
  SetActive(Guide, false);
  const auto* move = std::any_cast<engine::Vec3>(&para);
  if (!move) return;
  // Counts as vertical only beyond 50 and when steeper than wide: (10, 60) closes the up hint,
  // (70, 60) closes neither.
  if (std::abs(move->y) > 50 && std::abs(move->y) > std::abs(move->x)) {
    if (move->y > 0) SetActive(UpGuide, false);
    if (move->y < 0) SetActive(DownGuide, false);
  }
}

void EndlessGamingUI::OnGameUpGuide(std::any) {
  SetActive(UpGuide, true);
}
void EndlessGamingUI::OnGameDownGuide(std::any) {
  SetActive(DownGuide, true);
}

void EndlessGamingUI::OnGameRewardScore(std::any para) {
  // any_cast matches the exact type, so the sender must pass a RewardObstacle*; a pointer to a
  // derived class would give null here.
  auto* const* reward = std::any_cast<RewardObstacle*>(&para);
  if (!reward || !*reward || !AddScore || !ScoreText) return;
  // AddScore serves as the pattern: each reward gets its own copy under the score text, so several
  // can fly at once.
  engine::GameObject* copy =
      engine::GameObject::Instantiate(AddScore->gameObject(), &ScoreText->gameObject());
  if (!copy) return;
  auto* image = copy->GetComponent<engine::ui::Image>();
  engine::GameObject* label = copy->Find("Text");
  auto* text = label ? label->GetComponent<engine::ui::Text>() : nullptr;
  if (text) text->text = "+" + std::to_string((*reward)->Reward);
  copy->SetActive(true);
  // The starting colours are kept because each tick rewrites the whole colour; only the alpha
  // changes, and the pattern's own alpha is not used.
  const engine::Color imageColor = image ? image->color : engine::Color{1, 1, 1, 1};
  const engine::Color textColor = text ? text->color : engine::Color{1, 1, 1, 1};
  const float r = engine::Random::Range(-0.5f, 0.5f);
  auto* rt = copy->GetComponent<engine::ui::RectTransform>();
  // The copy may be destroyed before the timer ends. The raw pointers captured below belong to it
  // and its label, so each tick checks this reference before using them.
  engine::Ref<engine::GameObject> life = copy->ref();
  MonoTimer::Start(
      0.35f, [life] { engine::GameObject::Destroy(life.Get()); }, copy,
      [life, rt, image, text, imageColor, textColor, r](float p) {
        engine::GameObject* obj = life.Get();
        if (!obj) return;
        // 250 units a second for 0.35 s lifts the label about 87 units; r adds a sideways drift of
        // at most half that.
        const float step = engine::GetTime().deltaTime * 250;
        if (rt) {
          rt->anchoredPosition.x += r * step;
          rt->anchoredPosition.y += step;
        }
        const float c = std::clamp(p, 0.0f, 1.0f);
        // A smooth step over the falling p: alpha goes from 1 through 0.625 at p = 0.5 to 0.25, so
        // the label is still faintly visible when it is removed.
        const float a = 3 * c * c - 2 * c * c * c;
        const float alpha = a + (1 - a) * 0.25f;
        if (image) image->color = {imageColor.r, imageColor.g, imageColor.b, alpha};
        if (text) text->color = {textColor.r, textColor.g, textColor.b, alpha};
        // Grows from normal size at p = 1 to double at p = 0.
        const float s = 2 - p;
        obj->SetLocalScale({s, s, s});
      });
}
