#pragma once
// Opens a URL in the system browser.
#include <string>
#include <vector>

namespace engine {

class Browser {
 public:
  virtual ~Browser() = default;
  virtual bool OpenURL(const std::string& url) = 0;
};

// Records the URLs instead of opening them (tests, headless runs).
class RecordingBrowser : public Browser {
 public:
  bool OpenURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace engine
