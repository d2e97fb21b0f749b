#pragma once
// The check of a reported run against the game's own rules. It must accept every run the real
// game produces, so every bound leans generous (see devserver/README.md, "Run check"); a false
// cheat flag is the worst failure it can have.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devserver/Settings.h"

namespace devserver {

constexpr int kRocketPropId = 20001;
constexpr int kHelmetPropId = 20002;
constexpr int kMagnetPropId = 20003;

// What the service knows about the run besides the report itself.
struct RunContext {
  std::map<int, std::int64_t> ownedProps;   // by prop id
  std::vector<float> bonuses;               // every score bonus the run's NFT may carry
  std::optional<std::int64_t> wallClockMs;  // time between game start and end, when checked
};

// The first broken rule, as a short reason for the strike record; nothing when plausible.
using RunVerdict = std::optional<std::string>;

// The farthest a runner can get in `runTimeMs` with rockets fired at `rocketUseTimesMs`.
double MaxDistance(const RunRules& rules, std::int64_t runTimeMs,
                   const std::vector<std::int64_t>& rocketUseTimesMs);

// The game's final-score rule: (1 + bonus) x (distance score + pick-up score) in single
// precision, truncated. `alternates` also receives the value of the same rule computed in
// double precision, which some builds of the rule produce.
std::int64_t FinalScore(float bonus, std::int64_t distanceScore, std::int64_t awardsScore);
std::int64_t FinalScoreDouble(float bonus, std::int64_t distanceScore, std::int64_t awardsScore);

// Bonus of a quality word from the game's built-in table (used while no configuration is
// loaded); nothing for a word outside it.
std::optional<float> BuiltInBonus(const std::string& levelLowerCase);
// Every reading of a commission text such as "50%" as a fraction, in the precisions the game's
// rule may use; empty when it is not a number.
std::vector<float> CommissionBonuses(const std::string& commission);

// The report fields the check reads, copied out of the wire record by the caller.
struct RunProp {
  std::string propsId;
  std::int64_t useTime = 0;
};
struct RunAward {
  std::string id;
  std::int64_t count = 0;
};
struct RunBlock {
  std::string serial;
  std::vector<RunAward> awards;
};
struct RunFacts {
  std::int64_t runTime = 0;
  std::int64_t totalAwardsScore = 0;
  std::int64_t totalScore = 0;
  std::int64_t distance = 0;
  std::int64_t distanceScore = 0;
  std::int64_t awardsCount = 0;
  std::vector<RunProp> props;
  std::vector<RunBlock> blocks;
};

// Copies the fields of any end record with the game's member names (the wire record).
template <class Record>
RunFacts FactsOf(const Record& r) {
  RunFacts f;
  f.runTime = r.runTime;
  f.totalAwardsScore = r.totalAwardsScore;
  f.totalScore = r.totalScore;
  f.distance = r.distance;
  f.distanceScore = r.distanceScore;
  f.awardsCount = r.awardsCount;
  for (const auto& p : r.props) f.props.push_back({p.propsId, std::int64_t(p.useTime)});
  for (const auto& b : r.blocks) {
    RunBlock block{b.serial, {}};
    for (const auto& a : b.awards) block.awards.push_back({a.id, std::int64_t(a.count)});
    f.blocks.push_back(std::move(block));
  }
  return f;
}

RunVerdict CheckRun(const RunFacts& run, const RunContext& context, const RunRules& rules);

// How many of each prop the run spent (ids that are not props are left out).
std::map<int, std::int64_t> PropsUsed(const RunFacts& run);

}  // namespace devserver
