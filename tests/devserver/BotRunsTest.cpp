// The run check against runs the real game produces: the bot plays the headless run for many
// seeds, and every report the game would send must pass.
#include <gtest/gtest.h>

#include "backend/protocol/Records.h"
#include "devserver/Plausibility.h"
#include "run/bot/Sandbox.h"

namespace {

TEST(DevserverBotRuns, EveryBotRunPassesTheRunCheck) {
  const devserver::RunRules rules;
  devserver::RunContext context;
  const float bonuses[] = {0.0f, 0.5f, 1.0f, 1.8f, 3.0f, 6.0f};
  context.bonuses.assign(std::begin(bonuses), std::end(bonuses));
  int died = 0;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    SandboxOptions options;
    options.seed = seed;
    options.seconds = 90;
    options.bot = seed % 4 != 0;  // every fourth run holds one finger still
    const SandboxResult r = RunSandboxSession(options);
    if (!r.killedBy.empty()) ++died;

    // The report as the run's end builds it.
    PlarixApi::GameEndRquestData d;
    d.runTime = std::int64_t(r.runTime * 1000.0f);
    d.distance = std::int64_t(r.z);
    d.distanceScore = r.DisScore;
    d.totalAwardsScore = r.totalAwardsScore;
    d.awardsCount = r.awardsCount;
    auto blocks =
        PlarixApi::OrderedJson::parse(r.blocksJson.empty() ? "[]" : r.blocksJson, nullptr, false);
    ASSERT_TRUE(PlarixApi::FromJson(blocks, d.blocks)) << "seed " << seed;
    for (float bonus : bonuses) {
      d.totalScore = devserver::FinalScore(bonus, d.distanceScore, d.totalAwardsScore);
      EXPECT_EQ(devserver::CheckRun(devserver::FactsOf(d), context, rules), std::nullopt)
          << "seed " << seed << " bonus " << bonus << ": " << r.ToJson();
    }
  }
  // The sweep is only worth something if it holds real runs.
  EXPECT_GT(died, 0);
}

}  // namespace
