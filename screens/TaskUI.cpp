/*
 * Shows the daily sign-in of the running season and claims the reward of the current day. Show
 * asks for the season and hands its dates to Refresh, which keeps them and asks for the tasks;
 * Fill then puts the days worked out by TaskDays into the layout's cells. A successful Claim runs
 * Refresh again with the kept dates, so the cells follow the backend's records rather than a local
 * guess.
 */
#include "screens/TaskUI.h"

#include <charconv>

#include "backend/Plarix.h"
#include "backend/PlarixUtility.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

using PlarixApi::Plarix;
using PlarixApi::PlarixUtility;

namespace screens {

namespace {

constexpr int64_t kDayMs = 86'400'000;

// Rounds down where plain division rounds towards zero. For a = -1 and b = 86,400,000 the quotient
// is 0, the remainder is not zero and the signs differ, so the result is -1: the day before day 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Accepts only text that is a whole number from end to end: "12" gives 12, while "1.5", an empty
// text and a number too large for int64_t all give 0. Such a reward adds nothing to the total but
// is still shown as written.
int64_t WholeNumber(const std::string& text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

}  // namespace

int64_t UtcDayNumber(int64_t ms) {
  return FloorDiv(ms, kDayMs);
}

// Works out one entry per day of the sign-in task, up to the number of cells, so an index into the
// result is valid for both the contents and the cells. Days are compared as UTC day numbers, not
// as spans of 24 hours from the season's start.
std::vector<TaskDay> TaskDays(const PlarixApi::TasksAllResultData& checkin, int64_t seasonBegTime,
                              int64_t now, std::size_t cellCount) {
  const auto& contents = checkin.task.contents;
  const auto& records = checkin.records;
  const int64_t today = UtcDayNumber(now);
  std::vector<TaskDay> days;
  for (std::size_t i = 0; i < contents.size() && i < cellCount; ++i) {
    const PlarixApi::TaskRecord* record = nullptr;
    for (const auto& r : records)
      if (r.contentIndex == int32_t(i)) {
        record = &r;
        break;
      }
    // The streak: every earlier day claimed.
    std::size_t claimedBefore = 0;
    // Only records with status 2 count as claimed.
    for (const auto& r : records)
      if (r.status == 2 && r.contentIndex >= 0 && std::size_t(r.contentIndex) < i) ++claimedBefore;
    const int64_t dayStart = seasonBegTime + int64_t(i) * kDayMs;
    const int64_t date = UtcDayNumber(dayStart);
    TaskDay d;
    // Day i needs i claimed days before it. With i = 3 and day 1 missed, claimedBefore is 2, so
    // day 3 cannot be claimed although its date is today. A record of whatever status also rules
    // the day out.
    d.claimable = !record && date == today && claimedBefore >= i;
    d.complete = record && record->status == 2;
    // A missed day is over without being complete; a claimed day is over at once, even while its
    // date is still today.
    d.over = date < today || d.complete;
    d.date = PlarixUtility::CovertMillisecondToDateStr(dayStart, "MM-dd");
    if (!contents[i].rewards.empty()) {
      const auto& reward = contents[i].rewards.front();
      d.reward = reward.amount;
      d.asset = reward.asset;
      d.amount = WholeNumber(reward.amount);
    }
    days.push_back(std::move(d));
  }
  return days;
}

// The pointer points into `all`, so it must not outlive that list.
const PlarixApi::TasksAllResultData* FindTask(const std::vector<PlarixApi::TasksAllResultData>& all,
                                              int32_t taskId) {
  for (const auto& entry : all)
    if (entry.task.id == taskId) return &entry;
  return nullptr;
}

std::string SeasonDatesText(int64_t begTime, int64_t endTime) {
  return "<UTC " + PlarixUtility::CovertMillisecondToDateStr(begTime, "yy.MM.dd") + "-" +
         PlarixUtility::CovertMillisecondToDateStr(endTime, "MM.dd") + ">";
}

std::string StreakRewardText(int64_t total) {
  return "SUCCESSIVELY SIGN IN AND WIN " + std::to_string(total) + " VRT";
}

}  // namespace screens

namespace {

void ShowTip(const screens::Tip& tip) {
  if (auto* dialog = UIRoot::Instance()->Open<NormalTipUI>())
    dialog->SetTips(tip.text, tip.showJoin, nullptr);
}

}  // namespace

// Returns a reference to the stored function, so the time source can be replaced; Fill calls it
// afresh each time it works out the days.
std::function<int64_t()>& TaskUI::Clock() {
  static std::function<int64_t()> clock = [] { return PlarixUtility::MillisecondNow(); };
  return clock;
}

void TaskUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("Cells", _cellsRoot);
  fields.Get("RewardTipsText", RewardTipsText);
  fields.Get("TimeText", TimeText);
}

