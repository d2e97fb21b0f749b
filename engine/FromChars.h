#pragma once
// std::from_chars for double, for standard libraries that have it for integers only (the
// browser build's libc++ 14). Same grammar and results: an optional '-', digits with an optional
// point, an exponent where the format allows one, "inf", "infinity", "nan" and "nan(...)" in any
// letter case; no leading blank, '+' or "0x". Out of range leaves the value as it was. The
// hexadecimal format is not read (invalid_argument): nothing of ours uses it.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace engine {

inline std::from_chars_result FromCharsDouble(const char* first, const char* last, double& value,
                                              std::chars_format fmt = std::chars_format::general) {
  const std::from_chars_result invalid{first, std::errc::invalid_argument};
  if (fmt == std::chars_format::hex) return invalid;
  const char* p = first;
  if (p != last && *p == '-') ++p;
  auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  auto word = [&](const char* at, const char* w) {
    for (; *w; ++w, ++at)
      if (at == last || lower(*at) != *w) return false;
    return true;
  };
  const char* end = nullptr;
  if (word(p, "inf")) {
    end = word(p, "infinity") ? p + 8 : p + 3;
  } else if (word(p, "nan")) {
    end = p + 3;
    if (end != last && *end == '(') {
      const char* q = end + 1;
      while (q != last && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
      if (q != last && *q == ')') end = q + 1;
    }
  } else {
    const char* q = p;
    int digits = 0;
    while (q != last && *q >= '0' && *q <= '9') ++q, ++digits;
    if (q != last && *q == '.') {
      ++q;
      while (q != last && *q >= '0' && *q <= '9') ++q, ++digits;
    }
    if (digits == 0) return invalid;
    const bool scientific =
        (static_cast<int>(fmt) & static_cast<int>(std::chars_format::scientific));
    const bool fixed = (static_cast<int>(fmt) & static_cast<int>(std::chars_format::fixed));
    if (scientific && q != last && (*q == 'e' || *q == 'E')) {
      const char* e = q + 1;
      if (e != last && (*e == '+' || *e == '-')) ++e;
      const char* d = e;
      while (d != last && *d >= '0' && *d <= '9') ++d;
      if (d != e)
        q = d;
      else if (!fixed)
        return invalid;  // scientific alone needs its exponent
    } else if (scientific && !fixed) {
      return invalid;
    }
    end = q;
  }
  const std::string text(first, end);
  errno = 0;
  char* stop = nullptr;
  const double v = std::strtod(text.c_str(), &stop);
  if (stop != text.c_str() + text.size()) return invalid;
  if (errno == ERANGE && (v > 1 || v < -1)) return {end, std::errc::result_out_of_range};
  value = v;
  return {end, std::errc()};
}

}  // namespace engine
