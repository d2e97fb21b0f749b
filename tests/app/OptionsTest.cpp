#include <gtest/gtest.h>

#include "app/Options.h"

namespace {

TEST(Options, ReadsEveryFlag) {
  auto r = ParseOptions({"--headless", "--frames", "12", "--seed", "42", "--platform", "android",
                         "--settings", "/tmp/s.json", "--sandbox", "--bot", "--screenshot",
                         "/tmp/a.png"});
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.options.headless);
  EXPECT_EQ(r.options.frames, 12);
  EXPECT_EQ(r.options.seed, 42u);
  EXPECT_EQ(r.options.platform, "android");
  EXPECT_EQ(r.options.settingsFile, "/tmp/s.json");
  EXPECT_TRUE(r.options.sandbox);
  EXPECT_TRUE(r.options.bot);
  EXPECT_EQ(r.options.screenshot, "/tmp/a.png");
  EXPECT_EQ(ParseOptions({"--seconds", "2.5"}).options.seconds, 2.5);
  auto human = ParseOptions({"--sandbox", "--bot", "--bot-reaction", "250", "--bot-speed", "1500"});
  ASSERT_EQ(human.error, "");
  EXPECT_EQ(human.options.botReactionMs, 250);
  EXPECT_EQ(human.options.botFingerSpeed, 1500);
}

TEST(Options, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frames"},
      {"--frames", "0"},
      {"--frames", "12x"},
      {"--seconds", "-1"},
      {"--seconds", "abc"},
      {"--seed", "-3"},
      {"--seed", "99999999999"},
      {"--platform", "amiga"},
      {"--bogus"},
      {"--bot"},  // a bot needs the sandbox run
      {"--sandbox", "--bot", "--bot-reaction", "-5"},
      {"--sandbox", "--bot", "--bot-speed", "fast"},
      {"--sandbox", "--bot-reaction", "250"},  // only the bot has a reaction time
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_NE(ParseOptions(args).error, "") << joined;
  }
}

}  // namespace
