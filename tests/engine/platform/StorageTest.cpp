#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/Log.h"
#include "engine/platform/FilePreferences.h"
#include "engine/platform/SecureStores.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::FilePreferences;
using engine::FileSecureStorage;
using engine::LogCapture;

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.ok()); }
  testsupport::TempDir tmp;
};

TEST_F(StorageTest, PreferencesAreWrittenOnSaveAndSurviveARestart) {
  fs::path dir = tmp.path() / "not" / "yet";
  {
    FilePreferences prefs(dir);
    prefs.SetString("USER_SETTING_DATA", R"({"music":true,"name":"Zoë \"Z\""})");
    prefs.SetString("gone", "x");
    prefs.SetString("gone", "y");
    prefs.DeleteKey("gone");
    prefs.SetString("empty", "");
    EXPECT_FALSE(FilePreferences(dir).HasKey("USER_SETTING_DATA"));  // not written before Save
    prefs.Save();
  }
  FilePreferences again(dir);
  EXPECT_EQ(again.GetString("USER_SETTING_DATA"), R"({"music":true,"name":"Zoë \"Z\""})");
  EXPECT_EQ(again.GetString("empty"), "");
  EXPECT_TRUE(again.HasKey("empty"));
  EXPECT_FALSE(again.HasKey("gone"));
  EXPECT_EQ(again.GetString("gone"), std::nullopt);
  // Written through a temporary that is gone afterwards.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"preferences.json"});
  EXPECT_EQ(ModeOf(dir), 0700u);  // folders made for the user's data are private
}

TEST_F(StorageTest, CorruptPreferencesGiveAnEmptyStoreAndOneLogLine) {
  for (const char* corrupt : {"{\"a\":\"1\"", "[\"a\",\"b\"]", "\"text\"", "", "\x89PNG garbage"}) {
    SCOPED_TRACE(corrupt);
    WriteText(tmp.path() / "preferences.json", corrupt);
    LogCapture log;
    FilePreferences prefs(tmp.path());
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_EQ(log.lines().size(), 1u) << log.Text();
    // The next save replaces the broken file with a good one.
    prefs.SetString("a", "2");
    prefs.Save();
    EXPECT_EQ(FilePreferences(tmp.path()).GetString("a"), "2");
  }
}

TEST_F(StorageTest, PreferencesSkipNonStringMembersAndRefuseInvalidUtf8) {
  WriteText(tmp.path() / "preferences.json", R"({"s":"v","n":3,"o":{"x":"y"}})");
  LogCapture log;
  FilePreferences prefs(tmp.path());
  EXPECT_EQ(prefs.GetString("s"), "v");
  EXPECT_FALSE(prefs.HasKey("n"));
  EXPECT_FALSE(prefs.HasKey("o"));
  EXPECT_TRUE(log.lines().empty());

  prefs.SetString("bad", std::string("\xff\xfe", 2));
  EXPECT_FALSE(prefs.HasKey("bad"));
  EXPECT_EQ(log.lines().size(), 1u);
  prefs.Save();  // the refused value cannot spoil the file
  EXPECT_EQ(FilePreferences(tmp.path()).GetString("s"), "v");
}

TEST_F(StorageTest, SecureFileSurvivesARestartWithMode0600AndDeleteWorks) {
  mode_t old = ::umask(0);  // a careless umask must not widen the file
  {
    FileSecureStorage store(tmp.path());
    EXPECT_EQ(store.Get("Plarix_Token"), std::nullopt);
    EXPECT_TRUE(store.Set("Plarix_Token", "tok-1"));
    EXPECT_TRUE(store.Set("Plarix_Token", "tok-2"));
    EXPECT_TRUE(store.Set("Saved_WalletResult", R"({"token":"w"})"));
  }
  ::umask(old);
  fs::path file = tmp.path() / "secure.json";
  EXPECT_EQ(ModeOf(file), 0600u);
  {
    FileSecureStorage store(tmp.path());
    EXPECT_EQ(store.Get("Plarix_Token"), "tok-2");
    EXPECT_EQ(store.Get("Saved_WalletResult"), R"({"token":"w"})");
    EXPECT_TRUE(store.Delete("Plarix_Token"));
    EXPECT_TRUE(store.Delete("never-there"));
    EXPECT_EQ(store.Get("Plarix_Token"), std::nullopt);
  }
  FileSecureStorage store(tmp.path());
  EXPECT_EQ(store.Get("Plarix_Token"), std::nullopt);
  EXPECT_EQ(store.Get("Saved_WalletResult"), R"({"token":"w"})");
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(FilesIn(tmp.path()), std::vector<std::string>{"secure.json"});
}

