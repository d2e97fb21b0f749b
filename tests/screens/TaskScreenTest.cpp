// The daily sign-in: the day rule on UTC calendar dates and the unbroken streak as a table, then
// the screen against the reference backend with the client's and the server's clocks fixed:
// today claimed with the finger, missed days, and a claim the server refuses because its own
// clock is on another date.
#include "backend/PlarixUtility.h"
#include "core/User.h"
#include "screens/GameMainUI.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "screens/TaskUI.h"
#include "tests/screens/ScreensFixture.h"
#include "ui/NormalTipUI.h"

namespace screentest {
namespace {

using PlarixApi::TasksAllResultData;

constexpr int64_t kDay = 86'400'000;
// The test's player, not one of the seed's demo rows.
const std::string kPlayer = "(SELECT id FROM users WHERE uuid <> '' ORDER BY id DESC LIMIT 1)";
// 2023-12-30 00:00 UTC.
constexpr int64_t kDec30 = 1'703'894'400'000;

TasksAllResultData Checkin(int days, std::vector<std::pair<int, int>> records,
                           const char* amount = "10") {
  TasksAllResultData d;
  d.task.id = TaskUI::kCheckinTaskId;
  for (int i = 0; i < days; ++i) {
    PlarixApi::TaskContent c;
    c.rewards.push_back({"token", "VRT", amount, 0});
    d.task.contents.push_back(c);
  }
  for (auto [index, status] : records) {
    PlarixApi::TaskRecord r;
    r.contentIndex = index;
    r.status = status;
    d.records.push_back(r);
  }
  return d;
}

// Which days show which marker: "C" claimable, "D" done (claimed), "O" over, "-" none.
std::string Marks(const std::vector<screens::TaskDay>& days) {
  std::string out;
  for (const auto& d : days) {
    std::string m;
    if (d.claimable) m += "C";
    if (d.complete) m += "D";
    if (d.over) m += "O";
    out += (out.empty() ? "" : " ") + (m.empty() ? std::string("-") : m);
  }
  return out;
}

TEST(TaskDays, TodayIsClaimableOnlyOnItsUtcDateWithAnUnbrokenStreak) {
  const int64_t beg = kDec30 + 22 * 3'600'000;  // the season begins at 22:00
  struct Case {
    const char* what;
    TasksAllResultData data;
    int64_t now;
    std::size_t cells;
    const char* marks;
  } cases[] = {
      {"day 2 after two claimed days", Checkin(4, {{0, 2}, {1, 2}}), kDec30 + 2 * kDay + 5, 7,
       "DO DO C -"},
      {"day 2 with day 1 missed: the streak is broken", Checkin(4, {{0, 2}}), kDec30 + 2 * kDay + 5,
       7, "DO O - -"},
      {"a date, not 24 hours: 00:30 after a 22:00 start is day 1", Checkin(3, {{0, 2}}),
       kDec30 + kDay + 1'800'000, 7, "DO C -"},
      // Day 2 is 2024-01-01: its day of the year (1) is below day 0's (364), its date is not.
      {"across the new year", Checkin(4, {{0, 2}, {1, 2}}), kDec30 + 2 * kDay + 60'000, 7,
       "DO DO C -"},
      {"a year later the same day of the year is over", Checkin(2, {}), kDec30 + 365 * kDay, 7,
       "O O"},
      {"a record of another status is neither done nor claimable", Checkin(3, {{0, 2}, {1, 1}}),
       kDec30 + kDay + 5, 7, "DO - -"},
      {"more days than cells: the extra ones are not shown", Checkin(9, {}), beg, 4, "C - - -"},
  };
  for (const Case& c : cases) {
    const auto days = screens::TaskDays(c.data, beg, c.now, c.cells);
    EXPECT_EQ(Marks(days), c.marks) << c.what;
  }
  // The dates and the rewards as the cells show them.
  const auto days = screens::TaskDays(Checkin(3, {}, "30"), beg, beg, 7);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].date, "12-30");
  EXPECT_EQ(days[2].date, "01-01");
  EXPECT_EQ(days[1].reward, "30");
  EXPECT_EQ(days[1].asset, "VRT");
  EXPECT_EQ(days[1].amount, 30);
  EXPECT_EQ(screens::TaskDays(Checkin(1, {}, "ten"), beg, beg, 7)[0].amount, 0);
  EXPECT_EQ(screens::SeasonDatesText(1'682'899'200'000, 1'685'491'200'000), "<UTC 23.05.01-05.31>");
  EXPECT_EQ(screens::StreakRewardText(70), "SUCCESSIVELY SIGN IN AND WIN 70 VRT");
}

