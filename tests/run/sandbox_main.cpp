// Headless sandbox runs for measurement:
//   run_sandbox [--bot] [--seed N] [--seconds S] [--bot-reaction MS] [--bot-speed PX]
#include <cstdlib>
#include <string>

#include "run/bot/Sandbox.h"

int main(int argc, char** argv) {
  SandboxOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--bot")
      o.bot = true;
    else if (a == "--seed" && i + 1 < argc)
      o.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--seconds" && i + 1 < argc)
      o.seconds = std::strtof(argv[++i], nullptr);
    else if (a == "--bot-reaction" && i + 1 < argc)
      o.botReactionMs = std::strtof(argv[++i], nullptr);
    else if (a == "--bot-speed" && i + 1 < argc)
      o.botFingerSpeed = std::strtof(argv[++i], nullptr);
  }
  return RunSandbox(o);
}
