/*
 * Lists the tasks with the caller's records and lets the caller claim the daily check-in of the
 * running season. Both handlers take their steps from Contents, where a step's position in the
 * list is its day, counted from 0. Do works out today's position from the server clock, requires a
 * finished record for each day before it, writes today's record and then books the reward under
 * that record's id.
 */
#include "devserver/TaskEndpoints.h"

#include <vector>

#include "devserver/EndpointKit.h"
#include "devserver/ShopStore.h"

namespace devserver {

using namespace PlarixApi;
using namespace kit;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// The status Do writes, and the only one it counts towards the streak.
constexpr std::int32_t kDone = 2;

// Rounds down where C++ division rounds towards zero: -5 by 2 gives -3, not -2. Times before 1970
// therefore still fall on the right day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

Dictionary ReadDictionary(const std::string& json) {
  Dictionary d;
  if (auto j = ParseJsonObject(json)) FromJson(*j, d);
  return d;
}

// One step of a task. delayReceive is only passed on to the client here; Do books the reward at
// once.
struct Content {
  std::string rewardType;
  std::string asset;
  std::int64_t amount = 0;
  std::int32_t delayReceive = 0;
};

// The season's own steps, or the task's steps for every season.
std::vector<Content> Contents(Db& db, std::int64_t taskId, std::int64_t seasonId) {
  std::vector<Content> out;
  // The CASE picks one set and never mixes them: a single row for this season hides all the rows
  // stored under season 0. With 3 own steps and 7 general ones, the season has 3.
  Stmt q(db,
         "SELECT reward_type, reward_asset, reward_amount, delay_receive FROM task_contents "
         "WHERE task_id = ? AND season_id = (CASE WHEN EXISTS(SELECT 1 FROM task_contents "
         "WHERE task_id = ? AND season_id = ?) THEN ? ELSE 0 END) ORDER BY content_index");
  // The values follow the question marks: the outer task, then the task and season inside EXISTS,
  // then the season to use.
  q.BindAll(taskId, taskId, seasonId, seasonId);
  while (q.Step()) out.push_back({q.Text(0), q.Text(1), q.Int(2), Clamp32(q.Int(3))});
  return out;
}

}  // namespace

// Counts UTC midnights, not spans of 24 hours: for a season starting at 23:00 UTC, day 1 begins an
// hour later. Before the starting day the result is negative.
std::int64_t SeasonDayIndex(std::int64_t seasonBegMs, std::int64_t nowMs) {
  return FloorDiv(nowMs, kDayMs) - FloorDiv(seasonBegMs, kDayMs);
}

Service::Answer TaskEndpoints::All(Service::Call& c, const TasksAllRquest&) {
  auto s = RunningSeason(c);
  // RunningSeason gives either a season or a ready answer, which goes to the client unchanged.
  if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
  const SeasonSpan season = std::get<SeasonSpan>(s);
  std::vector<TasksAllResultData> out;
  Stmt t(c.db, "SELECT id, name, handler, title, description FROM task_defs ORDER BY id");
  while (t.Step()) {
    TasksAllResultData entry;
    TaskData& task = entry.task;
    task.id = Clamp32(t.Int(0));
    task.name = t.Text(1);
    task.handler = t.Text(2);
    task.title = ReadDictionary(t.Text(3));
    task.description = ReadDictionary(t.Text(4));
    for (const Content& content : Contents(c.db, t.Int(0), season.id)) {
      TaskContent tc;
      // The size before the push is this step's own index, so the first step is day 0, as Do
      // counts.
      tc.conditions["day"] = Clamp32(std::int64_t(task.contents.size()));
      tc.rewards.push_back({content.rewardType, content.asset, std::to_string(content.amount),
                            content.delayReceive});
      task.contents.push_back(std::move(tc));
    }
    // Records of this season only, so a new season starts with none.
    Stmt r(c.db,
           "SELECT id, content_index, create_time, finish_time, status FROM task_records "
           "WHERE user_id = ? AND task_id = ? AND season_id = ? ORDER BY content_index");
    r.BindAll(c.userId, t.Int(0), season.id);
    while (r.Step()) {
      TaskRecord rec;
      rec.userId = Clamp32(c.userId);
      rec.taskId = task.id;
      rec.taskSn = Clamp32(r.Int(0));
      rec.contentIndex = Clamp32(r.Int(1));
      rec.seasonId = Clamp32(season.id);
      rec.createTime = r.Int(2);
      rec.finishTime = r.Int(3);
      rec.status = Clamp32(r.Int(4));
      entry.records.push_back(rec);
    }
    out.push_back(std::move(entry));
  }
  return Ok<TasksAllResult>(std::move(out));
}

