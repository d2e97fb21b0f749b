#pragma once
// The result screen, opened by the run once the backend accepted its end report: a 2.21 s
// picture sequence, then the panel with the final score counting up from 0 over one second,
// the running time, distance and pick-up scores, the NFT bonus as a percentage and, when the
// final score beats the season best known at the start, the new-record tag with its own
// sequence. Next reloads "EndLess" and lands on the pre-run check; Back reloads it and lands on
// the main menu.
#include <string>
#include <vector>

#include "core/MonoTimer.h"
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "run/EndlessGame.h"
#include "ui/UIBase.h"

class EndlessGameResultUI : public UIBase {
 public:
  static constexpr float kIntroSeconds = 2.21f;
  static constexpr float kIntroFrameSeconds = 0.03877193f;
  static constexpr float kRecordFrameSeconds = 0.033333335f;

  engine::Ref<engine::ui::Image> AniImage;
  std::vector<std::string> AniImages;
  engine::Ref<engine::GameObject> ResultObj;
  engine::Ref<engine::ui::Text> TotalScoreText, RunTimeText, ScoreText, PropScoreText, MarkUpText;
  engine::Ref<engine::ui::Image> NewRecordTag;
  engine::Ref<engine::ui::Image> NewRecordAniImage;
  std::vector<std::string> NewRecordAniImages;
  engine::Ref<engine::ui::Button> NextBtn, BackBtn;

  void Awake() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }

  void Show() override;
  void Set(const EndlessGameRunTimeData& data);

  int64_t finalScore() const { return _finalScore; }
  bool revealed() const { return _revealed; }

 private:
  void Reveal();
  static void ShowPicture(engine::ui::Image* image, const std::vector<std::string>& pictures,
                          size_t index);

  EndlessGameRunTimeData _data;
  int64_t _finalScore = 0;
  bool _revealed = false;
  MonoTimerHandle _intro;
};
