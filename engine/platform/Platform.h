#pragma once
// Where the platform keeps the user's data, and the names of the platforms a build can report.
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/Services.h"

namespace engine {

// $XDG_DATA_HOME/endless, else $HOME/.local/share/endless, else ./endless-data (no home at all).
std::filesystem::path DefaultDataDir();

// "android", "ios", "web", "editor", "desktop", in any letter case; anything else is nothing.
std::optional<Platform> ParsePlatform(std::string_view name);
// The lower-case name ParsePlatform reads.
std::string_view PlatformName(Platform platform);

}  // namespace engine
