/*
 * Turns the command line's strings into an AppOptions or a single error text. ParseOptions looks
 * each argument up in the constant option table, takes the following argument when the row names a
 * value, and lets the row's function check and store it; once all are read, it checks which
 * options go together. The same table feeds the help text, so parsing and help cannot list
 * different options. The row functions return an empty string for success.
 */
#include "app/Options.h"

#include <charconv>
#include <cmath>

#include "engine/platform/Platform.h"

namespace {

// 51840000 / 60 = 864000 seconds, so the largest --seconds value converts to exactly kMaxFrames
// and cannot pass the limit --frames has.
constexpr double kMaxSeconds = double(kMaxFrames) / kFramesPerSecond;

// Shares o.frames with Seconds: a budget already there means one of the two options came before,
// so a second one is refused instead of replacing it.
std::string Frames(AppOptions& o, const std::string& v) {
  int64_t n = 0;
  if (!ReadWholeNumber(v, 1, kMaxFrames, n))
    return "--frames needs a whole number from 1 to " + std::to_string(kMaxFrames);
  if (o.frames) return "give either --frames or --seconds, once";
  o.frames = n;
  return {};
}

std::string Seconds(AppOptions& o, const std::string& v) {
  double s = 0;
  const std::string error = "--seconds needs a decimal number of seconds from 1/60 to " +
                            std::to_string(int64_t(kMaxSeconds));
  if (!ReadDecimal(v, 0, kMaxSeconds, s)) return error;
  // Rounds to the nearest frame: 1.5 gives 90 and 0.01 (0.6 of a frame) gives 1, while 0.008
  // (0.48) gives 0 and is refused below. The range check above lets 0 through, so this is where it
  // is caught.
  const int64_t n = std::llround(s * kFramesPerSecond);
  if (n < 1) return error;
  if (o.frames) return "give either --frames or --seconds, once";
  o.frames = n;
  return {};
}

std::string Seed(AppOptions& o, const std::string& v) {
  int64_t n = 0;
  if (!ReadWholeNumber(v, 0, UINT32_MAX, n))
    return "--seed needs a whole number from 0 to 4294967295";
  // The range check makes this narrowing lossless. A repeated --seed replaces the earlier one.
  o.seed = uint32_t(n);
  return {};
}

std::string Props(AppOptions& o, const std::string& v) {
  int64_t n = 0;
  if (!ReadWholeNumber(v, 0, 999, n)) return "--props needs a whole number from 0 to 999";
  o.props = int(n);
  return {};
}

std::string BotReaction(AppOptions& o, const std::string& v) {
  // Reads straight into the option, which is fine because ReadDecimal writes only on success; a
  // bad value leaves the default.
  if (!ReadDecimal(v, 0, 2000, o.botReactionMs))
    return "--bot-reaction needs a number from 0 to 2000";
  return {};
}

std::string BotSpeed(AppOptions& o, const std::string& v) {
  if (!ReadDecimal(v, 0, 100000, o.botFingerSpeed))
    return "--bot-speed needs a number from 0 to 100000";
  return {};
}

std::string PlatformOption(AppOptions& o, const std::string& v) {
  auto p = engine::ParsePlatform(v);
  if (!p) return "unknown platform '" + v + "' (android, ios, web, editor, desktop)";
  // Stores the engine's own name for the parsed platform, not the typed text, as start-up parses
  // this string again.
  o.platform = std::string(engine::PlatformName(*p));
  return {};
}

// Row order is the order of the help text. In the short lambdas the comma operator does the
// assignment first, then returns the empty string that means success.
constexpr OptionRow kOptions[] = {
    {"--headless", nullptr,
     "no window: run the frame loop only, on in-memory stores (tests, simulations)",
     [](AppOptions& o, const std::string&) { return o.headless = true, std::string(); }},
    {"--frames", "N", "stop after N frames (1 to 51840000, ten days at 60 a second)", Frames},
    {"--seconds", "S", "stop after S seconds of game time, read as S x 60 frames", Seconds},
    {"--seed", "N", "seed of the game's random numbers (0 to 4294967295)", Seed},
    {"--platform", "NAME", "platform to report: android, ios, web, editor or desktop",
     PlatformOption},
    {"--settings", "FILE", "settings file (default: the file named by ENDLESS_SETTINGS)",
     [](AppOptions& o, const std::string& v) { return o.settingsFile = v, std::string(); }},
    {"--sandbox", nullptr, "the playable run without login and menus (default: the login screen)",
     [](AppOptions& o, const std::string&) { return o.sandbox = true, std::string(); }},
    {"--bot", nullptr, "the bot plays the sandbox run, on in-memory stores (needs --sandbox)",
     [](AppOptions& o, const std::string&) { return o.bot = true, std::string(); }},
    {"--ranked", nullptr,
     "the sandbox run against the backend: logged in, started and reported like a real game",
     [](AppOptions& o, const std::string&) { return o.ranked = true, std::string(); }},
    {"--props", "N",
     "count of each prop the sandbox run starts with (0 to 999; default 2, ranked 0)", Props},
    {"--bot-reaction", "MS", "the bot sees the road MS milliseconds late (0 to 2000; default 0)",
     BotReaction},
    {"--bot-speed", "PX",
     "the bot's finger moves at most PX pixels a second (0 to 100000; default 2700, 45 a frame)",
     BotSpeed},
    {"--screenshot", "FILE",
     "draw offscreen at 540x960, on in-memory stores; write the last frame as a PNG (after 60 "
     "frames unless --frames, --seconds or --autoplay say when)",
     [](AppOptions& o, const std::string& v) { return o.screenshot = v, std::string(); }},
    {"--autoplay", nullptr,
     "a bot plays the whole flow through the screens: login, menus, a run and its report",
     [](AppOptions& o, const std::string&) { return o.autoplay = true, std::string(); }},
    {"--email", "ADDRESS", "the e-mail address the autoplay logs in with (needs --autoplay)",
     [](AppOptions& o, const std::string& v) { return o.email = v, std::string(); }},
    {"--profile", "DIR",
     "keep preferences and the login in files under DIR instead of memory, so a bot or autoplay "
     "comes back as the same player (not for a person's window game)",
     [](AppOptions& o, const std::string& v) { return o.profile = v, std::string(); }},
    {"--help", nullptr, "print this help and exit",
     [](AppOptions& o, const std::string&) { return o.help = true, std::string(); }},
};

// Matches the whole name only, so "--frames=60" is unknown. The result points into the constant
// table and is null when no row fits.
const OptionRow* FindRow(const std::string& name) {
  if (name == "-h") return FindRow("--help");
  for (const OptionRow& row : kOptions)
    if (name == row.name) return &row;
  return nullptr;
}

}  // namespace

