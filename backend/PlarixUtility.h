#pragma once
// Helpers for values from the backend: token amounts in base units, picture download, dates.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <locale>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Image.h"
#include "engine/Routine.h"

namespace PlarixApi {

class PlarixUtility {
 public:
  // A decimal amount in whole tokens ("1.5": optional sign, digits, optional fraction after a
  // full stop, in any locale) as its integer count of 18-decimal base units, floored:
  // "1.5" -> "1500000000000000000". Exact for any number of digits. Nothing for a text that is
  // not such a number (exponents, separators, blanks, "", "1.2.3").
  static std::optional<std::string> CovertToVRTAmount(std::string_view amount);

  // Downloads the picture at `url` (no backend headers) and calls back with it, or with nullptr
  // when the download fails (logged) or the bytes are not a picture. Start it on a component.
  // The download stops at kMaxPictureBytes; the picture is decoded off the frame thread and
  // scaled down to fit kMaxPictureSide, the most a screen shows it at (a list cell's 160 points
  // on a screen of twice the layout's density, with room to spare).
  static constexpr std::size_t kMaxPictureBytes = 16 << 20;
  static constexpr int kMaxPictureSide = 512;
  static engine::Routine loadImage(std::string url, std::function<void(engine::Sprite)> callback);

  // The moment `millisecond` after 1970-01-01 00:00 UTC, in UTC (no local-time conversion).
  // "d" is the short date pattern of the user's locale; any other format is a pattern of
  // yyyy, yy, MM, M, dd, HH, mm, ss and literal characters.
  static std::string CovertMillisecondToDateStr(int64_t millisecond, std::string_view format);
  static std::string CovertMillisecondToDateStr(int64_t millisecond, std::string_view format,
                                                const std::locale& locale);

  // Now, in milliseconds since 1970-01-01 00:00 UTC.
  static int64_t MillisecondNow();
};

}  // namespace PlarixApi
