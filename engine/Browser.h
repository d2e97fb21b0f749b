#pragma once
// Opens a URL in the system browser.
#include <string>
#include <vector>

namespace engine {

class Browser {
 public:
  virtual ~Browser() = default;
  virtual bool OpenURL(const std::string& url) = 0;
  // True once the opener of `url` has given up (no browser to hand it to); asked again later
  // for an opener still at work.
  virtual bool Failed(const std::string&) { return false; }
};

// Records the URLs instead of opening them (tests, headless runs).
class RecordingBrowser : public Browser {
 public:
  bool OpenURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  bool Failed(const std::string& url) override {
    for (const auto& f : failing)
      if (f == url) return true;
    return false;
  }
  std::vector<std::string> opened;
  std::vector<std::string> failing;  // URLs whose opener gives up, for tests
};

}  // namespace engine
