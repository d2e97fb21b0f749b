// Runs the real executable as a player or CI would and checks its exit code and output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Both strings go to the shell unquoted: env must be NAME=value assignments, which apply to this
// one process, and a blank inside a path would split it.
Outcome RunGameProcess(const std::string& env, const std::string& args) {
  std::string cmd = env + " " ENDLESS_EXE " " + args + " 2>&1";
  Outcome o;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return o;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.output.append(buf.data(), n);
  int status = pclose(p);
  // Only a normal end carries an exit code; another end becomes -1, the same value as a process
  // that could not be started.
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class Executable : public ::testing::Test {
 protected:
  // Process id and test name together give tests that run at the same time separate folders. The
  // removal clears what an earlier process with the same id may have left behind.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("endless-app-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Both assignments shield the test from the machine: the data folder becomes the test's own, and
  // an ENDLESS_SETTINGS inherited from the environment is overridden.
  std::string Env() const { return "XDG_DATA_HOME=" + dir_.string() + " ENDLESS_SETTINGS="; }
  std::filesystem::path dir_;
};

TEST_F(Executable, BootsTheFirstSceneHeadlessAndQuitsCleanly) {
  Outcome o = RunGameProcess(Env(), "--headless --frames 30 --seed 1");
  EXPECT_EQ(o.exitCode, 0) << o.output;
  EXPECT_NE(o.output.find("quit after 30 frames"), std::string::npos) << o.output;
}

// Exit code 2 is expected for arguments that cannot be parsed, 1 in the tests below for a run that
// fails later. Searching with rfind from position 0 matches only at the very start, so no other
// output may come before the message.
TEST_F(Executable, BadArgumentsGiveOneLineAndNonZero) {
  Outcome o = RunGameProcess(Env(), "--headless --frames nope");
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_EQ(o.output.rfind("endless: ", 0), 0u) << o.output;
}

// The resources folder exists but is empty, so the failure comes from the scene that is looked up
// in it and the message must name that scene.
TEST_F(Executable, MissingFirstSceneIsAnErrorNotACrash) {
  std::filesystem::create_directories(dir_ / "empty-resources");
  Outcome o = RunGameProcess(Env() + " ENDLESS_RESOURCES=" + (dir_ / "empty-resources").string(),
                             "--headless --frames 5");
  EXPECT_EQ(o.exitCode, 1) << o.output;
  EXPECT_NE(o.output.find("endless: missing resource: scene AppInit"), std::string::npos)
      << o.output;
}

TEST_F(Executable, UnreadableSettingsFileIsAnError) {
  Outcome o =
      RunGameProcess(Env(), "--headless --frames 5 --settings " + (dir_ / "none.json").string());
  EXPECT_EQ(o.exitCode, 1) << o.output;
  EXPECT_NE(o.output.find("settings"), std::string::npos) << o.output;
}

}  // namespace

namespace {

class Sandbox : public Executable {};

// The run's JSON line is the last line the game prints.
std::string LastLine(const std::string& output) {
  // Trailing line breaks go first, or the last line would come out empty: "log\n{}\n" is cut to
  // "log\n{}" and gives "{}".
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

// Five seconds must give exactly 300 frames, so a headless run counts 60 frames to a second of
// game time. The fixed seed makes the first chunks predictable, and "Runing" is spelled as the
// game prints it.
TEST_F(Sandbox, HeadlessBotRunPrintsOneJsonLineWithTheRunFigures) {
  Outcome o = RunGameProcess(Env(), "--headless --sandbox --bot --seed 3 --seconds 5");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  std::string line = LastLine(o.output);
  for (const char* member :
       {"\"seed\":3", "\"frames\":300", "\"state\":\"Runing\"", "\"firstChunks\":\"001,002,003\"",
        "\"blocks\":", "\"finalScore\":", "\"code\":\"\"", "\"screen\":\"\""})
    EXPECT_NE(line.find(member), std::string::npos) << member << " in " << line;
}

TEST_F(Sandbox, ARankedRunWithoutABackendEndsInOneErrorLine) {
  // Nothing listens on the discard port of the loopback interface.
  const std::filesystem::path settings = dir_ / "settings.json";
  // Both addresses lead to the same port, so the login fails whichever of them IsTest selects.
  std::ofstream(settings) << R"({"IsTest": true,
    "TestServerAddress": "http://127.0.0.1:9/bogsprint/v1",
    "ProductionServerAddress": "http://127.0.0.1:9/api/v1"})";
  Outcome o = RunGameProcess(Env(),
                             "--headless --sandbox --ranked --bot --seed 3 --seconds 5 "
                             "--settings " +
                                 settings.string());
  EXPECT_EQ(o.exitCode, 1) << o.output;
  EXPECT_NE(o.output.find("endless: the ranked run could not start: the backend did not answer "
                          "the login"),
            std::string::npos)
      << o.output;
  // The reason is expected twice: in the plain error line for a person and as the error member of
  // the JSON for a program.
  EXPECT_NE(o.output.find("\"error\":\"the backend did not answer the login\""), std::string::npos)
      << o.output;
}

