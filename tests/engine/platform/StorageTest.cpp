#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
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

// The secure file is trusted only when it is this user's own regular file that no one else can
// write: otherwise its content may have been planted. It is not read (one error line, nothing of
// it logged), and the next save puts a private file of our own in its place. The first row, a
// proper file, shows the same content is read when nothing is wrong.
TEST_F(StorageTest, ASecureFileThatIsNotTheUsersOwnIsNotRead) {
  const std::string planted = "planted-t0ken";
  const fs::path file = tmp.path() / "secure.json";
  const fs::path elsewhere = tmp.path() / "elsewhere.json";
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: this machine cannot set the case up
    bool read;
  };
  const std::string content = R"({"Plarix_Token":")" + planted + R"("})";
  auto plain = [&](mode_t mode) {
    WriteText(file, content);
    return ::chmod(file.c_str(), mode) == 0;
  };
  const Case cases[] = {
      {"own, private", [&] { return plain(0600); }, true},
      {"writable by others", [&] { return plain(0606); }, false},
      {"writable by the group", [&] { return plain(0620); }, false},
      {"a symbolic link",
       [&] {
         WriteText(elsewhere, content);
         ::chmod(elsewhere.c_str(), 0600);
         return ::symlink(elsewhere.c_str(), file.c_str()) == 0;
       },
       false},
      {"another user's",
       [&] { return plain(0600) && ::geteuid() == 0 && ::chown(file.c_str(), 65534, 65534) == 0; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    fs::remove(elsewhere);
    if (!c.make()) {
      std::printf("skipped case '%s': needs root\n", c.name);
      continue;
    }
    LogCapture log;
    {
      FileSecureStorage store(tmp.path());
      if (c.read) {
        EXPECT_EQ(store.Get("Plarix_Token"), planted);
        EXPECT_TRUE(log.lines().empty()) << log.Text();
        continue;
      }
      EXPECT_EQ(store.Get("Plarix_Token"), std::nullopt);
      ASSERT_EQ(log.lines().size(), 1u) << log.Text();
      EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Error);
      EXPECT_FALSE(log.Contains(planted));
      EXPECT_TRUE(store.Set("Saved_WalletResult", "mine"));
    }
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    FileSecureStorage again(tmp.path());
    EXPECT_EQ(again.Get("Saved_WalletResult"), "mine");
    EXPECT_EQ(again.Get("Plarix_Token"), std::nullopt);
    if (fs::exists(elsewhere)) {
      std::ifstream in(elsewhere);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(text, content);  // the link's target is left as it was
    }
  }
}

// Saves killed midway leave "<file>.tmp-<pid>-<n>" copies (secrets, for the secure store). A new
// store removes those whose process is gone and leaves everything else alone.
TEST_F(StorageTest, TemporariesOfKilledSavesAreRemovedOnStart) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // a process id that is no longer alive
  const std::string dead = std::to_string(child), alive = std::to_string(::getpid());
  const std::vector<std::string> gone = {"secure.json.tmp-" + dead + "-0",
                                         "secure.json.tmp-" + dead + "-17",
                                         "preferences.json.tmp-" + dead + "-3"};
  const std::vector<std::string> kept = {"secure.json.tmp-" + alive + "-5",  // a save under way
                                         "secure.json.tmp-1-0",              // pid 1 lives
                                         "secure.json.tmp-x-0", "other.json.tmp-" + dead + "-0",
                                         "secure.json"};
  for (const auto& name : gone) WriteText(tmp.path() / name, R"({"Plarix_Token":"t"})");
  for (const auto& name : kept) WriteText(tmp.path() / name, "{}");
  ::chmod((tmp.path() / "secure.json").c_str(), 0600);
  {
    LogCapture log;
    FileSecureStorage secure(tmp.path());
    FilePreferences prefs(tmp.path());
    EXPECT_TRUE(log.lines().empty()) << log.Text();
  }
  std::vector<std::string> left = FilesIn(tmp.path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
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

// A session bus of our own (dbus-daemon), stopped with the object; empty address when the
// daemon cannot be started.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      daemon_ = 0;
      ::close(out[0]);
      return;
    }
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (address_.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0 &&
           ::read(out[0], &c, 1) == 1)
      address_ += c;
    ::close(out[0]);
    if (!address_.empty() && address_.back() == '\n') address_.pop_back();
  }
  ~PrivateBus() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  pid_t daemon_ = 0;
  std::string address_;
};

