/*
 * Pins down the stored JSON form of UserSetting: its exact text, the way back, and how flawed
 * input is read. A missing or mistyped member falls back to its own default without spoiling its
 * neighbours, while text that is no JSON object yields no setting at all.
 */
#include "core/UserSetting.h"

#include <gtest/gtest.h>

namespace {

TEST(UserSetting, StoredFormIsCompactWithTheMembersInOrder) {
  UserSetting s;
  s.MusicVolume = 0;
  s.isFreeMurbo = false;
  // Comparing the whole string also fixes the number format: whole volumes are written as 1.0 and
  // 0.0.
  EXPECT_EQ(s.ToJson(),
            R"({"SoundVolume":1.0,"MusicVolume":0.0,"isUpGuide":true,"isDownGuide":true,)"
            R"("isFirstGuide":true,"isFreeMurbo":false,"isMoveGuide":true})");
  auto back = UserSetting::FromJson(s.ToJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->MusicVolume, 0);
  EXPECT_FALSE(back->isFreeMurbo);
  EXPECT_TRUE(back->isMoveGuide);
}

TEST(UserSetting, ReadingToleratesMissingUnknownAndMistypedMembers) {
  auto s = UserSetting::FromJson(
      R"({"isUpGuide":false,"SoundVolume":0.5,"extra":[1,2],"MusicVolume":"loud","isMoveGuide":1})");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->isUpGuide);
  EXPECT_FLOAT_EQ(s->SoundVolume, 0.5f);
  EXPECT_FALSE(IsVolumeOn(s->SoundVolume));  // not written by the game; counts as off
  EXPECT_EQ(s->MusicVolume, 1);              // mistyped: default
  EXPECT_TRUE(s->isMoveGuide);               // a number is not a bool: default
  EXPECT_TRUE(s->isDownGuide);               // missing: default
}

TEST(UserSetting, TextThatIsNotAnObjectGivesNothing) {
  for (const char* text : {"", "{", "null", "[true]", "\"USER\""})
    EXPECT_FALSE(UserSetting::FromJson(text)) << text;
}

}  // namespace