TEST_F(StorageTest, SecureFileReadableByOthersIsTightened) {
  fs::path file = tmp.path() / "secure.json";
  WriteText(file, R"({"Plarix_Token":"abc123secret"})");
  ::chmod(file.c_str(), 0644);
  LogCapture log;
  FileSecureStorage store(tmp.path());
  EXPECT_EQ(store.Get("Plarix_Token"), "abc123secret");
  EXPECT_EQ(ModeOf(file), 0600u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Warning);
  EXPECT_FALSE(log.Contains("abc123secret"));
}

TEST_F(StorageTest, SecureStorageFailuresAreValuesAndNeverLogTheSecret) {
  const std::string secret = "Bearer-sekrit-4711";
  // Corrupt file: empty store, one line, no content echoed.
  WriteText(tmp.path() / "secure.json", "{\"Plarix_Token\":\"" + secret);
  ::chmod((tmp.path() / "secure.json").c_str(), 0600);
  {
    LogCapture log;
    FileSecureStorage store(tmp.path());
    EXPECT_EQ(store.Get("Plarix_Token"), std::nullopt);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_FALSE(log.Contains(secret));
  }
  // A data folder that cannot be created (a file is in its way): Set fails, memory unchanged.
  WriteText(tmp.path() / "blocked", "");
  LogCapture log;
  FileSecureStorage store(tmp.path() / "blocked");
  EXPECT_FALSE(store.Set("Plarix_Token", secret));
  EXPECT_EQ(store.Get("Plarix_Token"), std::nullopt);
  EXPECT_FALSE(store.Set("k", std::string("\xc3", 1)));  // not UTF-8
  // Unreadable at start, not written, not UTF-8.
  EXPECT_EQ(log.lines().size(), 3u) << log.Text();
  EXPECT_FALSE(log.Contains(secret));
}

TEST_F(StorageTest, WithoutASessionBusTheFileIsChosenWithOneWarning) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = bus ? bus : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  LogCapture log;
  auto store = engine::MakeSecureStorage(tmp.path());
  if (bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);

  ASSERT_NE(dynamic_cast<FileSecureStorage*>(store.get()), nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Warning);
  EXPECT_TRUE(store->Set("Plarix_Token", "t0ken-value"));
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(FileSecureStorage(tmp.path()).Get("Plarix_Token"), "t0ken-value");
}

// A session bus of our own with no Secret Service on it: the probe must notice and fall back.
TEST_F(StorageTest, SessionBusWithoutSecretServiceFallsBackToTheFile) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--print-address=1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t daemon = 0;
  int rc = ::posix_spawnp(&daemon, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    GTEST_SKIP() << "dbus-daemon not available";
  }
  std::string address;
  pollfd p{out[0], POLLIN, 0};
  char c;
  while (address.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0 &&
         ::read(out[0], &c, 1) == 1)
    address += c;
  ::close(out[0]);
  if (!address.empty() && address.back() == '\n') address.pop_back();

  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = bus ? bus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  LogCapture log;
  auto store = engine::MakeSecureStorage(tmp.path());
  bus ? ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1)
      : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);

  ASSERT_FALSE(address.empty());
  EXPECT_NE(dynamic_cast<FileSecureStorage*>(store.get()), nullptr);
  int warnings = 0;
  for (const auto& l : log.lines()) warnings += l.level == engine::LogLevel::Warning;
  EXPECT_EQ(warnings, 1) << log.Text();
  EXPECT_TRUE(log.Contains("Secret Service not usable")) << log.Text();  // the bus was asked
}

}  // namespace
