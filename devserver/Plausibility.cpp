#include "devserver/Plausibility.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace devserver {

namespace {

constexpr std::int64_t kMaxRunTimeMs = 24LL * 3600 * 1000;
constexpr std::size_t kMaxTextLength = 64;

// Integral of the base speed law over [a, b] seconds, with the frame lag folded in.
double BaseIntegral(const RunRules& r, double a, double b) {
  if (b <= a) return 0;
  const double fs = r.frameSlackSeconds;
  return r.startSpeed * (b - a) + r.speedGrowth * ((b + fs) * (b + fs) - (a + fs) * (a + fs)) / 2;
}

std::optional<int> PropId(const std::string& text) {
  int id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (id != kRocketPropId && id != kHelmetPropId && id != kMagnetPropId) return std::nullopt;
  return id;
}

bool GoodText(const std::string& s) {
  return !s.empty() && s.size() <= kMaxTextLength;
}

std::int64_t Truncate(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(v);
}

}  // namespace

double MaxDistance(const RunRules& rules, std::int64_t runTimeMs,
                   const std::vector<std::int64_t>& rocketUseTimesMs) {
  // The reported time is truncated to milliseconds and the runner may move one frame before the
  // clock starts counting, hence the slack on the end of the run.
  const double T = double(runTimeMs) / 1000.0 + 0.001 + rules.frameSlackSeconds;
  std::vector<std::pair<double, double>> windows;
  for (std::int64_t u : rocketUseTimesMs) {
    double a = std::clamp(double(u) / 1000.0, 0.0, T);
    // A rush caught during the flight keeps doubling the rocket's speed after it ends.
    double b = std::clamp(
        a + double(rules.rocketMs + rules.rushMs) / 1000.0 + rules.frameSlackSeconds, 0.0, T);
    windows.emplace_back(a, b);
  }
  std::sort(windows.begin(), windows.end());
  double rocketPart = 0;
  double coveredTo = 0;
  for (auto [a, b] : windows) {
    a = std::max(a, coveredTo);
    if (b > a) {
      rocketPart += BaseIntegral(rules, a, b);
      coveredTo = b;
    }
  }
  const double all = BaseIntegral(rules, 0, T);
  const double vEnd = rules.startSpeed + rules.speedGrowth * (T + rules.frameSlackSeconds);
  return rules.boostFactor * all + (rules.rocketBoostFactor - rules.boostFactor) * rocketPart +
         rules.rocketBoostFactor * vEnd * rules.frameSlackSeconds + rules.distanceSlack;
}

std::int64_t FinalScore(float bonus, std::int64_t distanceScore, std::int64_t awardsScore) {
  const float sum = float(distanceScore + awardsScore);
  const float total = (1.0f + bonus) * sum;
  return Truncate(double(total));
}

std::int64_t FinalScoreDouble(float bonus, std::int64_t distanceScore, std::int64_t awardsScore) {
  const double sum = double(float(distanceScore + awardsScore));
  return Truncate((1.0 + double(bonus)) * sum);
}

std::optional<float> BuiltInBonus(const std::string& level) {
  static const std::map<std::string, float> table = {{"free", 0.0f},  {"dash", 0.5f},
                                                     {"lucky", 1.0f}, {"uncommon", 1.8f},
                                                     {"rare", 3.0f},  {"epic", 6.0f}};
  auto it = table.find(level);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::vector<float> CommissionBonuses(const std::string& commission) {
  std::string text;
  for (char c : commission)
    if (c != '%' && c != ' ') text += c;
  double d = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d))
    return {};
  // The game clamps a configured bonus to 0 .. +10,000 %; the check does the same so that both
  // compute the same final score.
  const double fraction = std::clamp(d / 100.0, 0.0, 100.0);
  const float single = std::clamp(float(d) / 100.0f, 0.0f, 100.0f);
  std::vector<float> out = {float(fraction), single};
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::map<int, std::int64_t> PropsUsed(const RunFacts& run) {
  std::map<int, std::int64_t> used;
  for (const auto& p : run.props)
    if (auto id = PropId(p.propsId)) ++used[*id];
  return used;
}

RunVerdict CheckRun(const RunFacts& run, const RunContext& context, const RunRules& rules) {
  if (run.runTime < 0 || run.runTime > kMaxRunTimeMs) return "run time out of range";
  if (run.awardsCount < 0 || run.totalAwardsScore < 0) return "negative pick-up figures";
  // The runner starts at the origin and only moves forward: nothing below zero is a real run.
  if (run.distance < 0 || run.distanceScore < 0) return "negative distance";
  if (run.totalScore < 0) return "negative score";

  // Props: known ids, used inside the run, never more than the player owned.
  if (std::int64_t(run.props.size()) > rules.maxPropsPerRun) return "too many props";
  const double slackMs = rules.frameSlackSeconds * 1000 + 1;
  std::vector<std::int64_t> rockets;
  for (const auto& p : run.props) {
    auto id = PropId(p.propsId);
    if (!id) return "unknown prop";
    if (p.useTime < 0 || double(p.useTime) > double(run.runTime) + slackMs)
      return "prop used outside the run";
    if (*id == kRocketPropId) rockets.push_back(p.useTime);
  }
  for (const auto& [id, count] : PropsUsed(run)) {
    auto owned = context.ownedProps.find(id);
    if (owned == context.ownedProps.end() || count > owned->second)
      return "more props used than owned";
  }

  // Pick-ups: the blocks are the same pick-ups as the count, grouped by chunk and object.
  if (std::int64_t(run.blocks.size()) > rules.maxBlocks) return "too many blocks";
  std::int64_t counted = 0;
  std::set<std::string> serials;
  for (const auto& b : run.blocks) {
    if (!GoodText(b.serial) || !serials.insert(b.serial).second) return "malformed block";
    std::set<std::string> ids;
    for (const auto& a : b.awards) {
      if (!GoodText(a.id) || !ids.insert(a.id).second) return "malformed block award";
      if (a.count < 1 || a.count > run.awardsCount) return "pick-up count out of range";
      counted += a.count;
    }
  }
  if (counted != run.awardsCount) return "pick-up count differs from blocks";
  const double seconds = double(run.runTime) / 1000.0 + 1;
  if (double(run.awardsCount) > double(rules.maxAwardsPerSecond) * seconds)
    return "too many pick-ups for the run time";
  if (run.totalAwardsScore > run.awardsCount * rules.maxRewardPerPickup)
    return "pick-up score too high";

  // Distance: reachable under the speed law, and the score is the same distance.
  const double maxDistance = MaxDistance(rules, run.runTime, rockets);
  if (double(run.distance) > maxDistance || double(run.distanceScore) > maxDistance)
    return "distance not reachable in the run time";
  const double vEnd = rules.startSpeed + rules.speedGrowth * (seconds + rules.frameSlackSeconds);
  const double lag = 1 + rules.rocketBoostFactor * vEnd * rules.frameSlackSeconds;
  if (std::fabs(double(run.distance - run.distanceScore)) > lag)
    return "distance score differs from distance";

  if (context.wallClockMs && double(run.runTime) > double(*context.wallClockMs) + 2000)
    return "run time longer than the game lasted";

  // Final score: the game's rule for one of the bonuses the NFT may carry.
  for (float b : context.bonuses)
    if (run.totalScore == FinalScore(b, run.distanceScore, run.totalAwardsScore) ||
        run.totalScore == FinalScoreDouble(b, run.distanceScore, run.totalAwardsScore))
      return std::nullopt;
  return "total score does not follow the score rule";
}

}  // namespace devserver
