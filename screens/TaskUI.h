#pragma once
// The daily sign-in of the running season: one cell per day from the season's first, each
// marked claimed, over or claimable now, and the claim of today's day.
//
// Show asks for the season, whose dates lead to Refresh, which asks for the tasks and rebuilds
// every cell from the check-in task (id 10001). Days are UTC calendar dates: day i is the date
// of the season's begin time plus i days, and it can be claimed only on that date and only when
// every earlier day was claimed (the server applies the same rule on its own clock and refuses
// anything else). The layout's cells bound the days shown; days beyond them are neither shown
// nor counted in the streak's total.
//
// A claim is sent on the backend's singleton, so its answer outlives the screen: on a success
// the message dialog says what it brought ("+10 VRT"), the main menu's balance is asked again
// and an open screen refreshes; a closed one is left alone. One claim is in flight at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend/protocol/Records.h"
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/ScrollViewCell.h"
#include "ui/UIBase.h"

class TaskUI : public UIBase {
 public:
  static constexpr int32_t kCheckinTaskId = 10001;

  engine::Ref<engine::ui::Button> BackBtn;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }
  // The day cells in day order: one for each child of the layout's "Cells" object (the cell, or
  // the slot that holds it).
  std::vector<engine::Ref<ScrollViewCell>> Cells;
  engine::Ref<engine::ui::Text> RewardTipsText;
  engine::Ref<engine::ui::Text> TimeText;

  // The current UTC time in milliseconds since 1970; tests set another clock.
  static std::function<int64_t()>& Clock();

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;

  void Refresh(int64_t seasonBegTime, int64_t seasonEndTime);

  bool claiming() const { return _isLock; }

 private:
  void Fill(const std::vector<PlarixApi::TasksAllResultData>& tasks);
  // `reward`: what the day brings, "+10 VRT", said once the claim is granted.
  void Claim(int32_t taskId, std::string reward);
  engine::Ref<engine::GameObject> _cellsRoot;
  int64_t _begTime = 0, _endTime = 0;
  bool _isLock = false;  // a claim is under way
};

namespace screens {

// What one day cell shows.
struct TaskDay {
  bool claimable = false;  // "CurTag"
  bool complete = false;   // "CompleteTag": claimed (status 2)
  bool over = false;       // "overTag": its date is past, or it was claimed
  std::string date;        // "MM-dd" (UTC)
  std::string reward;      // the first reward's amount as sent
  std::string asset;
  int64_t amount = 0;  // the amount read as a whole number (0 when it is none)
};

// UTC calendar date number (days since 1970-01-01) of a millisecond time.
int64_t UtcDayNumber(int64_t ms);

// The days of the check-in entry for `cellCount` cells: at most one per content, in order.
std::vector<TaskDay> TaskDays(const PlarixApi::TasksAllResultData& checkin, int64_t seasonBegTime,
                              int64_t now, std::size_t cellCount);

// The first entry of task `taskId`; nullptr without one.
const PlarixApi::TasksAllResultData* FindTask(const std::vector<PlarixApi::TasksAllResultData>& all,
                                              int32_t taskId);

// "<UTC 23.05.01-05.31>"
std::string SeasonDatesText(int64_t begTime, int64_t endTime);
// "SUCCESSIVELY SIGN IN AND WIN 70 VRT"
std::string StreakRewardText(int64_t total);

}  // namespace screens
