#pragma once
// The project settings record, the resource "ProjectConfig". Not cached here: every Instance()
// asks the resource loader, which keeps its own parsed copy.
#include <optional>
#include <string>

struct ProjectConfig {
  struct Setting {
    std::string GameName;
    std::string PackageName;
    std::string AnalyticsKey;     // not read by the game
    std::string AnalyticsSecret;  // not read by the game
  };
  struct WalletSDKSetting {
    std::string AppName;
    std::string AppIconUrl;
    std::string WebSiteUrl;
    std::string ProjectClientKey;  // not read by the game
    std::string ProjectClientID;   // not read by the game
    std::string AppID;             // not read by the game
  };

  struct Setting Setting;
  struct WalletSDKSetting WalletSDKSetting;

  // Nothing, with a log line, when the resource is missing or not a JSON object.
  static std::optional<ProjectConfig> Instance();
};