void TaskUI::Awake() {
  // Each child of the layout's Cells object is a day in order: the cell itself, or a slot that
  // places the cell it holds.
  Cells.clear();
  if (engine::GameObject* root = _cellsRoot.Get())
    for (engine::GameObject* day : root->children()) {
      ScrollViewCell* cell = day->GetComponent<ScrollViewCell>();
      for (engine::GameObject* inner : day->children())
        if (!cell) cell = inner->GetComponent<ScrollViewCell>();
      // A child without any cell is skipped, and the next cell then takes its place in the day
      // order.
      if (cell) Cells.push_back(cell->ref<ScrollViewCell>());
    }
  screens::OnClick(BackBtn, [this] { Close(); });
}

void TaskUI::Show() {
  UIBase::Show();
  if (auto* t = TimeText.Get()) t->text.clear();
  Plarix::Instance()->Rquest<PlarixApi::SeasonCurrentResult>(
      PlarixApi::SeasonCurrentRquest{},
      [this](std::shared_ptr<PlarixApi::SeasonCurrentResult> r) {
        if (Plarix::isSuccess(r)) {
          Refresh(r->data.begTime, r->data.endTime);
          return;
        }
        const screens::Tip tip = screens::SeasonRefusalTip(r.get());
        ShowTip(tip);
        // No season runs: nothing to sign in to.
        if (tip.showJoin) Close();
      },
      this);
}

void TaskUI::Refresh(int64_t seasonBegTime, int64_t seasonEndTime) {
  _begTime = seasonBegTime;
  _endTime = seasonEndTime;
  // Hidden first, because Fill shows only the cells it has a day for; a cell left over from an
  // earlier filling would otherwise stay visible.
  for (auto& cell : Cells)
    if (auto* c = cell.Get()) c->gameObject().SetActive(false);
  if (auto* t = RewardTipsText.Get()) t->text.clear();
  if (auto* t = TimeText.Get()) t->text = screens::SeasonDatesText(seasonBegTime, seasonEndTime);
  Plarix::Instance()->Rquest<PlarixApi::TasksAllResult>(
      PlarixApi::TasksAllRquest{},
      [this](std::shared_ptr<PlarixApi::TasksAllResult> r) {
        if (!Plarix::isSuccess(r)) {
          ShowTip({screens::kBusyTip, false});
          return;
        }
        Fill(r->data);
      },
      this);
}

// Leaves the cells hidden when the answer has no sign-in task. The total covers all days shown,
// claimed or not, since the line names what the full streak brings.
void TaskUI::Fill(const std::vector<PlarixApi::TasksAllResultData>& tasks) {
  const auto* checkin = screens::FindTask(tasks, kCheckinTaskId);
  if (!checkin) return;
  const auto days = screens::TaskDays(*checkin, _begTime, Clock()(), Cells.size());
  int64_t total = 0;
  for (std::size_t i = 0; i < days.size(); ++i) {
    ScrollViewCell* cell = Cells[i].Get();
    if (!cell) continue;
    const screens::TaskDay& day = days[i];
    cell->data = checkin->task.contents[i];
    engine::GameObject& root = cell->gameObject();
    root.SetActive(true);
    screens::SetChildShown(root, "CurTag", day.claimable);
    screens::SetChildShown(root, "CompleteTag", day.complete);
    screens::SetChildShown(root, "overTag", day.over);
    screens::SetChildText(root, "DateText", day.date);
    screens::SetChildText(root, "RewardText", day.reward);
    screens::SetChildText(root, "AssetText", day.asset);
    total += day.amount;
    if (auto* button = root.GetComponent<engine::ui::Button>()) {
      // The same cells are filled again after each claim. Without this a button would keep its
      // earlier listeners, and a day already claimed could still be pressed.
      button->onClick.RemoveAllListeners();
      const int32_t taskId = checkin->task.id;
      const std::string reward = "+" + day.reward + " " + day.asset;
      if (day.claimable)
        button->onClick.AddListener([this, taskId, reward] { Claim(taskId, reward); });
    }
  }
  if (auto* t = RewardTipsText.Get()) t->text = screens::StreakRewardText(total);
}

// The request is not tied to the screen, so its answer is handled even after closing: the tip and
// the menu's balance still follow, and only the steps that need the screen test the ref first.
void TaskUI::Claim(int32_t taskId, std::string reward) {
  // A second press before the answer would only be refused as already claimed.
  if (_isLock) return;
  _isLock = true;
  PlarixApi::TasksDoRquest rq;
  rq.taskId = taskId;
  auto self = ref<TaskUI>();
  Plarix::Instance()->Rquest<PlarixApi::TasksDoResult>(
      rq, [self, reward](std::shared_ptr<PlarixApi::TasksDoResult> r) {
        TaskUI* ui = self.Get();
        // Released on success and refusal alike, so a refused claim can be tried again.
        if (ui) ui->_isLock = false;
        if (!Plarix::isSuccess(r)) {
          if (r) engine::Log::Warning("tasks: the claim was refused with " + r->code);
          ShowTip({screens::kBusyTip, false});
          return;
        }
        // What the claim brought, and the menu's balance with it.
        ShowTip({reward, false});
        screens::RefreshMenuBalance();
        // Closed meanwhile: the claim stands; the next opening shows it.
        if (ui && !ui->gameObject().pendingDestroy()) ui->Refresh(ui->_begTime, ui->_endTime);
      });
}
