#pragma once
// Reading JSON that comes from outside (a node, a metadata host, the backend) with a bound on
// its nesting. nlohmann's parser itself keeps its own stack on the heap, but copying, comparing
// and writing a parsed value recurse once per level: a text of a few hundred KB nested 10^5 deep
// parses fine and then overflows the stack the first time the value is copied or dumped. So a
// text nested deeper than any answer we read (kMaxJsonDepth) is refused while it is parsed.
//
// Depends on nothing but nlohmann, so it can go wherever the readers that use it go.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace boundedjson {

// Containers (objects and arrays) inside each other; our deepest answer (a batch of blocks with
// their transactions' access lists) has 7.
inline constexpr int kMaxJsonDepth = 64;

// The value of `text`, or nothing when it is not JSON, holds a NUL byte (the parser would take it
// for the end of the text) or nests containers deeper than `maxDepth`.
template <class Json = nlohmann::json>
std::optional<Json> Parse(std::string_view text, int maxDepth = kMaxJsonDepth) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  bool tooDeep = false;
  // The callback's depth is the number of containers around the one that starts; a refused
  // container is read over without being built, and the whole text is refused afterwards.
  typename Json::parser_callback_t bound = [&tooDeep, maxDepth](int depth,
                                                                typename Json::parse_event_t event,
                                                                Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= maxDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  Json value = Json::parse(text, bound, /*allow_exceptions=*/false);
  if (tooDeep || value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace boundedjson
