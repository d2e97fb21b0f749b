/*
 * Starts the opener as a child process for each accepted URL and collects its exit status later,
 * so the caller is not held up. OpenURL() records the child in children_. Reap(), which the other
 * methods call, takes ended children out and notes the unsuccessful ones in failed_, where
 * Failed() looks.
 */
#include "engine/platform/SystemBrowser.h"

#include <algorithm>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/Log.h"
#include "engine/platform/CurlHttp.h"

extern char** environ;

namespace engine {

namespace {

bool IsOpenableUrl(const std::string& url) {
  // Letters' case in the scheme does not matter; control characters and blanks never belong in
  // a URL handed to another program.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  std::string lower;
  for (char c : url.substr(0, 8)) lower += char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
  return UrlForLog(url) != "<malformed URL>";
}

}  // namespace

SystemBrowser::SystemBrowser(std::string program) : program_(std::move(program)) {}

SystemBrowser::~SystemBrowser() {
  Reap();
}

bool SystemBrowser::OpenURL(const std::string& url) {
  Reap();
  // An earlier failure of this URL must not count against the new attempt.
  std::erase(failed_, url);
  if (!IsOpenableUrl(url)) {
    Log::Warning("Browser: refused to open a URL that is not http(s)");
    return false;
  }
  std::vector<char*> argv{program_.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // The error number is the return value here, not errno, hence strerror(rc) below.
  int rc = ::posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    Log::Error("Browser: cannot start " + program_ + ": " + std::strerror(rc));
    return false;
  }
  children_.push_back({pid, url});
  Log::Info("Browser: opening " + UrlForLog(url));
  return true;
}

void SystemBrowser::Reap() {
  std::erase_if(children_, [this](const Opener& o) {
    int status = 0;
    // WNOHANG yields 0 while the opener still runs, and its entry then stays for a later call.
    pid_t r = ::waitpid(o.pid, &status, WNOHANG);
    if (r == o.pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      failed_.push_back(o.url);
      // A ninth failure pushes out the oldest.
      if (failed_.size() > 8) failed_.erase(failed_.begin());
    }
    // ECHILD means no status can be had any more: the entry goes without counting as a failure.
    return r == o.pid || (r < 0 && errno == ECHILD);
  });
}

bool SystemBrowser::Failed(const std::string& url) {
  Reap();
  return std::find(failed_.begin(), failed_.end(), url) != failed_.end();
}

bool SystemBrowser::WaitForOpeners(int maxMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  for (;;) {
    Reap();
    if (children_.empty()) return true;
    // Tested after Reap(), so a maxMs of 0 still collects once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace engine
