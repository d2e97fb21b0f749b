#pragma once
// Where the platform keeps the user's data, and the names of the platforms a build can report.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/Services.h"

namespace engine {

// The platform's own services, from which the service sets are built: libcurl, xdg-open and the
// preferences file on the desktop; fetch, a new tab and the browser's storage in a browser.
std::unique_ptr<HttpClient> MakeHttpClient();
std::unique_ptr<Browser> MakeSystemBrowser();
std::unique_ptr<Preferences> MakePreferences(const std::filesystem::path& dataDir);

// $XDG_DATA_HOME/endless, else $HOME/.local/share/endless, else ./endless-data (no home at all).
std::filesystem::path DefaultDataDir();

// "android", "ios", "web", "editor", "desktop", in any letter case; anything else is nothing.
std::optional<Platform> ParsePlatform(std::string_view name);
// The lower-case name ParsePlatform reads.
std::string_view PlatformName(Platform platform);

}  // namespace engine
