/*
 * Runs argument lists through ParseOptions and reads back its two results: the parsed options,
 * where the error is empty, and the error text for a list that must be refused. The cases share no
 * state, so each call stands alone.
 */
#include <gtest/gtest.h>

#include "app/Options.h"

namespace {

TEST(Options, ReadsEveryFlag) {
  auto r = ParseOptions({"--headless", "--frames", "12", "--seed", "42", "--platform", "android",
                         "--settings", "/tmp/s.json", "--sandbox", "--bot", "--screenshot",
                         "/tmp/a.png", "--ranked", "--props", "5"});
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.options.headless);
  EXPECT_EQ(r.options.frames, 12);
  EXPECT_EQ(r.options.seed, 42u);
  EXPECT_EQ(r.options.platform, "android");
  EXPECT_EQ(r.options.settingsFile, "/tmp/s.json");
  EXPECT_TRUE(r.options.sandbox);
  EXPECT_TRUE(r.options.bot);
  EXPECT_EQ(r.options.screenshot, "/tmp/a.png");
  EXPECT_TRUE(r.options.ranked);
  EXPECT_EQ(r.options.props, 5);
  EXPECT_EQ(ParseOptions({"--sandbox", "--props", "0"}).options.props, 0);
  // An absent count must stay distinguishable from an explicit 0, hence the optional.
  EXPECT_FALSE(ParseOptions({"--sandbox"}).options.props.has_value());
  EXPECT_EQ(ParseOptions({"--seconds", "2.5"}).options.seconds, 2.5);
}

TEST(Options, RefusesBadArguments) {
  // A number must fill its whole argument and lie in range: 12x has a trailing letter, 99999999999
  // does not fit 32 bits, and 1000 is over the upper limit for props.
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
      {"--bot"},         // a bot needs the sandbox run
      {"--ranked"},      // so does a ranked run
      {"--props", "2"},  // and prop counts
      {"--sandbox", "--props", "-1"},
      {"--sandbox", "--props", "1000"},
      {"--sandbox", "--props", "two"},
      {"--sandbox", "--props"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_NE(ParseOptions(args).error, "") << joined;
  }
}

}  // namespace
