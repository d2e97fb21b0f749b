#pragma once
// The screen over the run: season best, running time, speed, the score without the NFT bonus,
// the props left; the first finger movement starts the run; three prop buttons, each blocked
// for 6 seconds after use behind a cover with a countdown; a "+N" pop-up over the score for
// every pick-up; the one-time swipe hints.
//
// Opened by the pre-run check (the sandbox plays its part) before the run gets its record;
// closed by the run when it fails. It reads and writes the current world's run record: props
// are spent only while the run is `Runing`, and each spend is booked in `props` with its time.
#include <any>
#include <cstdint>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

struct EndlessGameRunTimeData;

class EndlessGamingUI : public UIBase {
 public:
  static constexpr int32_t kRocketId = 20001;
  static constexpr int32_t kHelmetId = 20002;
  static constexpr int32_t kMagnetId = 20003;
  static constexpr float kPropBlockSeconds = 6;

  engine::Ref<engine::GameObject> Guide, UpGuide, DownGuide;
  engine::Ref<engine::ui::Text> BestScoreText, TimeText, SpeedText, ScoreText;
  engine::Ref<engine::ui::Image> AddScore;
  engine::Ref<engine::ui::Button> HelmetBtn, MagnetBtn, RocketBtn;
  engine::Ref<engine::ui::Text> HelmetNumText, MagnetNumText, RocketNumText;
  engine::Ref<engine::GameObject> HelmetMask, MagnetMask, RockerMask;
  engine::Ref<engine::ui::Text> HelmetTimeText, MagnetTimeText, RocketTimeText;

  bool isHelmet = false, isMagnet = false, isRocket = false;

  void Awake() override;
  void OnDestroy() override;
  void Update() override;
  void Read(engine::FieldReader& fields) override;

  void Show() override;
  void InitProp();

  // The buttons' actions.
  void OnHelmet();
  void OnMagnet();
  void OnRocket();

  void OnGamingInputMove(std::any para);
  void OnGameUpGuide(std::any para);
  void OnGameDownGuide(std::any para);
  void OnGameRewardScore(std::any para);

  float helmetTime() const { return _helmetTime; }
  float magnetTime() const { return _magnetTime; }
  float rocketTime() const { return _rocketTime; }

 private:
  struct PropSlot;
  PropSlot Slot(int32_t id);
  void UseProp(int32_t id);
  void Countdown(bool& flag, float& left, engine::GameObject* mask, engine::ui::Text* text,
                 float dt);

  float _helmetTime = kPropBlockSeconds, _magnetTime = kPropBlockSeconds,
        _rocketTime = kPropBlockSeconds;
};