class TaskScreen : public ScreensWorld {
 protected:
  void SetUp() override {
    ScreensWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Both clocks stand still at the moment the test began, so no date changes under it.
    now_ = devserver::Service::SystemNowMs();
    serverNowMs_ = now_;
    TaskUI::Clock() = [this] { return now_; };
    services_->platform = engine::Platform::Android;
    LogIn();
    root_ = Manager();
  }
  void TearDown() override {
    TaskUI::Clock() = [] { return PlarixApi::PlarixUtility::MillisecondNow(); };
    ScreensWorld::TearDown();
  }

  // The running season (the seed's id 2) begins `days` dates before today, at 06:00 UTC; the
  // player claimed the given days.
  void SeasonBegan(int days, std::vector<int> claimed) {
    const int64_t beg = (now_ / kDay - days) * kDay + 6 * 3'600'000;
    ServerExec("UPDATE seasons SET beg_time = " + std::to_string(beg) + " WHERE id = 2");
    for (int day : claimed)
      ServerExec(
          "INSERT INTO task_records(user_id, task_id, season_id, content_index, "
          "create_time, finish_time, status) VALUES(" +
          kPlayer + ", 10001, 2, " + std::to_string(day) + ", 0, 0, 2)");
  }

  // The tasks screen opened from the menu with the finger, its days filled in.
  TaskUI* OpenTasks() {
    User::Instance()->SettingData().isFreeMurbo = false;
    User::Instance()->SettingData().isMoveGuide = false;
    GameMainUI* menu = root_->Open<GameMainUI>();
    EXPECT_TRUE(StepUntil([&] { return screens::IsShown(menu->TaskBtn); }));
    EXPECT_TRUE(Tap(menu->TaskBtn));
    TaskUI* ui = root_->FindUI<TaskUI>();
    EXPECT_TRUE(ui);
    if (!ui) return nullptr;
    EXPECT_TRUE(StepUntil([&] { return !ui->RewardTipsText->text.empty(); }));
    return ui;
  }
  std::string MarksOf(TaskUI* ui, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      engine::GameObject& cell = ui->Cells[i]->gameObject();
      std::string m;
      if (cell.Find("CurTag")->activeSelf()) m += "C";
      if (cell.Find("CompleteTag")->activeSelf()) m += "D";
      if (cell.Find("overTag")->activeSelf()) m += "O";
      out += (out.empty() ? "" : " ") + (m.empty() ? std::string("-") : m);
    }
    return out;
  }
  std::string Balance() {
    return ServerText("SELECT amount FROM asset_balances WHERE asset = 'VRT' AND user_id = " +
                      kPlayer);
  }

  int64_t now_ = 0;
  UIRoot* root_ = nullptr;
};

