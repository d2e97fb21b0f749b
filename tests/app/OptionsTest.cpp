/*
 * Feeds argument lists to ParseOptions and checks both halves of what comes back: an error text,
 * empty on success, and the options filled in. One table holds accepted values at their limits,
 * another holds refused lists, each with a fragment of the message it must give. The last test
 * compares UsageText with OptionTable row by row, so the help cannot drift from the table.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/Options.h"

namespace {

// Labels failures only. Each argument is followed by a space, the last one too, so the refusal
// message can go straight on with "-> ".
std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += a + " ";
  return joined;
}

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
  // Some flags are refused without others, as the refusal table below shows: --bot-reaction needs
  // --bot, and --ranked and --props need --sandbox. So this list carries both switches.
  auto human = ParseOptions({"--sandbox", "--bot", "--bot-reaction", "250", "--bot-speed", "1500",
                             "--ranked", "--props", "3"});
  ASSERT_EQ(human.error, "");
  EXPECT_EQ(human.options.botReactionMs, 250);
  EXPECT_EQ(human.options.botFingerSpeed, 1500);
  EXPECT_TRUE(human.options.ranked);
  EXPECT_EQ(human.options.props, 3);
  // props is optional, so a given 0 stays distinct from an option that was not given at all.
  EXPECT_EQ(ParseOptions({"--sandbox", "--props", "0"}).options.props, 0);
  EXPECT_FALSE(ParseOptions({"--sandbox"}).options.props.has_value());
}

// Values at and just inside the bounds keep their exact worth.
TEST(Options, ReadsValuesExactlyUpToTheirBounds) {
  struct Case {
    std::vector<std::string> args;
    // --seconds ends up in this same field, at 60 frames a second: 2.5 s gives 150, 0.02 s gives
    // 1.2 and so 1, and 864000 s gives 51840000, the upper bound.
    int64_t frames;
  };
  const Case cases[] = {
      {{"--seconds", "2.5"}, 150},
      {{"--seconds", "0.02"}, 1},          // rounds to the nearest frame
      {{"--frames", "3932163"}, 3932163},  // beyond a float's exact range of frames/60
      {{"--frames", "51840000"}, 51840000},
      {{"--seconds", "864000"}, 51840000},
  };
  for (const Case& c : cases) {
    auto r = ParseOptions(c.args);
    ASSERT_EQ(r.error, "") << Joined(c.args);
    EXPECT_EQ(r.options.frames, c.frames) << Joined(c.args);
  }
  // The largest 32-bit unsigned value; 4294967296, one more, is among the refused rows below.
  EXPECT_EQ(ParseOptions({"--seed", "4294967295"}).options.seed, 4294967295u);
  // The boot reads platform names in any case; so do the options, keeping the lower-case name.
  auto r = ParseOptions({"--platform", "Android"});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.options.platform, "android");
  EXPECT_EQ(ParseOptions({"--platform", "IOS"}).options.platform, "ios");
}

// Each row names the reason it is refused for, so one rule cannot hide behind another.
TEST(Options, RefusesBadArgumentsForTheirOwnReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // A row meets the other rules so that only one can refuse it: the negative --bot-reaction comes
  // with --sandbox and --bot, leaving its value as the sole fault. 0.001 s is 0.06 of a frame and
  // rounds to none.
  const Case cases[] = {
      {{"--frames"}, "missing value for --frames"},
      {{"--frames", "0"}, "--frames needs"},
      {{"--frames", "12x"}, "--frames needs"},
      {{"--frames", "0x10"}, "--frames needs"},
      {{"--frames", "+5"}, "--frames needs"},
      {{"--frames", " 5"}, "--frames needs"},
      {{"--frames", "1e3"}, "--frames needs"},
      {{"--frames", "51840001"}, "--frames needs"},
      {{"--frames", "99999999999999999999"}, "--frames needs"},
      {{"--seconds", "-1"}, "--seconds needs"},
      {{"--seconds", "abc"}, "--seconds needs"},
      {{"--seconds", "inf"}, "--seconds needs"},
      {{"--seconds", "nan"}, "--seconds needs"},
      {{"--seconds", "1e20"}, "--seconds needs"},
      {{"--seconds", "1e1"}, "--seconds needs"},
      {{"--seconds", "0x10"}, "--seconds needs"},
      {{"--seconds", "0"}, "--seconds needs"},
      {{"--seconds", "0.001"}, "--seconds needs"},  // not one whole frame
      {{"--seconds", "864000.1"}, "--seconds needs"},
      {{"--seconds", ""}, "--seconds needs"},
      {{"--frames", "5", "--seconds", "1"}, "either --frames or --seconds"},
      {{"--seconds", "1", "--seconds", "1"}, "either --frames or --seconds"},
      {{"--sandbox", "--bot", "--bot-reaction", "-5"}, "--bot-reaction needs"},
      {{"--sandbox", "--bot", "--bot-speed", "fast"}, "--bot-speed needs"},
      {{"--sandbox", "--bot-reaction", "250"}, "need --bot"},  // only the bot has a reaction
      {{"--sandbox", "--props", "1000"}, "--props needs a whole number"},
      {{"--sandbox", "--props", "-1"}, "--props needs a whole number"},
      {{"--sandbox", "--props", "two"}, "--props needs a whole number"},
      {{"--sandbox", "--props"}, "missing value for --props"},
      {{"--ranked"}, "--ranked needs --sandbox"},
      {{"--props", "2"}, "--props needs --sandbox"},
      {{"--seed", "-3"}, "--seed needs"},
      {{"--seed", "99999999999"}, "--seed needs"},
      {{"--seed", "4294967296"}, "--seed needs"},
      {{"--platform", "amiga"}, "unknown platform 'amiga'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bot"}, "--bot needs --sandbox"},
      {{"--profile", "/tmp/p"}, "--profile is for runs that keep no files"},
      {{"--sandbox", "--profile", "/tmp/p"}, "--profile is for runs that keep no files"},
  };
  for (const Case& c : cases) {
    auto r = ParseOptions(c.args);
    // The reason may stand anywhere in the message. A list wrongly accepted fails here too, as its
    // error is empty and find gives npos.
    EXPECT_NE(r.error.find(c.reason), std::string::npos)
        << Joined(c.args) << "-> '" << r.error << "', expected '" << c.reason << "'";
  }
}

TEST(Options, HelpHasOneLinePerOptionOfTheTable) {
  const std::string usage = UsageText();
  std::istringstream lines(usage);
  std::vector<std::string> all;
  // A newline at the very end adds no entry, but a blank line anywhere would, and would upset the
  // count below.
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_GE(OptionTable().size(), 10u);                      // every option of today at least
  // Must stop the test when it fails: the loop reads all[i + 1] for each row and would run past
  // the end of a shorter help text.
  ASSERT_EQ(all.size(), OptionTable().size() + 1) << usage;  // the usage line, then one each
  std::set<std::string> names;
  for (size_t i = 0; i < OptionTable().size(); ++i) {
    const OptionRow& row = OptionTable()[i];
    EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
    const std::string& line = all[i + 1];
    EXPECT_EQ(line.find(std::string("  ") + row.name), 0u) << line;
    EXPECT_NE(line.find(row.help), std::string::npos) << line;
    // value is null for a row without one, and find must not be given a null pointer.
    if (row.value) {
      EXPECT_NE(line.find(row.value), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(ParseOptions({"-h"}).options.help);
  EXPECT_TRUE(ParseOptions({"--help"}).options.help);
}

}  // namespace
