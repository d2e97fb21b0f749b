#pragma once
// The season leaderboard: the season's dates, its top players with their best scores, and the
// player's own place and best score. Left and Right step through the seasons the backend lists
// (index 0, the newest, first; Left goes to higher indices, older seasons), and ViewReward opens
// the rewards table of the season shown.
//
// Show: base show, then the season list (up to 100, sent on the backend client itself so a
// slow answer is not tied to a routine of this screen; a closed screen takes no answer). Each
// season shown sends the leaderboard (top 20; a newer step stops the one under way, so only the
// last step fills the list) and the player's own standing (never stopped, but an answer for a
// season no longer shown is dropped). A failed season list or standing changes nothing; a failed
// leaderboard empties the list and shows the busy message. With no season listed the screen
// says so and offers no rewards table. Back closes the screen: each open starts at index 0.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/protocol/Records.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/ui/Widgets.h"
#include "ui/ScrollViewCtrl.h"
#include "ui/UIBase.h"

class RankUI : public UIBase {
 public:
  // Shown in TimeText when the backend lists no season at all.
  static constexpr const char* kNoSeasonText = "NO SEASON YET";
  static constexpr int32_t kSeasonPageSize = 100;
  static constexpr int32_t kRankPageSize = 20;

  engine::Ref<engine::ui::Button> BackBtn;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }
  engine::Ref<engine::ui::Button> ViewRewardBtn;
  engine::Ref<engine::ui::Button> LeftBtn;
  engine::Ref<engine::ui::Button> RightBtn;
  engine::Ref<engine::ui::Text> TimeText;
  engine::Ref<engine::ui::Text> MyRankText;
  engine::Ref<engine::ui::Text> HighestRecordText;
  engine::Ref<ScrollViewCtrl> ScrollView;

  int64_t seasonID = 0;
  std::vector<PlarixApi::SeasonPageData> seasonPageDatas;
  int32_t seasonIndex = 0;

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;

  void GetRankList();
  void GetCurrentRank();
  void RefreshRankList(int64_t season, int64_t begTime, int64_t endTime);
  void LeftBtnCallback();
  void RightBtnCallback();

  // The player's standing in `season` as answered: shown when it is still the season shown,
  // dropped otherwise (every step's standing request runs to its end).
  void OnStanding(int64_t season, const std::shared_ptr<PlarixApi::SeasonUserScoreDetailResult>& r);

  // The leaderboard request under way (empty once answered or stopped).
  const engine::RoutineHandle& rankRequest() const { return _rankRequest; }

  // A wallet as a cell shows it: its first 5 characters, "...", its last 5. A wallet of 10
  // characters or fewer is shown whole (the two ends would overlap).
  static std::string ShortWallet(const std::string& wallet);
  // "<begin> - <end>", each the UTC calendar date in the locale's short date form.
  static std::string SeasonTimeText(int64_t begTime, int64_t endTime);

 private:
  void FillRank(const std::shared_ptr<PlarixApi::SeasonRankResult>& r);
  engine::RoutineHandle _rankRequest;
};