Service::Answer TaskEndpoints::Do(Service::Call& c, const TasksDoRquest& rq) {
  Stmt t(c.db, "SELECT handler FROM task_defs WHERE id = ?");
  t.BindAll(std::int64_t(rq.taskId));
  if (!t.Step()) return Refuse(codes::kNotFound, "unknown task");
  if (t.Text(0) != "checkin") return Refuse(codes::kBadInput, "this task cannot be claimed");
  if (auto refusal = BlockRefusal(c)) return std::move(*refusal);
  auto s = RunningSeason(c);
  if (auto* a = std::get_if<Answer>(&s)) return std::move(*a);
  const SeasonSpan season = std::get<SeasonSpan>(s);

  // The day is the server's: a client cannot name another one.
  const std::int64_t day = SeasonDayIndex(season.beg, c.now);
  const auto contents = Contents(c.db, rq.taskId, season.id);
  // With 7 steps, days 0 to 6 can be claimed and day 7 is refused. This also keeps the index into
  // contents below within range.
  if (day < 0 || day >= std::int64_t(contents.size()))
    return Refuse(codes::kNotFound, "no check-in for this day");
  // One query answers two questions: how many days up to today are done, and whether today is
  // among them. SUM over no rows is null, hence the COALESCE.
  Stmt earlier(c.db,
               "SELECT COUNT(*), COALESCE(SUM(CASE WHEN content_index = ? THEN 1 ELSE 0 END), 0) "
               "FROM task_records WHERE user_id = ? AND task_id = ? AND season_id = ? AND "
               "content_index <= ? AND status = ?");
  earlier.BindAll(day, c.userId, std::int64_t(rq.taskId), season.id, day, std::int64_t(kDone));
  earlier.Step();
  if (earlier.Int(1) > 0) return Refuse(codes::kUsed, "today is already claimed");
  // Today is known to be unclaimed here, so the count covers earlier days only: day 3 needs the
  // records of days 0, 1 and 2. A missed day cannot be made up, so it ends the streak for the rest
  // of the season.
  if (earlier.Int(0) < day) {
    c.note = "check-in streak broken";
    return Refuse(codes::kForbidden, "the check-in streak is broken");
  }

  Stmt ins(c.db,
           "INSERT INTO task_records(user_id, task_id, season_id, content_index, create_time, "
           "finish_time, status) VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING id");
  ins.BindAll(c.userId, std::int64_t(rq.taskId), season.id, day, c.now, c.now, std::int64_t(kDone));
  // Two claims at once can both pass the count above. The one whose insert meets an existing
  // record gets no id back and is refused before any reward is booked.
  if (!ins.Step()) return Refuse(codes::kUsed, "today is already claimed");
  const std::int64_t recordId = ins.Int(0);
  ins.Run();
  const Content& reward = contents[std::size_t(day)];
  // A step with amount 0 is recorded without touching the balance. A failed booking throws, so the
  // client is never told of a reward it did not get.
  if (reward.amount > 0 && !MoveBalance(c.db, c.userId, reward.asset, reward.amount,
                                        LedgerKind::Checkin, recordId, c.now))
    throw DbError("check-in reward not booked");
  return Ok<TasksDoResult>(std::to_string(reward.amount));
}

}  // namespace devserver
