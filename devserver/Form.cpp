/*
 * Splits form text at '&' and at the first '=' before decoding, so an escaped %26 or %3D stays
 * inside its name or value. One bad escape rejects the whole text.
 */
#include "devserver/Form.h"

namespace devserver {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must lie inside the text: "%41" passes with i + 2 = 2 and size 3, "%4" does
      // not.
      if (i + 2 >= in.size()) return false;
      const int hi = HexValue(in[i + 1]);
      const int lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> ParseUrlEncoded(
    std::string_view body) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t pos = 0;
  // The last part moves pos to size + 1, which ends the loop. An empty body makes one empty part
  // and returns an empty list.
  while (pos <= body.size()) {
    std::size_t amp = body.find('&', pos);
    if (amp == std::string_view::npos) amp = body.size();
    const std::string_view part = body.substr(pos, amp - pos);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      std::pair<std::string, std::string> kv;
      // Without '=' eq is npos and the whole part is the name. "a=b=c" gives "a" and "b=c".
      if (!Decode(part.substr(0, eq), kv.first)) return std::nullopt;
      if (eq != std::string_view::npos && !Decode(part.substr(eq + 1), kv.second)) {
        return std::nullopt;
      }
      pairs.push_back(std::move(kv));
    }
    pos = amp + 1;
  }
  return pairs;
}

}  // namespace devserver
