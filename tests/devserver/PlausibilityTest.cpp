#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "devserver/Plausibility.h"

namespace devserver {
namespace {

// A frame-by-frame model of the runner as the game moves it (single-precision time, speed and
// position; rush and rocket timers that fix the speed at twice its value when they start; a rush
// caught on the very frame another one ends stacks once on the boosted speed), producing the
// report the game would send. The check must accept every run it produces.
struct SimRun {
  RunFacts facts;
  RunContext context;
};

SimRun Simulate(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  const float dt = chance(0.5) ? 1.0f / 60 : 1.0f / float(20 + rng() % 100);
  const bool worldFirst = chance(0.5);  // order of the world's and the runner's frame steps
  const float deathAt = float(1 + rng() % 180);
  const float bonus = std::vector<float>{0.0f, 0.5f, 1.0f, 1.8f, 3.0f, 6.0f}[rng() % 6];

  SimRun out;
  out.context.bonuses = {0.0f, bonus};
  out.context.ownedProps = {{kRocketPropId, 5}, {kHelmetPropId, 2}, {kMagnetPropId, 1}};
  std::map<int, std::int64_t> left = out.context.ownedProps;

  float time = 0, base = 80, speed = 80, z = float(rng() % 3) - 1.0f;
  bool stacked = false;
  float rush = 0, rushSpeed = 0, rocket = 0, rocketGuard = 0, rocketSpeed = 0, countdown = 0;
  std::int64_t disScore = 0;
  std::map<std::string, std::map<std::string, int>> blocks;
  auto& f = out.facts;
  auto useProp = [&](int id) {
    if (left[id] <= 0 || countdown > 0) return false;
    --left[id];
    countdown = 6;
    f.props.push_back({std::to_string(id), std::int64_t(time * 1000.0f)});
    return true;
  };
  while (true) {
    if (worldFirst) time += dt, disScore = std::int64_t(std::floor(z));
    base += dt;
    if (rocket <= 0 && rush <= 0) speed = base;
    z += speed * dt;
    if (!worldFirst) time += dt, disScore = std::int64_t(std::floor(z));
    // Timers: a rush ending this frame leaves the boosted speed in place until the next frame.
    bool rushEnded = false;
    if (rush > 0 && (rush -= dt) <= 0)
      rushEnded = true;
    else if (rush > 0)
      speed = rushSpeed;
    if (rocket > 0) {
      speed = rocketSpeed;
      if ((rocket -= dt) <= 0) rocketGuard = 1;
    } else if (rocketGuard > 0) {
      rocketGuard -= dt;
    }
    countdown -= dt;
    // Contacts and buttons.
    if (rushEnded && !stacked && chance(0.3)) {
      rush = 2, rushSpeed = speed * 2, stacked = true;
    } else if (rush <= 0 && chance(0.004)) {
      rush = 2, rushSpeed = (rocket > 0 ? speed : base) * 2, stacked = false;
    }
    if (rocket <= 0 && rocketGuard <= 0 && chance(0.003) && useProp(kRocketPropId))
      rocket = 4, rocketSpeed = speed * 2;
    if (chance(0.002)) useProp(chance(0.5) ? kHelmetPropId : kMagnetPropId);
    if (chance(0.08)) {
      char chunk[8];
      std::snprintf(chunk, sizeof chunk, "%03u", unsigned(rng() % 40));
      int reward = 1 + int(rng() % 5);
      ++blocks[chunk]["Coin" + std::to_string(reward)];
      f.totalAwardsScore += reward;
      ++f.awardsCount;
    }
    if (time >= deathAt && rocket <= 0 && rocketGuard <= 0) break;
  }
  f.runTime = std::int64_t(time * 1000.0f);
  f.distance = std::int64_t(z);
  f.distanceScore = disScore;
  f.totalScore = FinalScore(bonus, f.distanceScore, f.totalAwardsScore);
  for (auto& [serial, awards] : blocks) {
    RunBlock b{serial, {}};
    for (auto& [id, n] : awards) b.awards.push_back({id, n});
    f.blocks.push_back(std::move(b));
  }
  return out;
}

TEST(DevserverRunCheck, AcceptsEveryRunTheGameRulesProduce) {
  const RunRules rules;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SimRun s = Simulate(seed);
    EXPECT_EQ(CheckRun(s.facts, s.context, rules), std::nullopt)
        << "seed " << seed << " runTime " << s.facts.runTime << " distance " << s.facts.distance
        << " props " << s.facts.props.size() << " max " << [&] {
             std::vector<std::int64_t> r;
             for (auto& p : s.facts.props)
               if (p.propsId == "20001") r.push_back(p.useTime);
             std::string t;
             for (auto u : r) t += std::to_string(u) + ",";
             return t + " " + std::to_string(MaxDistance(rules, s.facts.runTime, r));
           }();
  }
}

TEST(DevserverRunCheck, FinalScoreFollowsTheSinglePrecisionRule) {
  EXPECT_EQ(FinalScore(0.5f, 1000, 37), 1555);
  EXPECT_EQ(FinalScore(0.0f, 12, 0), 12);
  EXPECT_EQ(FinalScore(1.8f, 1000, 0), std::int64_t((1.0f + 1.8f) * 1000.0f));
  auto b = CommissionBonuses("12.5%");
  ASSERT_FALSE(b.empty());
  EXPECT_FLOAT_EQ(b.front(), 0.125f);
  EXPECT_TRUE(CommissionBonuses("a lot").empty());
  EXPECT_TRUE(CommissionBonuses("%").empty());
  // Clamped as the game clamps it: no malus, at most +10,000 %.
  EXPECT_EQ(CommissionBonuses("1e39%"), std::vector<float>{100.0f});
  EXPECT_EQ(CommissionBonuses("-50%"), std::vector<float>{0.0f});
  EXPECT_EQ(BuiltInBonus("uncommon"), 1.8f);
  EXPECT_EQ(BuiltInBonus("legendary"), std::nullopt);
}

// One plausible run, then one broken rule at a time. Each row names the rule that must refuse
// it: the check reports the first broken rule, so a row whose rule were missing would be
// refused for another reason (or not at all) and fail here.
TEST(DevserverRunCheck, RefusesEachBrokenRuleForItsOwnReason) {
  RunFacts good;
  good.runTime = 30'000;  // 30 s: at least 80*30 + 450 = 2850 units are reachable unboosted
  good.distance = 2800;
  good.distanceScore = 2799;
  good.awardsCount = 3;
  good.totalAwardsScore = 7;
  good.totalScore = FinalScore(1.0f, 2799, 7);
  good.props = {{"20001", 12'000}, {"20002", 15'000}};
  good.blocks = {{"005", {{"Coin", 2}}}, {"012", {{"Coin", 1}}}};
  RunContext ctx;
  ctx.bonuses = {0.0f, 1.0f};
  ctx.ownedProps = {{kRocketPropId, 1}, {kHelmetPropId, 1}};
  const RunRules rules;
  ASSERT_EQ(CheckRun(good, ctx, rules), std::nullopt);
  // Keeps the final score in step with a changed distance score or pick-up score, so that only
  // the rule under test is broken.
  auto rescore = [](RunFacts& f) {
    f.totalScore = FinalScore(1.0f, f.distanceScore, f.totalAwardsScore);
  };

  struct Case {
    const char* reason;
    std::function<void(RunFacts&, RunContext&)> breakIt;
  } cases[] = {
      {"run time out of range", [](RunFacts& f, RunContext&) { f.runTime = -1; }},
      {"run time out of range",
       [](RunFacts& f, RunContext&) { f.runTime = 24LL * 3600 * 1000 + 1; }},
      {"negative pick-up figures", [](RunFacts& f, RunContext&) { f.totalAwardsScore = -1; }},
      {"negative distance",
       [&](RunFacts& f, RunContext&) {
         f.distance = 0;
         f.distanceScore = -1;
         rescore(f);
       }},
      {"negative distance", [](RunFacts& f, RunContext&) { f.distance = -1; }},
      {"negative score", [](RunFacts& f, RunContext&) { f.totalScore = -1; }},
      {"too many props",
       [](RunFacts& f, RunContext&) {
         f.props.assign(65, RunProp{"20003", 1'000});
       }},
      {"unknown prop", [](RunFacts& f, RunContext&) { f.props[0].propsId = "30001"; }},
      {"prop used outside the run", [](RunFacts& f, RunContext&) { f.props[1].useTime = 31'000; }},
      {"more props used than owned",
       [](RunFacts&, RunContext& c) { c.ownedProps.erase(kHelmetPropId); }},
      {"more props used than owned",
       [](RunFacts& f, RunContext&) {
         f.props.push_back({"20002", 20'000});
       }},
      {"too many blocks",
       [](RunFacts& f, RunContext&) {
         f.blocks.clear();
         for (int i = 0; i < 4097; ++i) f.blocks.push_back({std::to_string(i), {}});
       }},
      {"malformed block",
       [](RunFacts& f, RunContext&) {
         f.blocks = {{"005", {{"Coin", 2}}}, {"005", {{"Coin", 1}}}};
       }},
      {"malformed block award",
       [](RunFacts& f, RunContext&) {
         f.blocks[0].awards = {{"Coin", 1}, {"Coin", 1}};
       }},
      {"pick-up count out of range",
       [](RunFacts& f, RunContext&) { f.blocks[1].awards[0].count = 0; }},
      {"pick-up count differs from blocks", [](RunFacts& f, RunContext&) { f.awardsCount = 4; }},
      {"too many pick-ups for the run time",
       [&](RunFacts& f, RunContext&) {
         // 200 pick-ups in a 1-second run: everything else about it holds.
         f.runTime = 1'000;
         f.distance = f.distanceScore = 100;
         f.props.clear();
         f.blocks.clear();
         for (int i = 0; i < 40; ++i) f.blocks.push_back({std::to_string(i), {{"Coin", 5}}});
         f.awardsCount = 200;
         f.totalAwardsScore = 200;
         rescore(f);
       }},
      {"pick-up score too high",
       [&](RunFacts& f, RunContext&) {
         f.totalAwardsScore = 301;
         rescore(f);
       }},
      {"distance not reachable in the run time",
       [&](RunFacts& f, RunContext&) {
         f.distance = f.distanceScore = 30'000;
         rescore(f);
       }},
      {"distance score differs from distance",
       [&](RunFacts& f, RunContext&) {
         f.distanceScore = 2000;
         rescore(f);
       }},
      {"run time longer than the game lasted",
       [](RunFacts&, RunContext& c) { c.wallClockMs = 10'000; }},
      {"total score does not follow the score rule",
       [](RunFacts& f, RunContext&) { f.totalScore += 1; }},
      {"total score does not follow the score rule",
       [](RunFacts& f, RunContext&) {
         f.totalScore = FinalScore(6.0f, f.distanceScore, f.totalAwardsScore);
       }},
  };
  for (const auto& c : cases) {
    RunFacts f = good;
    RunContext x = ctx;
    c.breakIt(f, x);
    EXPECT_EQ(CheckRun(f, x, rules), std::optional<std::string>(c.reason)) << c.reason;
  }
}

TEST(DevserverRunCheck, RocketsWidenTheReachOnlyWhileTheyFly) {
  const RunRules rules;
  const double plain = MaxDistance(rules, 20'000, {});
  const double oneRocket = MaxDistance(rules, 20'000, {5'000});
  EXPECT_GT(oneRocket, plain);
  // Two rockets reported at the same moment cover the same window once.
  EXPECT_DOUBLE_EQ(MaxDistance(rules, 20'000, {5'000, 5'000}), oneRocket);
  // A rocket fired at the very end adds at most its few clipped frames.
  EXPECT_LT(MaxDistance(rules, 20'000, {20'000}) - plain, 0.35 * 4 * 100 * 8);
}

}  // namespace
}  // namespace devserver
