/*
 * Plays a picture sequence, then swaps it for a panel whose total counts up. Set fills the texts
 * and the final score; Show starts the sequence; Reveal opens the panel. Set must run before
 * Reveal, which reads the score and the state of the record tag. The timers pass a p that falls
 * from 1 to 0, so 1 - p is the share of time gone.
 */
#include "run/EndlessGameResultUI.h"

#include <sstream>

#include "engine/Template.h"
#include "run/RunHandOver.h"

namespace {
std::string FloatText(float v) {
  // The default number text: 50 for 50.0, 12.5 for 12.5.
  std::ostringstream out;
  out << v;
  return out.str();
}
}  // namespace

void EndlessGameResultUI::Read(engine::FieldReader& f) {
  f.Get("AniImage", AniImage);
  f.Get("AniImages", AniImages);
  f.Get("ResultObj", ResultObj);
  f.Get("TotalScoreText", TotalScoreText);
  f.Get("RunTimeText", RunTimeText);
  f.Get("ScoreText", ScoreText);
  f.Get("PropScoreText", PropScoreText);
  f.Get("MarkUpText", MarkUpText);
  f.Get("NewRecordTag", NewRecordTag);
  f.Get("NewRecordAniImage", NewRecordAniImage);
  f.Get("NewRecordAniImages", NewRecordAniImages);
  f.Get("NextBtn", NextBtn);
  f.Get("BackBtn", BackBtn);
}

void EndlessGameResultUI::Awake() {
  RunHandOver::ReloadOnClick(NextBtn, this, true);
  RunHandOver::ReloadOnClick(BackBtn, this, false);
}

void EndlessGameResultUI::ShowPicture(engine::ui::Image* image,
                                      const std::vector<std::string>& pictures, size_t index) {
  // An index past the end keeps the picture already shown, and an unchanged path keeps its loaded
  // sprite.
  if (!image || index >= pictures.size() || image->spritePath == pictures[index]) return;
  image->spritePath = pictures[index];
  image->sprite = nullptr;  // the renderer loads the new picture (cached per path)
}

void EndlessGameResultUI::Show() {
  UIBase::Show();
  _revealed = false;
  if (ResultObj) ResultObj->SetActive(false);
  if (AniImage) AniImage->gameObject().SetActive(true);
  ShowPicture(AniImage.Get(), AniImages, 0);
  // A second Show must stop the earlier sequence, or its end would reveal the panel too soon.
  if (_intro) _intro->Destroy();
  _intro = MonoTimer::Start(
      kIntroSeconds, [this] { Reveal(); }, &gameObject(),
      [this](float p) {
        // 2.21 s at 0.03877193 s a picture makes 57 steps; halfway, 0.5 * 57 = 28.5 gives picture
        // 28.
        const auto index = static_cast<size_t>((1 - p) * kIntroSeconds / kIntroFrameSeconds);
        if (index >= AniImages.size()) {
          // Past the last picture the sequence ends at once.
          if (_intro) _intro->Destroy();
          Reveal();
          return;
        }
        ShowPicture(AniImage.Get(), AniImages, index);
      });
}

void EndlessGameResultUI::Reveal() {
  // Both the timer's end and running out of pictures lead here; the flag lets the panel open once
  // per Show.
  if (_revealed) return;
  _revealed = true;
  if (AniImage) AniImage->gameObject().SetActive(false);
  if (ResultObj) ResultObj->SetActive(true);
  if (NewRecordTag && NewRecordTag->gameObject().activeSelf()) {
    ShowPicture(NewRecordAniImage.Get(), NewRecordAniImages, 0);
    MonoTimer::Start(1.0f, nullptr, &gameObject(), [this](float p) {
      const auto index = static_cast<size_t>((1 - p) * 1.0f / kRecordFrameSeconds);
      ShowPicture(NewRecordAniImage.Get(), NewRecordAniImages, index);
    });
  }
  if (TotalScoreText) TotalScoreText->text = "";
  // Copied, so both callbacks count towards the same number even if Set runs meanwhile.
  const int64_t score = _finalScore;
  MonoTimer::Start(
      1.0f,
      [this, score] {
        if (TotalScoreText) TotalScoreText->text = std::to_string(score);
      },
      &gameObject(),
      [this, score](float p) {
        // A float cannot hold every integer above 16,777,216, so the end callback writes the exact
        // score.
        const float shown = (1 - p) * static_cast<float>(score);
        if (TotalScoreText) TotalScoreText->text = std::to_string(static_cast<int64_t>(shown));
      });
}

void EndlessGameResultUI::Set(const EndlessGameRunTimeData& data) {
  _data = data;
  _finalScore = RunHandOver::FinalScore(data);
  // Strictly greater: equalling the old best shows no tag.
  if (NewRecordTag) NewRecordTag->gameObject().SetActive(data.BestScore < _finalScore);
  if (TotalScoreText) TotalScoreText->text = std::to_string(_finalScore);
  if (RunTimeText) RunTimeText->text = RunHandOver::MinutesSeconds(data.Time);
  if (ScoreText) ScoreText->text = std::to_string(data.DisScore);
  if (PropScoreText) PropScoreText->text = std::to_string(data.totalAwardsScore);
  // The bonus is a fraction: 0.125 reads "+12.5%", and no NFT reads "+0%".
  const float bonus = data.nft ? data.nft->GetAddtion() : 0.0f;
  if (MarkUpText) MarkUpText->text = "+" + FloatText(bonus * 100.0f) + "%";
}
