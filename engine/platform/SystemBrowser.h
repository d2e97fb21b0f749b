#pragma once
// Opens http(s) URLs with the desktop's opener (xdg-open), started with posix_spawnp and an
// argument vector: the URL is one argument, never seen by a shell.
#include <sys/types.h>
#include <string>
#include <vector>

#include "engine/Browser.h"

namespace engine {

class SystemBrowser : public Browser {
 public:
  // `program` is looked up on PATH; tests pass a script of their own.
  explicit SystemBrowser(std::string program = "xdg-open");
  ~SystemBrowser() override;
  SystemBrowser(const SystemBrowser&) = delete;
  SystemBrowser& operator=(const SystemBrowser&) = delete;

  // False (with a log line) for anything but a well-formed http:// or https:// URL, or when the
  // opener cannot be started. Does not wait for the opener.
  bool OpenURL(const std::string& url) override;

  // The opener of `url` ended without success (xdg-open finds no browser, for one).
  bool Failed(const std::string& url) override;

  // Reaps openers that have ended; waits at most maxMs for the others. True if none is left.
  bool WaitForOpeners(int maxMs);

 private:
  void Reap();

  struct Opener {
    pid_t pid;
    std::string url;
  };
  std::string program_;
  std::vector<Opener> children_;
  std::vector<std::string> failed_;  // the latest few URLs whose opener failed
};

}  // namespace engine
