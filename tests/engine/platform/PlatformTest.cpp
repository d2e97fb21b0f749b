/*
 * Checks that platform names parse in any letter case but must otherwise match in full, and that
 * the default data folder is derived from the environment. The folder test changes process-wide
 * variables and puts them back at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/platform/Platform.h"

namespace {

TEST(Platform, PlatformNames) {
  using engine::Platform;
  struct Case {
    const char* name;
    std::optional<Platform> want;
  };
  for (const Case& c : {Case{"android", Platform::Android}, Case{"iOS", Platform::IPhonePlayer},
                        Case{"WEB", Platform::WebGL}, Case{"Editor", Platform::Editor},
                        Case{"desktop", Platform::Desktop}, Case{"linux", std::nullopt},
                        Case{"", std::nullopt}, Case{"androidx", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::ParsePlatform(c.name), c.want);
    if (c.want) {
      EXPECT_EQ(engine::ParsePlatform(engine::PlatformName(*c.want)), c.want);
    }
  }
}

TEST(Platform, DefaultDataFolderFollowsXdgThenHome) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Copied because setenv may invalidate what getenv returned; afterwards the pointers serve only
  // to tell a variable that was unset from one that was empty.
  std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  ::setenv("HOME", "/home/p", 1);
  EXPECT_EQ(engine::DefaultDataDir(), std::filesystem::path("/x/data/endless"));
  ::setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
  // A relative XDG_DATA_HOME counts as unset, so HOME decides.
  EXPECT_EQ(engine::DefaultDataDir(), std::filesystem::path("/home/p/.local/share/endless"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(engine::DefaultDataDir(), std::filesystem::path("/home/p/.local/share/endless"));
  xdg ? ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  home ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
