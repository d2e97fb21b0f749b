/*
 * Builds the headless service set on two temporary folders, moves it, and checks through the
 * moved-to object which backends it holds and where their data lands.
 */
#include <gtest/gtest.h>

#include "engine/Audio.h"
#include "engine/Browser.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Preferences.h"
#include "engine/Resources.h"
#include "engine/SecureStorage.h"
#include "engine/platform/Platform.h"
#include "tests/support/TempDir.h"

namespace {

TEST(Services, HeadlessSetKeepsItsDataUnderTheGivenFolder) {
  testsupport::TempDir data, res;
  ASSERT_TRUE(data.ok() && res.ok());
  engine::Services moved = engine::Services::Headless(data.path(), res.path());
  engine::Services s = std::move(moved);

  ASSERT_TRUE(s.input && s.audio && s.preferences && s.secureStorage && s.http && s.browser &&
              s.resources);
  // The headless set has no renderer, so code that runs on it must expect null here.
  EXPECT_EQ(s.renderer, nullptr);
  EXPECT_NE(dynamic_cast<engine::ScriptedInput*>(s.input.get()), nullptr);
  EXPECT_NE(dynamic_cast<engine::RecordingAudio*>(s.audio.get()), nullptr);
  EXPECT_NE(dynamic_cast<engine::RecordingBrowser*>(s.browser.get()), nullptr);
  EXPECT_EQ(s.resources->root(), res.path());

  s.preferences->SetString("USER_SETTING_DATA", "{}");
  // Preferences need this Save to reach the disk, whereas the secure store's Set must leave its
  // file behind without a further call.
  s.preferences->Save();
  EXPECT_TRUE(s.secureStorage->Set("Plarix_Token", "t"));
  EXPECT_TRUE(std::filesystem::exists(data.path() / "preferences.json"));
  EXPECT_TRUE(std::filesystem::exists(data.path() / "secure.json"));
}

}  // namespace
