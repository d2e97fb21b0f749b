// endless-server: the reference backend on loopback. See devserver/README.md.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "devserver/ChainMinter.h"
#include "devserver/Service.h"
#include "engine/Log.h"

namespace {

// The one thing the signal handler touches. A volatile sig_atomic_t is a type a handler may
// portably write; stopping the service there would not be allowed, so main polls the flag instead.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: endless-server [--settings FILE] [--port N] [--db FILE|URL] [--reset]\n"
               "                      [--chain FILE] [--no-wall-clock] [--web DIR]\n"
               "  --settings FILE  the game's settings file (keys, vector; object \"devserver\")\n"
               "                   default: $ENDLESS_SETTINGS\n"
               "  --port N         port on 127.0.0.1 (0: any free port)\n"
               "  --db FILE|URL    SQLite database file, or a postgresql:// URL (a store shared\n"
               "                   by several instances)\n"
               "  --reset          start from the demo seed\n"
               "  --chain FILE     the chain's deployment file (devchain/chain.mjs --out)\n"
               "  --no-wall-clock  do not bound run times by the wall clock (for headless and\n"
               "                   bot runs, which go faster than real time)\n"
               "  --web DIR        also serve the browser version's page and files from DIR\n");
  // The exit status for a wrong command line; failures while starting up return 1.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string settingsPath;
  if (const char* env = std::getenv("ENDLESS_SETTINGS")) settingsPath = env;
  // Optional values tell "not given" from any given value, so the settings file's entry stands
  // unless the option was used.
  std::optional<int> port;
  std::optional<std::string> db;
  bool reset = false;
  std::optional<std::string> chain;
  std::optional<std::string> web;
  bool noWallClock = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. At
    // the end of the list it gives null, which leads to the usage text.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--settings") {
      const char* v = value();
      if (!v) return Usage();
      settingsPath = v;
    } else if (a == "--port") {
      const char* v = value();
      char* end = nullptr;
      long p = v ? std::strtol(v, &end, 10) : -1;
      // The order of the tests matters: end is still null when the value is missing, so v is
      // tested before *end is read. "80x" fails because parsing stops at the x, and 70000 fails
      // the range.
      if (!v || *end || p < 0 || p > 65535) return Usage();
      port = int(p);
    } else if (a == "--db") {
      const char* v = value();
      if (!v) return Usage();
      db = v;
    } else if (a == "--reset") {
      reset = true;
    } else if (a == "--chain") {
      const char* v = value();
      if (!v) return Usage();
      chain = v;
    } else if (a == "--no-wall-clock") {
      noWallClock = true;
    } else if (a == "--web") {
      const char* v = value();
      if (!v) return Usage();
      web = v;
    } else {
      return Usage();
    }
  }
  if (settingsPath.empty()) {
    engine::Log::Error("endless-server: no settings file (--settings FILE or ENDLESS_SETTINGS)");
    return 2;
  }
  std::string error;
  auto settings = devserver::ServerSettings::LoadFile(settingsPath, error);
  if (!settings) {
    engine::Log::Error("endless-server: " + error);
    return 1;
  }
  // Applied after the file is loaded and before the service is built from the settings, so the
  // command line wins over the file.
  if (port) settings->port = *port;
  if (db) settings->dbPath = *db;
  if (chain) settings->chainContracts = *chain;
  if (noWallClock) settings->checkWallClock = false;
  if (web) settings->webRoot = *web;

  devserver::Service service(*settings);
  if (!service.Open(reset, error)) {
    engine::Log::Error("endless-server: " + error);
    return 1;
  }
  devserver::AccountSettings account;
  if (!devserver::LoadAccountSettings(settingsPath, account, error)) {
    engine::Log::Error("endless-server: " + error);
    return 1;
  }
  // Done before Start, so the account settings are in place when the port opens.
  devserver::SetAccountSettings(service, std::move(account));
  // Installed before Start as well: a signal that arrives while the port is being opened sets the
  // flag, and the wait loop below then ends at once and reaches Stop.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  auto bound = service.Start(settings->port);
  if (!bound) {
    engine::Log::Error("endless-server: cannot listen on " + settings->host + ":" +
                       std::to_string(settings->port));
    return 1;
  }
  // One line on stdout for scripts that start the server and need its port.
  std::printf("endless-server listening on http://%s:%d\n", settings->host.c_str(), *bound);
  // Output to a pipe is usually held in a buffer; without the flush, a waiting script might not
  // see the port while the server runs.
  std::fflush(stdout);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Reached within about 100 ms of a signal, the length of one sleep in the loop.
  service.Stop();
  return 0;
}