TEST_F(TaskScreen, TodayAfterAnUnbrokenStreakIsClaimedWithTheFinger) {
  engine::LogCapture log;
  SeasonBegan(2, {0, 1});
  TaskUI* ui = OpenTasks();
  ASSERT_TRUE(ui);
  EXPECT_EQ(MarksOf(ui, 4), "DO DO C -");
  EXPECT_EQ(ui->Cells[2]->gameObject().Find("DateText")->GetComponent<engine::ui::Text>()->text,
            PlarixApi::PlarixUtility::CovertMillisecondToDateStr(now_, "MM-dd"));
  // The seed's rewards: 10 a day, 30 every seventh; the layout shows 30 days.
  ASSERT_EQ(ui->Cells.size(), 30u);
  EXPECT_EQ(ui->RewardTipsText->text, "SUCCESSIVELY SIGN IN AND WIN 380 VRT");
  EXPECT_FALSE(ui->TimeText->text.empty());
  ASSERT_EQ(Balance(), "100");

  // The service's writes wait while the test holds them, so both presses come before the
  // claim's answer.
  service_->WithDb([&](devserver::Db&) {
    EXPECT_TRUE(Tap(&ui->Cells[2]->gameObject()));
    EXPECT_TRUE(ui->claiming());
    EXPECT_TRUE(Tap(&ui->Cells[2]->gameObject())) << "a second press while the claim is out";
    return 0;
  });
  ASSERT_TRUE(StepUntil([&] { return MarksOf(ui, 3) == "DO DO DO"; }));
  EXPECT_EQ(Balance(), "110");
  EXPECT_EQ(ServerText("SELECT COUNT(*) FROM task_records WHERE content_index = 2"), "1");
  Frames(30);
  // One claim was sent, so none was refused: the one message says what it brought.
  auto* tip = screens::ShownScreen<NormalTipUI>();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->TipsText->text, "+10 VRT");
  GameMainUI* menu = root_->FindUI<GameMainUI>();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(StepUntil([&] { return menu->VRTText->text == "110"; }))
      << "the menu under the screen shows the claim without a Refresh: " << menu->VRTText->text;
  EXPECT_FALSE(log.Contains(loginToken_));
}

TEST_F(TaskScreen, MissedDaysBreakTheStreakAndNothingIsClaimable) {
  SeasonBegan(2, {0});
  TaskUI* ui = OpenTasks();
  ASSERT_TRUE(ui);
  EXPECT_EQ(MarksOf(ui, 3), "DO O -");
  // Pressing today does nothing.
  ASSERT_TRUE(Tap(&ui->Cells[2]->gameObject()));
  Frames(30);
  EXPECT_FALSE(ui->claiming());
  EXPECT_EQ(ServerText("SELECT COUNT(*) FROM task_records"), "1");
}

TEST_F(TaskScreen, AClaimOnAnotherDateOfTheServersClockIsRefused) {
  SeasonBegan(1, {0});
  TaskUI* ui = OpenTasks();
  ASSERT_TRUE(ui);
  ASSERT_EQ(MarksOf(ui, 2), "DO C");
  // The server's date moves on before the press: day 2 for it, with day 1 never claimed.
  serverNowMs_ = now_ + kDay;
  ASSERT_TRUE(Tap(&ui->Cells[1]->gameObject()));
  ASSERT_TRUE(StepUntil([&] { return screens::ShownScreen<NormalTipUI>() != nullptr; }));
  EXPECT_EQ(screens::ShownScreen<NormalTipUI>()->TipsText->text, screens::kBusyTip);
  EXPECT_FALSE(ui->claiming());
  EXPECT_EQ(ServerText("SELECT COUNT(*) FROM task_records"), "1");
  EXPECT_EQ(Balance(), "100");
}

TEST_F(TaskScreen, NoRunningSeasonClosesTheScreenWithTheNotice) {
  ServerExec("UPDATE seasons SET beg_time = " + std::to_string(now_ - 2 * kDay) +
             ", end_time = " + std::to_string(now_ - kDay) + " WHERE id = 2");
  User::Instance()->SettingData().isFreeMurbo = false;
  TaskUI* ui = root_->Open<TaskUI>();
  ASSERT_TRUE(ui);
  ASSERT_TRUE(StepUntil([&] { return screens::ShownScreen<NormalTipUI>() != nullptr; }));
  EXPECT_EQ(screens::ShownScreen<NormalTipUI>()->TipsText->text, screens::kSeasonNotStartedTip);
  EXPECT_TRUE(screens::IsShown(screens::ShownScreen<NormalTipUI>()->JoinBtn));
  Frames(1);
  EXPECT_FALSE(root_->FindUI<TaskUI>());
}

}  // namespace
}  // namespace screentest
