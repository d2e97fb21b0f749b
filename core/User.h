#pragma once
// The player's local settings, kept as one JSON record in the engine's preferences under
// "USER_SETTING_DATA". Callers change SettingData() in place and then save().
#include <string>

#include "core/MonoSingleton.h"
#include "core/UserSetting.h"

class User : public MonoSingleton<User> {
 public:
  void Awake() override;  // loads the saved settings

  UserSetting& SettingData() { return _data; }
  const UserSetting& SettingData() const { return _data; }
  static std::string _key() { return "USER_SETTING_DATA"; }

  // Reads the stored record; a missing or empty entry gives the defaults, an unreadable one the
  // defaults and a log line.
  void load();
  // Writes the record and flushes the preferences at once.
  void save();
  // The app calls this when it quits.
  void OnApplicationQuit() { save(); }

 private:
  UserSetting _data;
};
