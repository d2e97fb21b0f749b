#pragma once
// The player's local settings record and its stored JSON form.
#include <optional>
#include <string>

struct UserSetting {
  float SoundVolume = 1;  // the game stores only 1 (on) or 0 (off)
  float MusicVolume = 1;
  bool isUpGuide = true;
  bool isDownGuide = true;
  bool isFirstGuide = true;
  bool isFreeMurbo = true;
  bool isMoveGuide = true;

  // Compact JSON, the seven members in the order above.
  std::string ToJson() const;
  // Members missing from `json` keep their defaults, unknown members are ignored, a member of
  // the wrong type keeps its default. Nothing when the text is not a JSON object.
  static std::optional<UserSetting> FromJson(const std::string& json);
};

// A volume counts as on only when it is at least 1 (a stored 0.5 is off).
inline bool IsVolumeOn(float volume) {
  return volume >= 1;
}
