/*
 * Loads settings from JSON files written to a temporary folder and checks both the resulting
 * members and the captured log. A file that cannot be read as a JSON object fails the load and
 * keeps the defaults, while a bad member is skipped and the rest still loads. Keys and IVs must
 * not reach the log in either case. The last test goes through an environment variable, which is
 * state of the whole process and has to be cleared again.
 */
#include "core/BuildSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

#include "engine/Log.h"

namespace {

namespace fs = std::filesystem;

class BuildSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests running side by side do not delete each
    // other's folder.
    dir_ = fs::temp_directory_path() /
           ("core_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& text) {
    fs::path p = dir_ / "settings.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. A second call overwrites the same file.
    std::ofstream(p) << text;
    return p.string();
  }
  fs::path dir_;
};

// Key material is made by the test from a fixed seed, never written out as a literal.
std::string RandomText(size_t length, std::mt19937& rng, std::string_view alphabet) {
  // Both bounds are inclusive, hence the minus one; an empty alphabet would wrap around to a huge
  // index.
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += alphabet[pick(rng)];
  return text;
}
// Must stay above the constants that draw from it, since globals in one source file are
// initialised in order. Each draw advances it, which makes the two keys differ.
std::mt19937 g_rng(20240611);
constexpr std::string_view kKeyAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
const std::string kKey = RandomText(32, g_rng, kKeyAlphabet);
const std::string kOtherKey = RandomText(32, g_rng, kKeyAlphabet);
const std::string kIV = RandomText(16, g_rng, kKeyAlphabet);

TEST_F(BuildSettingsFile, ReadsKnownMembersAndKeepsDefaultsForTheRest) {
  BuildSettings s;
  engine::LogCapture log;
  ASSERT_TRUE(s.LoadFile(Write(R"({
    "IsTest": false,
    "ProductionServerAddress": "http://127.0.0.1:9000/api/v1/",
    "EndTokenKeyProduction": ")" +
                               kKey + R"(",
    "EndTokenIV": ")" + kIV + R"(",
    "platform": "Android",
    "WalletMaxFeeWei": "5000000000000000",
    "SomethingNew": {"nested": true}
  })")));
  EXPECT_FALSE(s.IsTest);
  EXPECT_EQ(s.ProductionServerAddress, "http://127.0.0.1:9000/api/v1");  // no trailing slash
  EXPECT_EQ(s.TestServerAddress, "http://127.0.0.1:18080/bogsprint/v1");
  EXPECT_EQ(s.EndTokenKey(false), kKey);
  // The file names no test key, so asking for one gives empty text and not the production key.
  EXPECT_EQ(s.EndTokenKey(true), "");
  EXPECT_EQ(s.EndTokenIV, kIV);
  EXPECT_EQ(s.platform, engine::Platform::Android);
  EXPECT_EQ(s.WalletMaxFeeWei, "5000000000000000");
  EXPECT_FALSE(log.Contains(kKey));
  EXPECT_FALSE(log.Contains(kIV));
}

TEST_F(BuildSettingsFile, MembersOfTheWrongTypeOrFormAreSkippedWithoutShowingThem) {
  BuildSettings s;
  engine::LogCapture log;
  // The production key gets an extra "X", which makes it 33 characters with a capital among them.
  // The IV has 15 characters where the accepted one has 16.
  ASSERT_TRUE(s.LoadFile(Write(R"({
    "IsTest": "yes",
    "TestServerAddress": 12,
    "EndTokenKeyTest": "SHORT-and-UPPER",
    "EndTokenKeyProduction": ")" +
                               kOtherKey + R"(X",
    "EndTokenIV": "fifteen-bytes!!",
    "platform": "toaster",
    "WalletMaxFeeWei": "0.01"
  })")));
  EXPECT_TRUE(s.IsTest);
  EXPECT_EQ(s.TestServerAddress, "http://127.0.0.1:18080/bogsprint/v1");
  EXPECT_EQ(s.EndTokenKeyTest, "");
  EXPECT_EQ(s.EndTokenKeyProduction, "");
  EXPECT_EQ(s.EndTokenIV, "");
  EXPECT_EQ(s.platform, engine::Platform::Desktop);
  EXPECT_EQ(s.WalletMaxFeeWei, BuildSettings().WalletMaxFeeWei) << "wei, in decimal digits";
  // The log names the skipped member so it can be found, but not the rejected value, which may be
  // a real key with a typing error.
  EXPECT_TRUE(log.Contains("EndTokenKeyTest"));
  EXPECT_TRUE(log.Contains("EndTokenIV"));
  EXPECT_FALSE(log.Contains("SHORT-and-UPPER"));
  EXPECT_FALSE(log.Contains(kOtherKey));
  EXPECT_FALSE(log.Contains("fifteen-bytes"));
}

TEST_F(BuildSettingsFile, UnreadableFilesFailAndChangeNothing) {
  // The second text is valid JSON but an array, so parsing alone is not enough: the top level must
  // be an object.
  for (std::string text : {"{not json", "[1, 2]", ""}) {
    BuildSettings s;
    engine::LogCapture log;
    EXPECT_FALSE(s.LoadFile(Write(text))) << text;
    EXPECT_TRUE(s.IsTest);
    EXPECT_EQ(log.lines().size(), 1u) << text;
  }
  BuildSettings s;
  engine::LogCapture log;
  EXPECT_FALSE(s.LoadFile((dir_ / "absent.json").string()));
  EXPECT_TRUE(log.Contains("absent.json"));
}

TEST_F(BuildSettingsFile, EnvironmentNamesTheFile) {
  std::string path = Write(R"({"IsTest": false})");
  BuildSettings s;
  ::unsetenv("ENDLESS_SETTINGS");
  // With no variable set there is nothing to load, which counts as success and leaves the
  // defaults.
  EXPECT_TRUE(s.LoadFromEnvironment());
  EXPECT_TRUE(s.IsTest);
  ::setenv("ENDLESS_SETTINGS", path.c_str(), 1);
  EXPECT_TRUE(s.LoadFromEnvironment());
  ::unsetenv("ENDLESS_SETTINGS");
  // Checked after the variable is cleared, so it does not leak into later tests whatever the
  // result.
  EXPECT_FALSE(s.IsTest);
}

}  // namespace
