// Which service set each kind of run stands on: only a person's window game reaches the player's
// files, keyring and browser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Boot.h"
#include "engine/Browser.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "engine/SecureStorage.h"
#include "engine/platform/FilePreferences.h"
#include "engine/platform/SecureStores.h"
#include "engine/platform/SystemBrowser.h"

namespace {

class ServiceChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("endless-boot-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    // No session bus: the player's secure store is the file one, whatever this machine runs.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) savedBus_ = bus;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    if (savedBus_) ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::optional<std::string> savedBus_;
};

AppOptions Parsed(const std::vector<std::string>& args) {
  ParsedOptions p = ParseOptions(args);
  EXPECT_EQ(p.error, "");
  return p.options;
}

TEST_F(ServiceChoice, OnlyAPersonsWindowGameGetsThePlayersServices) {
  struct Case {
    std::vector<std::string> args;
    bool players;
  };
  const Case cases[] = {
      {{}, true},
      {{"--sandbox"}, true},  // a person plays the sandbox run
      {{"--sandbox", "--bot"}, false},
      {{"--headless"}, false},
      {{"--headless", "--sandbox", "--bot"}, false},
      {{"--screenshot", "/tmp/x.png"}, false},
      {{"--screenshot", "/tmp/x.png", "--sandbox"}, false},
  };
  engine::LogCapture quiet;
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const AppOptions options = Parsed(c.args);
    EXPECT_EQ(IsPlayersGame(options), c.players);
    engine::Services s = ServicesFor(options, dir_, ENDLESS_RESOURCES_DIR);
    ASSERT_TRUE(s.preferences && s.secureStorage && s.browser && s.http && s.resources);
    if (c.players) {
      EXPECT_NE(dynamic_cast<engine::FilePreferences*>(s.preferences.get()), nullptr);
      EXPECT_NE(dynamic_cast<engine::FileSecureStorage*>(s.secureStorage.get()), nullptr);
      // The Join buttons must open the player's browser, not a recorder.
      EXPECT_NE(dynamic_cast<engine::SystemBrowser*>(s.browser.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<engine::MemoryPreferences*>(s.preferences.get()), nullptr);
      EXPECT_NE(dynamic_cast<engine::MemorySecureStorage*>(s.secureStorage.get()), nullptr);
      EXPECT_NE(dynamic_cast<engine::RecordingBrowser*>(s.browser.get()), nullptr);
      // Nothing was created under the data folder it was given.
      EXPECT_FALSE(std::filesystem::exists(dir_));
    }
  }
}

// A profile keeps a bot's login in files of its own folder, for the next run to come back to;
// the player's folder stays untouched.
TEST_F(ServiceChoice, AProfileKeepsTheBotsStoresInItsOwnFolder) {
  const std::filesystem::path profile = dir_.parent_path() / (dir_.filename().string() + "-bot");
  engine::LogCapture quiet;
  for (int run = 0; run < 2; ++run) {
    engine::Services s =
        ServicesFor(Parsed({"--autoplay", "--headless", "--profile", profile.string()}), dir_,
                    ENDLESS_RESOURCES_DIR);
    ASSERT_NE(dynamic_cast<engine::FileSecureStorage*>(s.secureStorage.get()), nullptr);
    ASSERT_NE(dynamic_cast<engine::FilePreferences*>(s.preferences.get()), nullptr);
    if (run == 0) {
      s.secureStorage->Set("WalletSession", "kept");
    } else {
      EXPECT_EQ(s.secureStorage->Get("WalletSession"), std::optional<std::string>("kept"));
    }
    EXPECT_NE(dynamic_cast<engine::RecordingBrowser*>(s.browser.get()), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_));
  std::filesystem::remove_all(profile);
}

}  // namespace