TEST_F(Sandbox, WithoutInputTheRunnerDiesAtTheFirstKillingObstacle) {
  Outcome o = RunGameProcess(Env(), "--headless --sandbox --seed 3 --seconds 30");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  std::string line = LastLine(o.output);
  EXPECT_NE(line.find("\"state\":\"Failed\""), std::string::npos) << line;
  // nothing kills in 001: the first killing obstacle stands in 002, after the up-swipe hint
  EXPECT_NE(line.find("\"killedBy\":\"002/"), std::string::npos) << line;
}

}  // namespace

namespace {

TEST_F(Sandbox, ScreenshotOfTheBotRunIsWrittenAsAPng) {
  const std::filesystem::path shot = dir_ / "shot.png";
  Outcome o = RunGameProcess(
      Env(), "--screenshot " + shot.string() + " --frames 60 --sandbox --bot --seed 2");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  std::ifstream in(shot, std::ios::binary);
  // Starts as eight zero bytes, so a missing or too short file fails the comparison with the PNG
  // signature.
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);  // a drawn picture, not an empty one
}

// Without a budget a screenshot run stops on its own once the screen settled; `timeout` turns a
// run that never ends into a failure instead of a hung test.
TEST_F(Sandbox, ScreenshotWithoutABudgetStopsAndWritesIt) {
  for (const char* mode : {"", " --sandbox --bot --seed 2"}) {
    const std::filesystem::path shot = dir_ / "shot.png";
    std::filesystem::remove(shot);
    Outcome o = RunGameProcess("timeout 120 env " + Env(), "--screenshot " + shot.string() + mode);
    EXPECT_EQ(o.exitCode, 0) << mode << "\n" << o.output;
    EXPECT_NE(o.output.find("quit after 60 frames"), std::string::npos) << o.output;
    EXPECT_TRUE(std::filesystem::exists(shot)) << mode;
  }
}

TEST_F(Sandbox, UnwritableScreenshotPathIsAnError) {
  Outcome o = RunGameProcess(Env(), "--screenshot " + (dir_ / "no/such/dir/shot.png").string() +
                                        " --frames 2 --sandbox --seed 2");
  EXPECT_EQ(o.exitCode, 1) << o.output;
  EXPECT_NE(o.output.find("endless: cannot write the screenshot"), std::string::npos) << o.output;
}

}  // namespace

