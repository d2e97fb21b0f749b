#pragma once
// Command-line options of the game executable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AppOptions {
  bool headless = false;
  std::optional<long> frames;     // stop after this many frames
  std::optional<double> seconds;  // stop after this much game time
  std::optional<uint32_t> seed;   // seed of the shared random generator
  std::string platform = "desktop";
  std::string settingsFile;
  bool sandbox = false;      // the playable run without login and menus
  bool bot = false;          // the bot plays the sandbox run
  bool ranked = false;       // the sandbox run against the backend, reported at its end
  std::optional<int> props;  // count of each prop in the sandbox's HUD
  std::string screenshot;    // write a PNG of the last frame here (offscreen rendering)
  bool autoplay = false;     // a bot plays the whole flow through the screens
  std::string email;         // the e-mail address the autoplay logs in with
  bool help = false;
};

struct ParsedOptions {
  AppOptions options;
  std::string error;  // empty when the arguments were good
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);
std::string UsageText();
