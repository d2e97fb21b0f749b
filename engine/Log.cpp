/*
 * Passes each log line through a stack of live captures, newest first, and on to stderr unless a
 * quiet capture stops it. The stack is linked through previous_ with g_capture as its top, so
 * captures must be destroyed in the reverse order of their creation.
 */
#include "engine/Log.h"

#include <cstdio>

namespace engine {

namespace {
LogCapture* g_capture = nullptr;

const char* Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "[info] ";
    case LogLevel::Warning:
      return "[warn] ";
    case LogLevel::Error:
      return "[error] ";
  }
  return "";
}
}  // namespace

void Log::Info(std::string_view line) {
  Write(LogLevel::Info, line);
}
void Log::Warning(std::string_view line) {
  Write(LogLevel::Warning, line);
}
void Log::Error(std::string_view line) {
  Write(LogLevel::Error, line);
}

void Log::Write(LogLevel level, std::string_view line) {
  for (LogCapture* c = g_capture; c; c = c->previous_) {
    c->lines_.push_back({level, std::string(line)});
    if (c->quiet_) return;
  }
  // A string_view need not end in a null character, so its length is passed as the precision.
  std::fprintf(stderr, "%s%.*s\n", Prefix(level), int(line.size()), line.data());
}

LogCapture::LogCapture(bool quiet) : previous_(g_capture), quiet_(quiet) {
  g_capture = this;
}
LogCapture::~LogCapture() {
  g_capture = previous_;
}

std::string LogCapture::Text() const {
  std::string all;
  for (const auto& l : lines_) {
    all += l.text;
    all += '\n';
  }
  return all;
}

bool LogCapture::Contains(std::string_view fragment) const {
  for (const auto& l : lines_)
    if (l.text.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace engine
