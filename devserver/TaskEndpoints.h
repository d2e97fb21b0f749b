#pragma once
// "/tasks/tasks:all" and "/tasks/tasks:do": the check-in task of the running season. A day is
// claimed on its own UTC calendar day only, and only while every earlier day of the season was
// claimed; the claim credits the day's reward to the in-game balance.
#include "backend/protocol/Records.h"
#include "devserver/Service.h"

namespace devserver {

struct TaskEndpoints {
  static Service::Answer All(Service::Call& c, const PlarixApi::TasksAllRquest& rq);
  static Service::Answer Do(Service::Call& c, const PlarixApi::TasksDoRquest& rq);
};

// The index of the season's day that the UTC calendar date of `nowMs` is (day 0 is the date on
// which the season begins); negative before it.
std::int64_t SeasonDayIndex(std::int64_t seasonBegMs, std::int64_t nowMs);

}  // namespace devserver
