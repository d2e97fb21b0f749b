/*
 * Boots the app from its start scene in a headless world and checks what the bootstrap leaves
 * behind: frame rate, analytics, user settings and the two sound volumes. Stored settings reach
 * the app through the preferences, so a test stores them, calls Boot() for a fresh world on the
 * same data folder and only then starts the app. Boot() replaces both the world and the services,
 * so pointers taken before it must be fetched again.
 */
#include "core/AppInit.h"

#include <gtest/gtest.h>

#include "CoreWorld.h"
#include "core/AnalyticsService.h"
#include "core/Sound.h"
#include "core/User.h"
#include "engine/Preferences.h"

namespace {

class AppInitTest : public CoreWorld {
 protected:
  // Starts the app the way the executable does: the scene "AppInit".
  void StartApp() {
    // A failed ASSERT leaves only this helper; the calling test still runs its next statement.
    ASSERT_TRUE(world->LoadScene("AppInit"));
    Step();
  }
  void StoreSettings(const std::string& json) {
    services->preferences->SetString("USER_SETTING_DATA", json);
    // The settings have to outlive the current services, which the following Boot() throws away.
    services->preferences->Save();
  }
  float MusicVolume() { return Sound::Instance()->bgmSource()->volume; }
  float EffectVolume() { return Sound::Instance()->soundSource()->volume; }
};

TEST_F(AppInitTest, FirstStartRunsTheBootstrapWithDefaults) {
  // Starts from a value other than 60, so the later check passes only if the bootstrap sets the
  // rate.
  world->time().targetFrameRate = -1;
  StartApp();
  AppInit* app = AppInit::Instance();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->gameObject().name(), "AppInit");
  EXPECT_EQ(world->FindObjectsOfType<AppInit>().size(), 1u);
  EXPECT_EQ(world->time().targetFrameRate, 60);
  EXPECT_TRUE(AnalyticsService::IsInitialized());
  const UserSetting& s = User::Instance()->SettingData();
  EXPECT_TRUE(s.isUpGuide && s.isDownGuide && s.isFirstGuide && s.isFreeMurbo && s.isMoveGuide);
  EXPECT_EQ(EffectVolume(), 1);
  EXPECT_EQ(MusicVolume(), 1);
  // Nothing is written until the first save.
  EXPECT_FALSE(services->preferences->HasKey("USER_SETTING_DATA"));
}

// The sources end up at 0 or 1, never in between: stored values of 0.5 and 0.99 give 0, while 1
// and 2 give 1.
TEST_F(AppInitTest, SavedVolumesAreAppliedAsOnOrOff) {
  struct Case {
    const char* stored;
    float effects, music;
  } cases[] = {
      {R"({"SoundVolume":0.99,"MusicVolume":1})", 0, 1},
      {R"({"SoundVolume":1,"MusicVolume":0})", 1, 0},
      {R"({"SoundVolume":0.5,"MusicVolume":2})", 0, 1},
  };
  for (const Case& c : cases) {
    StoreSettings(c.stored);
    Boot();
    StartApp();
    EXPECT_EQ(EffectVolume(), c.effects) << c.stored;
    EXPECT_EQ(MusicVolume(), c.music) << c.stored;
  }
}

TEST_F(AppInitTest, SettingsChangedAndSavedComeBackAfterARestart) {
  StartApp();
  User* user = User::Instance();
  user->SettingData().MusicVolume = 0;
  user->SettingData().isUpGuide = false;
  user->save();

  Boot();  // the app is closed and opened again
  StartApp();
  EXPECT_EQ(MusicVolume(), 0);
  EXPECT_EQ(EffectVolume(), 1);
  const UserSetting& s = User::Instance()->SettingData();
  EXPECT_EQ(s.MusicVolume, 0);
  EXPECT_FALSE(s.isUpGuide);
  EXPECT_TRUE(s.isDownGuide);
}

TEST_F(AppInitTest, UnreadableStoredSettingsGiveTheDefaults) {
  StoreSettings("{\"SoundVolume\":");
  Boot();
  // Opened before StartApp(), because the settings are read, and the complaint logged, during the
  // start.
  engine::LogCapture log;
  StartApp();
  EXPECT_TRUE(log.Contains("User: stored settings are unreadable"));
  EXPECT_EQ(User::Instance()->SettingData().SoundVolume, 1);
  EXPECT_EQ(EffectVolume(), 1);
}

TEST_F(AppInitTest, LoadingAppInitAgainKeepsTheFirstAndAppliesTheSettingsAgain) {
  StartApp();
  AppInit* first = AppInit::Instance();
  // Both values are moved away from what the first start set, so the second load has to apply them
  // again to pass.
  world->time().targetFrameRate = 30;
  User::Instance()->SettingData().MusicVolume = 0;  // switched off in place, as the settings do

  StartApp();  // after a logout
  Step();
  EXPECT_EQ(AppInit::Instance(), first);
  EXPECT_EQ(world->FindObjectsOfType<AppInit>().size(), 1u);
  EXPECT_EQ(world->time().targetFrameRate, 60);
  EXPECT_EQ(MusicVolume(), 0);
}

TEST_F(AppInitTest, IsTestComesFromTheBuildSettings) {
  // These settings are shared by the whole process, so the flag is put back at the end for later
  // tests.
  bool saved = BuildSettings::Current().IsTest;
  for (bool flag : {false, true}) {
    BuildSettings::Current().IsTest = flag;
    Boot();
    StartApp();
    EXPECT_EQ(AppInit::Instance()->IsTest, flag);
  }
  BuildSettings::Current().IsTest = saved;
}

}  // namespace