// Points DBUS_SESSION_BUS_ADDRESS somewhere for the object's life.
class SessionBusVariable {
 public:
  explicit SessionBusVariable(const std::string& address) {
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = bus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SessionBusVariable() {
    saved_ ? ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1)
           : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

 private:
  std::optional<std::string> saved_;
};

// A session bus of our own with no Secret Service on it: the probe must notice and fall back.
TEST_F(StorageTest, SessionBusWithoutSecretServiceFallsBackToTheFile) {
  PrivateBus daemon;
  if (daemon.address().empty()) GTEST_SKIP() << "dbus-daemon not available";
  std::string address = daemon.address();
  LogCapture log;
  std::unique_ptr<engine::SecureStorage> store;
  {
    SessionBusVariable bus(address);
    store = engine::MakeSecureStorage(tmp.path());
  }

  ASSERT_FALSE(address.empty());
  EXPECT_NE(dynamic_cast<FileSecureStorage*>(store.get()), nullptr);
  int warnings = 0;
  for (const auto& l : log.lines()) warnings += l.level == engine::LogLevel::Warning;
  EXPECT_EQ(warnings, 1) << log.Text();
  EXPECT_TRUE(log.Contains("Secret Service not usable")) << log.Text();  // the bus was asked
}

// Holds the Secret Service's bus name and never answers a call to it, as a keyring that hangs.
class SilentKeyring {
 public:
  explicit SilentKeyring(const std::string& address) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      g_clear_error(&error);
      return;
    }
    g_dbus_connection_add_filter(connection_, Swallow, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owned_ = result == 1;  // primary owner
      g_variant_unref(reply);
    }
    g_clear_error(&error);
  }
  ~SilentKeyring() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  SilentKeyring(const SilentKeyring&) = delete;
  SilentKeyring& operator=(const SilentKeyring&) = delete;
  bool owned() const { return owned_; }

 private:
  // Every call that reaches us is dropped: no reply, no error.
  static GDBusMessage* Swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                               gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }
  GDBusConnection* connection_ = nullptr;
  bool owned_ = false;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Without a deadline libsecret waits D-Bus's 25 s per call (two at start-up) for a keyring that
// names itself and never answers. The bounds below are far above the 2 s deadline and far below
// that wait.
TEST_F(StorageTest, AKeyringThatDoesNotAnswerIsLeftAfterTheDeadlineWithOneLine) {
  PrivateBus daemon;
  if (daemon.address().empty()) GTEST_SKIP() << "dbus-daemon not available";
  SilentKeyring keyring(daemon.address());
  ASSERT_TRUE(keyring.owned());
  SessionBusVariable bus(daemon.address());
  const std::string secret = "Bearer-sekrit-0815";
  {
    LogCapture log;
    auto start = std::chrono::steady_clock::now();
    auto store = engine::MakeSecureStorage(tmp.path());
    EXPECT_LT(SecondsSince(start), 10);
    EXPECT_NE(dynamic_cast<FileSecureStorage*>(store.get()), nullptr);
    ASSERT_EQ(log.lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("no answer within 2 s")) << log.Text();
  }
  // A keyring that stops answering during the game: the call that waited in vain, and every one
  // after it, use the file; one line says so.
  LogCapture log;
  auto start = std::chrono::steady_clock::now();
  engine::SecretServiceStorage store(tmp.path(), 300);
  EXPECT_TRUE(store.Set("Plarix_Token", secret));
  EXPECT_TRUE(store.fellBack());
  EXPECT_EQ(store.Get("Plarix_Token"), secret);
  EXPECT_TRUE(store.Delete("Plarix_Token"));
  EXPECT_EQ(store.Get("Plarix_Token"), std::nullopt);
  EXPECT_TRUE(store.Set("Saved_WalletResult", "w"));
  EXPECT_LT(SecondsSince(start), 10);
  EXPECT_EQ(FileSecureStorage(tmp.path()).Get("Saved_WalletResult"), "w");
  ASSERT_EQ(log.lines().size(), 1u) << log.Text();
  EXPECT_TRUE(log.Contains("no answer within 0.3 s")) << log.Text();
  EXPECT_FALSE(log.Contains(secret));
}

// A bus address whose socket takes the connection and never speaks.
TEST_F(StorageTest, ABusThatDoesNotSpeakIsLeftAfterTheDeadlineWithOneLine) {
  const fs::path socketPath = tmp.path() / "silent-bus";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // connections wait in the backlog, never accepted
  LogCapture log;
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<engine::SecureStorage> store;
  {
    SessionBusVariable bus("unix:path=" + socketPath.string());
    store = engine::MakeSecureStorage(tmp.path());
  }
  const double took = SecondsSince(start);
  ::close(listener);
  EXPECT_LT(took, 10);
  EXPECT_NE(dynamic_cast<FileSecureStorage*>(store.get()), nullptr);
  ASSERT_EQ(log.lines().size(), 1u) << log.Text();
  EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Warning);
}

}  // namespace
