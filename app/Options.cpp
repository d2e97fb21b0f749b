#include "app/Options.h"

#include <charconv>
#include <cstring>

namespace {

template <class T>
bool ParseNumber(const std::string& text, T& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool KnownPlatform(const std::string& p) {
  for (const char* name : {"android", "ios", "web", "editor", "desktop"})
    if (p == name) return true;
  return false;
}

ParsedOptions& Fail(ParsedOptions& r, std::string message) {
  r.error = std::move(message);
  return r;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions r;
  AppOptions& o = r.options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        r.error = "missing value for " + a;
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--sandbox") {
      o.sandbox = true;
    } else if (a == "--bot") {
      o.bot = true;
    } else if (a == "--ranked") {
      o.ranked = true;
    } else if (a == "--props") {
      int n = 0;
      if (!value(v)) return r;
      if (!ParseNumber(v, n) || n < 0 || n > 999)
        return Fail(r, "--props needs a whole number from 0 to 999");
      o.props = n;
    } else if (a == "--autoplay") {
      o.autoplay = true;
    } else if (a == "--email") {
      if (!value(o.email)) return r;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--frames") {
      long n = 0;
      if (!value(v)) return r;
      if (!ParseNumber(v, n) || n <= 0) return Fail(r, "--frames needs a positive whole number");
      o.frames = n;
    } else if (a == "--seconds") {
      if (!value(v)) return r;
      char* end = nullptr;
      double s = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(s > 0))
        return Fail(r, "--seconds needs a positive number");
      o.seconds = s;
    } else if (a == "--seed") {
      uint32_t s = 0;
      if (!value(v)) return r;
      if (!ParseNumber(v, s)) return Fail(r, "--seed needs a whole number from 0 to 4294967295");
      o.seed = s;
    } else if (a == "--platform") {
      if (!value(v)) return r;
      if (!KnownPlatform(v))
        return Fail(r, "unknown platform '" + v + "' (android, ios, web, editor, desktop)");
      o.platform = v;
    } else if (a == "--settings") {
      if (!value(o.settingsFile)) return r;
    } else if (a == "--screenshot") {
      if (!value(o.screenshot)) return r;
    } else {
      r.error = "unknown option '" + a + "'";
      return r;
    }
  }
  if (o.bot && !o.sandbox) r.error = "--bot needs --sandbox";
  if (o.ranked && !o.sandbox) r.error = "--ranked needs --sandbox";
  if (o.autoplay && o.sandbox) r.error = "--autoplay plays the screens, not the sandbox";
  if (!o.email.empty() && !o.autoplay) r.error = "--email needs --autoplay";
  if (o.props && !o.sandbox) r.error = "--props needs --sandbox";
  return r;
}

std::string UsageText() {
  return "usage: endless [--headless] [--frames N | --seconds S] [--seed N] [--platform NAME]\n"
         "               [--settings FILE] [--sandbox [--ranked] [--bot] [--props N]]\n"
         "               [--screenshot FILE] [--autoplay [--email ADDRESS]]\n";
}
