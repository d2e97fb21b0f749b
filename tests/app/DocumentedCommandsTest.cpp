// Every command the README and the scripts' headers give, run as written (placeholders filled
// in): a command that runs to its end must end well; a window game, which runs until the player
// closes it, must still be running when its time is up, with no error said. scripts/test and
// scripts/fuzz are CI's own commands and run there.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/app/ScriptRuns.h"

namespace {

using scriptruns::Outcome;

// SDL's drivers that need no display: the window game draws into memory.
const char* const kWindow =
    "SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy "
    "MESA_SHADER_CACHE_DISABLE=true"
#if defined(__SANITIZE_ADDRESS__)
    " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
#endif
    ;
constexpr int kStillRunning = 124;  // timeout's code for a command it had to stop

class DocumentedCommands : public scriptruns::ScriptRuns {};

TEST_F(DocumentedCommands, EachRunsAsWritten) {
  const std::string settings = (home_.path() / "settings.json").string();
  struct Case {
    const char* where;
    std::string command;
    int seconds;
    int exitCode;
    std::string said;  // a fragment the output must hold
    bool window = false;
  };
  const Case cases[] = {
      {"README: set up, build and run", "scripts/run", 40, kStillRunning, "settings: loaded", true},
      {"README: a bot's run without a window", "scripts/run --headless --sandbox --bot", 300, 0,
       "\"state\":"},
      {"scripts/run's header", "scripts/run --headless --sandbox --bot --seconds 60", 300, 0,
       "\"state\":"},
      {"README: the ranked run alone", "scripts/run --sandbox --ranked", 40, kStillRunning,
       "settings: loaded", true},
      {"README: both afresh", "scripts/run --reset", 40, kStillRunning, "settings: loaded", true},
      {"README: the run's JSON line",
       ENDLESS_EXE " --headless --sandbox --bot --seed 7 --seconds 120", 300, 0, "\"killedBy\""},
      {"README: a settings file", "scripts/make-settings " + settings, 30, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + ": " + c.command);
    const Outcome o = Run(c.command, c.seconds, c.window ? kWindow : "");
    EXPECT_EQ(o.exitCode, c.exitCode) << o.output;
    EXPECT_NE(o.output.find(c.said), std::string::npos) << o.output;
    // No refusal of the game's, the script's or the backend's.
    EXPECT_EQ(o.output.find("endless: "), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("did not start"), std::string::npos) << o.output;
  }
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "key material for the user only";
}

TEST_F(DocumentedCommands, TheDifficultyBenchPrintsItsTable) {
  const std::filesystem::path bench = std::filesystem::path(ENDLESS_BUILD_DIR) / "bench";
  if (!std::filesystem::exists(bench / "difficulty_bench"))
    GTEST_SKIP() << "benchmarks are not built here";
  const Outcome o = Run((bench / "difficulty_bench").string(), 600);
  EXPECT_EQ(o.exitCode, 0) << o.output;
  EXPECT_NE(o.output.find("worst chunk"), std::string::npos) << o.output;
}

TEST_F(DocumentedCommands, TheClusterStartsFromItsHeaderAndStops) {
  // Its own folder, not a developer's cluster; PostgreSQL may run as another user, who must
  // reach it.
  const std::filesystem::path dir = home_.path() / "cluster";
  std::filesystem::permissions(home_.path(), std::filesystem::perms(0755));
  // The balancer, the three instances on the ports after it, and PostgreSQL after them.
  port_ = scriptruns::PortRun(5);
  ASSERT_GT(port_, 0);
  const std::string env =
      "ENDLESS_PG_PORT=" + std::to_string(port_ + 4) + " ENDLESS_CLUSTER_DIR=" + dir.string();
  const Outcome start = Run("scripts/cluster start", 300, env);
  const Outcome stop = Run("scripts/cluster stop", 120, env);
  EXPECT_EQ(start.exitCode, 0) << start.output;
  EXPECT_NE(
      start.output.find("cluster: 3 instances behind http://127.0.0.1:" + std::to_string(port_)),
      std::string::npos)
      << start.output;
  EXPECT_EQ(stop.exitCode, 0) << stop.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "nginx.pid")) << "the balancer stopped";
}

}  // namespace
