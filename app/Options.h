#pragma once
// Command-line options of the game executable.
//
// Every option is one row of the table in Options.cpp: its name, the name of its value (none for
// a flag), one line of help and the function that reads it. To add an option, add a member here
// and a row there; `--help` and the refusal of unknown options follow from the table.
//
// Values are read strictly: whole numbers in decimal digits only, inside the bounds the row
// names; anything else refuses the whole command line (exit 2).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The frame budget's upper bound: ten days at 60 frames a second.
inline constexpr int64_t kMaxFrames = int64_t{10} * 24 * 3600 * 60;
// Frames of game time in a second; --seconds is read as a number of these frames.
inline constexpr int kFramesPerSecond = 60;
// A screenshot run without a frame budget draws this many frames (the first screen settles).
inline constexpr int64_t kScreenshotFrames = 60;

struct AppOptions {
  bool headless = false;
  // The run's budget in frames; --frames N sets it, --seconds S sets S x 60 (rounded).
  std::optional<int64_t> frames;
  std::optional<uint32_t> seed;  // seed of the shared random generator
  // Lower-case name as engine::ParsePlatform reads it; a browser build is a web player.
#ifdef __EMSCRIPTEN__
  std::string platform = "web";
#else
  std::string platform = "desktop";
#endif
  std::string settingsFile;
  bool sandbox = false;       // the playable run without login and menus
  bool bot = false;           // the bot plays the sandbox run
  double botReactionMs = 0;   // the bot sees the road this late (0: at once)
  double botFingerSpeed = 0;  // the bot's sideways finger limit in px/s (0: today's)
  bool ranked = false;        // the sandbox run against the backend, reported at its end
  std::optional<int> props;   // count of each prop in the sandbox's HUD
  std::string screenshot;     // write a PNG of the last frame here (offscreen rendering)
  bool autoplay = false;      // a bot plays the whole flow through the screens
  std::string email;          // the e-mail address the autoplay logs in with
  // Preferences and secure storage as files in this folder instead of memory, for a run that is
  // not the player's game and must remember its login from one run to the next.
  std::string profile;
  bool help = false;
};

struct ParsedOptions {
  AppOptions options;
  std::string error;  // empty when the arguments were good
};

// One row of the option table. `apply` reads the value (empty for a flag) into the options and
// returns an error text, or an empty one when the value was good.
struct OptionRow {
  const char* name;   // "--frames"
  const char* value;  // "N"; nullptr for a flag
  const char* help;   // one line
  std::string (*apply)(AppOptions& options, const std::string& value);
};

std::span<const OptionRow> OptionTable();

ParsedOptions ParseOptions(const std::vector<std::string>& args);
// A usage line and one line per option.
std::string UsageText();

// Readers for option values, for the rows of the table.
// A whole number in decimal digits (an optional leading '-'), inside [min, max].
bool ReadWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t& out);
// A decimal number without exponent, finite, inside [min, max].
bool ReadDecimal(const std::string& text, double min, double max, double& out);