namespace {

// Everything under a folder, for the isolation checks.
std::vector<std::string> FilesUnder(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    found.push_back(e.path().string());
  return found;
}

// SDL's drivers that need no display, for window-mode runs in a test; the game accepts them only
// when asked for by name. The GL driver's shader cache is not the game's to keep out of HOME.
//
// SDL's video start-up leaks inside driver libraries it opens and closes again (their stacks end
// in unloaded code); the sanitizer build checks these window runs for everything but leaks.
#if defined(__SANITIZE_ADDRESS__)
#define ENDLESS_WINDOW_SANITIZER " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
#else
#define ENDLESS_WINDOW_SANITIZER ""
#endif
const char* const kHiddenWindow =
    "SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy "
    "MESA_SHADER_CACHE_DISABLE=true" ENDLESS_WINDOW_SANITIZER;

// Tests, bots, demos and screenshot runs keep the player's files untouched: with HOME and the XDG
// folders pointed at an empty folder, that folder stays empty. A person's window game, last,
// shows the check would see a write.
TEST_F(Executable, RunsThatAreNotThePlayersGameLeaveThePlayersFoldersEmpty) {
  const std::filesystem::path home = dir_ / "home";
  std::filesystem::create_directories(home);
  const std::string env = Env() + " DBUS_SESSION_BUS_ADDRESS= HOME=" + home.string() +
                          " XDG_DATA_HOME=" + home.string() + " XDG_CONFIG_HOME=" + home.string() +
                          " XDG_CACHE_HOME=" + home.string() + " XDG_STATE_HOME=" + home.string();
  const std::string shot = (dir_ / "shot.png").string();
  const std::string window = env + " " + kHiddenWindow;
  struct Case {
    std::string env, args;
  };
  for (const Case& c : {
           Case{env, "--headless --frames 30 --seed 1"},
           Case{env, "--headless --sandbox --bot --seed 3 --seconds 3"},
           Case{env, "--headless --sandbox --seed 3 --seconds 3"},
           Case{env, "--screenshot " + shot + " --frames 20 --sandbox --bot --seed 2"},
           Case{env, "--screenshot " + shot + " --frames 20 --seed 2"},
           Case{window, "--frames 20 --sandbox --bot --seed 2"},
       }) {
    Outcome o = RunGameProcess(c.env, c.args);
    EXPECT_EQ(o.exitCode, 0) << c.args << "\n" << o.output;
    const auto files = FilesUnder(home);
    EXPECT_TRUE(files.empty()) << c.args << " wrote " << files.front();
  }
  Outcome o = RunGameProcess(window, "--frames 20 --sandbox --seed 2");
  EXPECT_EQ(o.exitCode, 0) << o.output;
  EXPECT_FALSE(FilesUnder(home).empty()) << "a person's game keeps its preferences\n" << o.output;
}

// A window nobody can see is no window: without a usable display the window mode fails with one
// line instead of falling back to a driver that shows nothing.
TEST_F(Executable, WindowWithoutAUsableDisplayExitsWithOneLine) {
  for (const std::string& env : {std::string("DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER="),
                                 // a display named, but no server behind it
                                 std::string("DISPLAY=:987 WAYLAND_DISPLAY= SDL_VIDEODRIVER=")}) {
    for (const char* args : {"--frames 5 --sandbox --seed 1", "--frames 5"}) {
      Outcome o = RunGameProcess(Env() + " " + env + ENDLESS_WINDOW_SANITIZER, args);
      EXPECT_EQ(o.exitCode, 1) << env << "\n" << o.output;
      EXPECT_EQ(o.output.rfind("endless: cannot open a window: no display", 0), 0u) << env << "\n"
                                                                                    << o.output;
      EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << env << "\n" << o.output;
    }
  }
}

TEST_F(Executable, HelpListsEveryOptionOnALineOfItsOwn) {
  Outcome o = RunGameProcess(Env(), "--help");
  EXPECT_EQ(o.exitCode, 0) << o.output;
  for (const char* option :
       {"--headless", "--frames N", "--seconds S", "--seed N", "--platform NAME", "--settings FILE",
        "--sandbox", "--bot", "--screenshot FILE", "--help"})
    EXPECT_NE(o.output.find("\n  " + std::string(option) + " "), std::string::npos)
        << option << " in\n"
        << o.output;
}

// Each failure is said once, in one line that names what failed.
TEST_F(Executable, EachErrorIsPrintedOnce) {
  const std::string missing = (dir_ / "none.json").string();
  struct Case {
    std::string env, args, fragment;
    int exitCode;
  };
  const Case cases[] = {
      {Env(), "--headless --frames 5 --settings " + missing, missing, 1},
      {"XDG_DATA_HOME=" + dir_.string() + " ENDLESS_SETTINGS=" + missing, "--headless --frames 5",
       missing, 1},
      {Env(), "--headless --seconds inf", "--seconds needs", 2},
      {Env() + " ENDLESS_RESOURCES=" + dir_.string(), "--headless --frames 5",
       "missing resource: scene AppInit", 1},
      {Env() + " ENDLESS_RESOURCES=" + dir_.string(), "--headless --sandbox --frames 5",
       "missing resource: scene EndLess", 1},
      {Env(), "--screenshot " + (dir_ / "no/such/dir/shot.png").string() + " --frames 2 --seed 2",
       "cannot write the screenshot", 1},
  };
  for (const Case& c : cases) {
    Outcome o = RunGameProcess(c.env, c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.args << "\n" << o.output;
    // Information and warnings of a run that got going may come first; the error is one line.
    std::istringstream lines(o.output);
    std::vector<std::string> errors;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("[info] ", 0) != 0 && line.rfind("[warn] ", 0) != 0) errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u) << c.args << "\n" << o.output;
    EXPECT_EQ(errors[0].rfind("endless: ", 0), 0u) << o.output;
    EXPECT_NE(errors[0].find(c.fragment), std::string::npos) << o.output;
  }
}

}  // namespace
