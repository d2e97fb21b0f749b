#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "devserver/Settings.h"
#include "tests/support/TempDir.h"

namespace {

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
      {R"({"strikesToBlock": -1e300})", "strikesToBlock must be a whole number"},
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
