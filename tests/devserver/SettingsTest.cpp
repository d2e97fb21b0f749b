#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "devserver/Settings.h"
#include "tests/support/TempDir.h"

namespace {

// Without a count the workers follow the CPUs the service is allowed (taskset, a container's
// share), never fewer than 2; a count given is kept.
TEST(ServerSettingsFile, WorkersDefaultToTheCpusTheServiceMayUse) {
  devserver::ServerSettings s;
  EXPECT_EQ(s.threads, 0);
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int available = CPU_COUNT(&saved);
  for (int want : {1, 3}) {
    if (want > available) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < want; ++cpu)
      if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &some), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(devserver::WorkerThreads(s), std::max(want, 2)) << want << " CPUs";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  s.threads = 5;
  EXPECT_EQ(devserver::WorkerThreads(s), 5);
}

// Whole-number members take whole numbers in their range only: a float or a huge value is
// refused with a line, never cast (a float beyond int's range would be undefined behaviour).
TEST(ServerSettingsFile, NumbersOutsideTheirTypeAreRefused) {
  struct Case {
    const char* devserver;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {R"({"port": 18080})", nullptr},
      {R"({"port": 8.9e121})", "port must be a whole number"},
      {R"({"port": 18080.5})", "port must be a whole number"},
      {R"({"threads": 4294967304})", "threads must be a whole number"},  // 2^32 + 8 wraps to 8
      {R"({"threads": 0})", nullptr},                                    // one per CPU
      {R"({"threads": -1})", "out of range"},
      {R"({"dbConnections": 8, "ownerKeepMs": 0})", nullptr},
      {R"({"dbConnections": 1001})", "out of range"},
      {R"({"ownerKeepMs": -1})", "out of range"},
      {R"({"strikesToBlock": -1e300})", "strikesToBlock must be a whole number"},
      {R"({"maxConnectionsPerAddress": 0})", nullptr},  // no cap
      {R"({"maxConnectionsPerAddress": -1})", "out of range"},
      {R"({"maxConnections": 0})", "out of range"},
      // Fits its type; the service's own bounds refuse it.
      {R"({"maxBodyBytes": 18446744073709551615})", "out of range"},
  };
  testsupport::TempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const Case& c : cases) {
    const auto path = dir.path() / "settings.json";
    std::ofstream(path) << R"({"devserver": )" << c.devserver << "}";
    std::string error;
    auto s = devserver::ServerSettings::LoadFile(path.string(), error);
    if (!c.error) {
      EXPECT_TRUE(s.has_value()) << c.devserver << ": " << error;
    } else {
      EXPECT_FALSE(s.has_value()) << c.devserver;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.devserver << ": " << error;
    }
  }
}

}  // namespace
