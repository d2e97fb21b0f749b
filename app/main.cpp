// The game executable: parses the options, builds the service set (window or headless), boots
// the first scene and runs the frame loop until the frame or time budget is spent or the player
// quits.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Boot.h"
#include "app/Options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ParsedOptions parsed = ParseOptions(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "endless: %s (endless --help lists the options)\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::printf("%s", UsageText().c_str());
    return 0;
  }
  return RunGame(parsed.options);
}
