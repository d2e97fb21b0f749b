/*
 * Chooses the user's data folder from the environment and translates platform names to enum values
 * and back through one shared table. The folder is only named here, not created.
 */
#include "engine/platform/Platform.h"

#include <cctype>
#include <cstdlib>

namespace engine {

std::filesystem::path DefaultDataDir() {
  // A relative or empty XDG_DATA_HOME is passed over and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "endless";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "endless";
  return std::filesystem::current_path() / "endless-data";
}

namespace {
struct NamedPlatform {
  std::string_view name;
  Platform platform;
};
constexpr NamedPlatform kPlatforms[] = {{"android", Platform::Android},
                                        {"ios", Platform::IPhonePlayer},
                                        {"web", Platform::WebGL},
                                        {"editor", Platform::Editor},
                                        {"desktop", Platform::Desktop}};
}  // namespace

std::optional<Platform> ParsePlatform(std::string_view name) {
  for (const auto& p : kPlatforms) {
    if (p.name.size() != name.size()) continue;
    // Only the input is lowered, so table names must be lower case: "iOS" matches "ios". The cast
    // is needed because tolower() is undefined for negative char values.
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == p.name[i];
    if (same) return p.platform;
  }
  return std::nullopt;
}

std::string_view PlatformName(Platform platform) {
  for (const auto& p : kPlatforms)
    if (p.platform == platform) return p.name;
  // Reached only by a value without a table row.
  return "desktop";
}

}  // namespace engine
