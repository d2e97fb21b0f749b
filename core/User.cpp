/*
 * Loads the settings record from the preferences store on Awake and writes it back on save(). The
 * store is looked up anew by each load and save. Without one, load() falls back to the defaults
 * and save() changes nothing.
 */
#include "core/User.h"

#include "engine/Log.h"
#include "engine/Preferences.h"
#include "engine/Services.h"

namespace {
engine::Preferences* Store() {
  engine::Preferences* prefs = engine::World::Current().services().preferences.get();
  if (!prefs) engine::Log::Error("User: no preferences store; settings are not kept");
  return prefs;
}
}  // namespace

void User::Awake() {
  MonoSingleton::Awake();
  load();
}

void User::load() {
  std::string text;
  if (engine::Preferences* prefs = Store()) text = prefs->GetString(_key()).value_or("");
  // Defaults take the same parsing path as stored text.
  if (text.empty()) text = UserSetting{}.ToJson();
  if (auto record = UserSetting::FromJson(text)) {
    _data = *record;
  } else {
    engine::Log::Warning("User: stored settings are unreadable; using the defaults");
    _data = UserSetting{};
  }
}

void User::save() {
  engine::Preferences* prefs = Store();
  if (!prefs) return;
  prefs->SetString(_key(), _data.ToJson());
  prefs->Save();
}
