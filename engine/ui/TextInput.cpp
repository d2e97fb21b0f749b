#include "engine/ui/TextInput.h"

#include <cstdint>
#include <vector>

namespace engine::ui {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr char32_t kZeroWidthJoiner = 0x200D;

// The code point at `at` and its length in bytes; kInvalid (length 1) for a malformed one.
char32_t Decode(std::string_view s, size_t at, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(at);
  length = 1;
  if (b < 0x80) return b;
  size_t n = 0;
  if (b >= 0xC2 && b <= 0xDF)
    n = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4;
  if (n == 0 || at + n > s.size()) return kInvalid;
  char32_t cp = b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return kInvalid;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are malformed.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return kInvalid;
  length = n;
  return cp;
}

bool Refused(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Code points that belong to the character before them.
bool Extends(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||      // combining marks
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||      // variation selectors
         (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||  // skin tones
         (c >= 0xE0020 && c <= 0xE007F) ||  // emoji tag sequences (subdivision flags)
         c == kZeroWidthJoiner;
}

bool RegionalIndicator(char32_t c) {
  return c >= 0x1F1E6 && c <= 0x1F1FF;
}

}  // namespace

std::string FilterTyped(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (size_t at = 0; at < typed.size();) {
    size_t length;
    char32_t c = Decode(typed, at, length);
    if (c != kInvalid && !Refused(c)) out.append(typed.substr(at, length));
    at += length;
  }
  return out;
}

size_t LastCharacterStart(std::string_view text) {
  struct Point {
    char32_t c;
    size_t at;
  };
  std::vector<Point> points;
  for (size_t at = 0; at < text.size();) {
    size_t length;
    points.push_back({Decode(text, at, length), at});
    at += length;
  }
  if (points.empty()) return 0;
  size_t i = points.size() - 1;
  if (RegionalIndicator(points[i].c)) {
    // Indicators pair up from the start of their run: an odd one at the end stands alone.
    size_t run = 0;
    for (size_t k = points.size(); k-- > 0 && RegionalIndicator(points[k].c);) ++run;
    return points[i - (run % 2 == 0 ? 1 : 0)].at;
  }
  // Back over extenders, and over whatever a zero-width joiner joins to them.
  while (i > 0 && (Extends(points[i].c) || points[i - 1].c == kZeroWidthJoiner)) --i;
  return points[i].at;
}

}  // namespace engine::ui
