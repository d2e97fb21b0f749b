#pragma once
// The engine's log: plain lines, info / warning / error. Everything goes through one sink, so tests
// can capture every line and assert that no secret was ever written.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

namespace Log {
void Info(std::string_view line);
void Warning(std::string_view line);
void Error(std::string_view line);
void Write(LogLevel level, std::string_view line);
}  // namespace Log

// While alive, every log line is recorded here (and still reaches the previous sink unless
// `quiet`). Captures nest.
class LogCapture {
 public:
  explicit LogCapture(bool quiet = true);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    LogLevel level;
    std::string text;
  };
  const std::vector<Line>& lines() const { return lines_; }
  // All lines joined with '\n', for substring checks.
  std::string Text() const;
  bool Contains(std::string_view fragment) const;

 private:
  friend void Log::Write(LogLevel, std::string_view);
  std::vector<Line> lines_;
  LogCapture* previous_ = nullptr;
  bool quiet_ = true;
};

}  // namespace engine
