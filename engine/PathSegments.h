#pragma once
// The segments of a '/'-separated path, read one at a time, empty ones included ("a//b" is "a",
// "", "b"; "" is one empty segment). Object paths, template references and resource paths all
// read their segments so; each decides what an empty, "." or ".." segment means.
#include <cstddef>
#include <optional>
#include <string_view>

namespace engine {

class PathSegments {
 public:
  explicit PathSegments(std::string_view path) : path_(path) {}

  // The next segment; nothing once the last one has been read.
  std::optional<std::string_view> Next() {
    if (start_ > path_.size()) return std::nullopt;
    std::size_t end = path_.find('/', start_);
    if (end == std::string_view::npos) end = path_.size();
    const std::string_view segment = path_.substr(start_, end - start_);
    start_ = end + 1;
    return segment;
  }

 private:
  std::string_view path_;
  std::size_t start_ = 0;
};

}  // namespace engine
