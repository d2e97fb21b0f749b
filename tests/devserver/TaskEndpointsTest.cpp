// The check-in task over loopback: the UTC calendar day, the unbroken streak, the reward booked
// with its ledger row, and claims sent at once.
#include <algorithm>
#include <thread>
#include <vector>

#include "devserver/TaskEndpoints.h"
#include "engine/Log.h"
#include "tests/devserver/ShopFixture.h"

namespace devserver::testing {
namespace {

using namespace PlarixApi;

class TaskEndpointsTest : public ShopService {
 protected:
  Reply Claim(const Player& p, std::int32_t taskId = kCheckinTaskId) {
    TasksDoRquest rq;
    rq.taskId = taskId;
    return Send(rq, p.bearer);
  }
};

TEST(SeasonDayIndex, CountsUtcCalendarDatesNotDaysSinceTheStart) {
  struct Case {
    std::int64_t now;
    std::int64_t day;
  } cases[] = {
      {kSeasonBeg, 0},
      {kMidnight + kDayMs - 1, 0},   // 23:59:59.999 of the first date
      {kMidnight + kDayMs, 1},       // 14 h after the start, but the next date
      {kSeasonBeg + kDayMs - 1, 1},  // not yet 24 h after the start, already day 1
      {kMidnight + 3 * kDayMs + 5, 3},
      {kMidnight - 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(SeasonDayIndex(kSeasonBeg, c.now), c.day) << c.now;
}

DEVSERVER_ON_EACH_STORE(TaskEndpointsTest);

TEST_P(TaskEndpointsTest, ADayIsClaimedOnItsDateOnlyAndOnlyWhileTheStreakHolds) {
  engine::LogCapture log;
  Player p = NewPlayer("checkin-1");
  // The seed's reward for every season: 10 a day, 30 on each seventh day.
  struct Step {
    std::int64_t now;
    const char* code;
    std::int64_t balance;
  } steps[] = {
      {kStart, "0", 10},                                // day 0, 22:13
      {kStart + 60'000, codes::kUsed, 10},              // the same day again
      {kMidnight + kDayMs - 1, codes::kUsed, 10},       // its last millisecond
      {kMidnight + kDayMs, "0", 20},                    // day 1 at midnight, 2 h later
      {kMidnight + 3 * kDayMs, codes::kForbidden, 20},  // day 2 missed: day 3 is refused
      {kMidnight + 4 * kDayMs, codes::kForbidden, 20},  // and every day after
  };
  for (const Step& s : steps) {
    now_ = s.now;
    auto r = Claim(p);
    EXPECT_EQ(r.code(), s.code) << s.now << " " << r.body.dump();
    EXPECT_EQ(Balance(p), s.balance) << s.now;
  }

  now_ = kMidnight + 4 * kDayMs;
  auto all = Send(TasksAllRquest{}, p.bearer);
  ASSERT_TRUE(all.ok()) << all.body.dump();
  ASSERT_EQ(all.data().size(), 1u);
  const auto& entry = all.data()[0];
  EXPECT_EQ(entry["task"]["id"], kCheckinTaskId);
  ASSERT_EQ(entry["task"]["contents"].size(), 100u);
  EXPECT_EQ(entry["task"]["contents"][0]["rewards"][0]["amount"], "10");
  EXPECT_EQ(entry["task"]["contents"][6]["rewards"][0]["amount"], "30");
  EXPECT_EQ(entry["task"]["contents"][6]["rewards"][0]["asset"], "VRT");
  ASSERT_EQ(entry["records"].size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(entry["records"][i]["contentIndex"], i);
    EXPECT_EQ(entry["records"][i]["status"], 2);
    EXPECT_EQ(entry["records"][i]["seasonId"], kSeasonId);
  }

  // Each claim is one ledger row with the balance after it.
  AssetsRecordRquest page;
  page.pageStart = 1;
  page.pageSize = 20;
  auto records = Send(page, p.bearer);
  ASSERT_TRUE(records.ok());
  EXPECT_EQ(records.data()["count"], 2);
  EXPECT_EQ(records.data()["list"][0]["amount"], "10");
  EXPECT_EQ(records.data()["list"][0]["balance"], "20");
  EXPECT_EQ(records.data()["list"][1]["balance"], "10");
  EXPECT_EQ(records.data()["list"][0]["timestamp"], kMidnight + kDayMs);
  EXPECT_FALSE(log.Contains(p.bearer));
}

TEST_P(TaskEndpointsTest, ClaimsOutsideASeasonOrOfOtherTasksAreRefused) {
  Player p = NewPlayer("checkin-2");
  EXPECT_EQ(Claim(p, 4242).code(), codes::kNotFound);
  // A season with steps of its own: two days only.
  Sql("INSERT INTO task_contents(task_id, season_id, content_index, reward_type, reward_asset, "
      "reward_amount) VALUES(10001, 3, 0, 'token', 'VRT', 7), (10001, 3, 1, 'token', 'VRT', 8)");
  EXPECT_EQ(Claim(p).code(), "0");
  now_ = kMidnight + kDayMs + 1;
  EXPECT_EQ(Claim(p).code(), "0");
  EXPECT_EQ(Balance(p), 15);
  now_ = kMidnight + 2 * kDayMs + 1;
  EXPECT_EQ(Claim(p).code(), codes::kNotFound);  // no third step
  // After every season: the season codes of "/season:current".
  now_ = kStart + 200 * kDayMs;
  EXPECT_EQ(Claim(p).code(), "PG065");
  EXPECT_EQ(Send(TasksAllRquest{}, p.bearer).code(), "PG065");
  EXPECT_EQ(Balance(p), 15);
  // A blocked account claims nothing.
  now_ = kStart;
  Player q = NewPlayer("checkin-3");
  Sql("UPDATE users SET blocked = 1 WHERE id = " + std::to_string(q.id));
  EXPECT_EQ(Claim(q).code(), "PU025");
  EXPECT_EQ(Balance(q), 0);
}

TEST_P(TaskEndpointsTest, ClaimsSentAtOnceBookTheDayOnce) {
  Player p = NewPlayer("checkin-4");
  constexpr int kClaims = 12;
  std::vector<std::string> codesSeen(kClaims);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClaims; ++i)
    threads.emplace_back([&, i] { codesSeen[std::size_t(i)] = Claim(p).code(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(codesSeen.begin(), codesSeen.end(), "0"), 1);
  EXPECT_EQ(std::count(codesSeen.begin(), codesSeen.end(), codes::kUsed), kClaims - 1);
  EXPECT_EQ(Balance(p), 10);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM asset_ledger WHERE user_id = " + std::to_string(p.id)), 1);
}

}  // namespace
}  // namespace devserver::testing