bool ReadWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(begin, end, n);  // decimal digits only: no '+', ' ' or 0x
  // "60x" stops at the x, so ptr falls short of end; a number too large for 64 bits sets ec. On
  // failure out keeps its old value.
  if (text.empty() || ec != std::errc() || ptr != end || n < min || n > max) return false;
  out = n;
  return true;
}

bool ReadDecimal(const std::string& text, double min, double max, double& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  double d = 0;
  // Fixed notation: no exponent, no hexadecimal; "inf" and "nan" fail the finiteness check.
  auto [ptr, ec] = std::from_chars(begin, end, d, std::chars_format::fixed);
  // The finiteness check is needed for NaN, which compares false with both bounds. "1e3" stops at
  // the e and fails on ptr.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(d) || d < min || d > max)
    return false;
  out = d;
  return true;
}

std::span<const OptionRow> OptionTable() {
  return kOptions;
}

// On an error the options may be half filled, so callers must look at error first.
ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const OptionRow* row = FindRow(a);
    if (!row) {
      r.error = "unknown option '" + a + "'";
      return r;
    }
    std::string value;
    if (row->value) {
      if (i + 1 >= args.size()) {
        r.error = "missing value for " + a;
        return r;
      }
      // The next argument is taken whatever it looks like: "--settings --bot" names a file
      // "--bot".
      value = args[++i];
    }
    r.error = row->apply(r.options, value);
    if (!r.error.empty()) return r;
  }
  // These checks wait until all arguments are read, so "--bot --sandbox" works in either order.
  // Each overwrites error, so of several conflicts the last is reported.
  if (r.options.bot && !r.options.sandbox) r.error = "--bot needs --sandbox";
  if (r.options.ranked && !r.options.sandbox) r.error = "--ranked needs --sandbox";
  if (r.options.autoplay && r.options.sandbox)
    r.error = "--autoplay plays the screens, not the sandbox";
  if (!r.options.email.empty() && !r.options.autoplay) r.error = "--email needs --autoplay";
  if (r.options.props && !r.options.sandbox) r.error = "--props needs --sandbox";
  // Zero is also the default, so an explicit 0 passes without --bot.
  if ((r.options.botReactionMs > 0 || r.options.botFingerSpeed > 0) && !r.options.bot)
    r.error = "--bot-reaction and --bot-speed need --bot";
  const AppOptions& o = r.options;
  // Same condition as IsPlayersGame in Boot.cpp; keep them in step, because ServicesFor tests that
  // first and would ignore the profile.
  if (!o.profile.empty() && !o.headless && o.screenshot.empty() && !o.bot && !o.autoplay &&
      !(o.sandbox && o.ranked))
    r.error =
        "--profile is for runs that keep no files of the player's (--headless, --bot, "
        "--autoplay, --screenshot or --sandbox --ranked)";
  return r;
}

std::string UsageText() {
  std::string text = "usage: endless [options]\n";
  for (const OptionRow& row : kOptions) {
    std::string left =
        std::string("  ") + row.name + (row.value ? std::string(" ") + row.value : "");
    // Pads to column 22, or two spaces past a longer entry: "  --seed N" has 10 characters and
    // gets 12 spaces.
    left.resize(std::max<size_t>(left.size() + 2, 22), ' ');
    text += left + row.help + "\n";
  }
  return text;
}
