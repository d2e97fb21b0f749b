/*
 * Fills a ProjectConfig from the JSON resource of the current world. Instance() looks up each
 * section with Record and copies its texts with Member. Both helpers treat a missing or mistyped
 * entry as absent, so a partial document still gives a config, with empty strings in the gaps.
 */
#include "core/ProjectConfig.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Resources.h"

namespace {
// Leaves `out` untouched when the member is missing or not a string, so a number such as 5 is not
// turned into text.
void Member(const nlohmann::ordered_json& j, const char* name, std::string& out) {
  auto it = j.find(name);
  if (it != j.end() && it->is_string()) out = it->get<std::string>();
}
// The pointer refers into `j`, so it is valid only while the parsed document lives.
const nlohmann::ordered_json* Record(const nlohmann::ordered_json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_object() ? &*it : nullptr;
}
}  // namespace

std::optional<ProjectConfig> ProjectConfig::Instance() {
  if (!engine::World::HasCurrent()) return std::nullopt;
  auto doc = engine::World::Current().resources().LoadTemplate("ProjectConfig");
  if (!doc || !doc->is_object()) {
    engine::Log::Error("ProjectConfig: the resource \"ProjectConfig\" is missing or unreadable");
    return std::nullopt;
  }
  ProjectConfig config;
  if (const auto* s = Record(*doc, "Setting")) {
    Member(*s, "GameName", config.Setting.GameName);
    Member(*s, "PackageName", config.Setting.PackageName);
    Member(*s, "AnalyticsKey", config.Setting.AnalyticsKey);
    Member(*s, "AnalyticsSecret", config.Setting.AnalyticsSecret);
  }
  if (const auto* w = Record(*doc, "WalletSDKSetting")) {
    Member(*w, "AppName", config.WalletSDKSetting.AppName);
    Member(*w, "AppIconUrl", config.WalletSDKSetting.AppIconUrl);
    Member(*w, "WebSiteUrl", config.WalletSDKSetting.WebSiteUrl);
    Member(*w, "ProjectClientKey", config.WalletSDKSetting.ProjectClientKey);
    Member(*w, "ProjectClientID", config.WalletSDKSetting.ProjectClientID);
    Member(*w, "AppID", config.WalletSDKSetting.AppID);
  }
  return config;
}
