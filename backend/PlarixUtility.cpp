/*
 * Converts backend values for display or calculation and fetches pictures. The amount and date
 * conversions work on their arguments alone, apart from the user's locale for the short date.
 * Amounts are handled as digit strings and big integers, so no floating-point rounding enters. The
 * picture routine suspends twice, once for the download and once for the decoding job, and ends in
 * a single callback on success and failure alike.
 */
#include "backend/PlarixUtility.h"

#include <algorithm>
#include <boost/multiprecision/cpp_int.hpp>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <memory>
#include <sstream>
#include <utility>

#include "engine/Http.h"
#include "engine/Jobs.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Services.h"

namespace PlarixApi {

namespace {

// Digits kept after the decimal point; one whole token is a 1 followed by this many zeros.
constexpr size_t kDecimals = 18;

// Compares characters directly, so neither the locale nor a negative char value matters.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::locale UserLocale() {
  try {
    return std::locale("");
  } catch (const std::exception&) {
    return std::locale::classic();  // an unknown locale in the environment
  }
}

std::tm UtcParts(int64_t millisecond) {
  // Floor division, so moments before 1970 land on the right second.
  int64_t seconds = millisecond / 1000;
  // For -1 ms the division gives 0 with remainder -1, so the second becomes -1: 23:59:59 on
  // 1969-12-31.
  if (millisecond % 1000 < 0) --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  return parts;
}

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::optional<std::string> PlarixUtility::CovertToVRTAmount(std::string_view amount) {
  size_t at = 0;
  bool negative = false;
  if (at < amount.size() && (amount[at] == '+' || amount[at] == '-')) {
    negative = amount[at] == '-';
    ++at;
  }
  std::string whole;
  while (at < amount.size() && IsDigit(amount[at])) whole.push_back(amount[at++]);
  std::string fraction;
  if (at < amount.size() && amount[at] == '.') {
    ++at;
    while (at < amount.size() && IsDigit(amount[at])) fraction.push_back(amount[at++]);
  }
  // Both digit loops stop at the first character they don't accept, so leftovers mean a malformed
  // number: "1.2.3" stops at its second point. "5." and ".5" pass, while "." and "-" have no
  // digits and give nothing.
  if (at != amount.size() || (whole.empty() && fraction.empty())) return std::nullopt;

  bool droppedNonZero = false;
  if (fraction.size() > kDecimals) {
    for (size_t i = kDecimals; i < fraction.size(); ++i) droppedNonZero |= fraction[i] != '0';
    fraction.resize(kDecimals);
  }
  // Padding to 18 digits lets whole and fraction simply be joined: "1.5" becomes "1" followed by
  // "5" and seventeen zeros, which is the count of base units.
  fraction.append(kDecimals - fraction.size(), '0');
  std::string digits = whole + fraction;
  // A leading 0 would make the text octal to cpp_int.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  // A zero amount is stripped to nothing by the line above, so one digit is put back for cpp_int
  // to parse.
  if (digits.empty()) digits = "0";
  boost::multiprecision::cpp_int units(digits);
  if (negative) {
    units = -units;
    // Dropping digits rounds toward zero, which for a negative amount is upward. A minus sign with
    // a 1 in the 19th decimal place leaves 0 units, and this step makes it -1; the same positive
    // amount stays 0.
    if (droppedNonZero) units -= 1;  // floor, not truncation
  }
  return units.str();
}

engine::Routine PlarixUtility::loadImage(std::string url,
                                         std::function<void(engine::Sprite)> callback) {
  engine::HttpClient* http =
      engine::World::HasCurrent() ? engine::World::Current().services().http.get() : nullptr;
  if (!http) {
    engine::Log::Error(url + "\nno HTTP client is available");
    if (callback) callback(nullptr);
    co_return;
  }
  engine::HttpRequest request;
  request.url = url;
  request.maxBodyBytes = kMaxPictureBytes;
  auto exchange = http->Send(std::move(request));
  co_await exchange;
  const engine::HttpResponse& response = exchange->response();
  engine::Sprite sprite;
  if (response.transportOk && response.status < 400) {
    // Decoding a large picture takes longer than a frame: a job, reading the finished exchange.
    auto picture = std::make_shared<std::optional<engine::Picture>>();
    auto why = std::make_shared<std::string>();
    // The job holds its own shares of the exchange and both results, so they stay alive for it
    // even if the routine is stopped while it runs. The routine reads picture and why after the
    // co_await, once the job has finished writing.
    auto decode = engine::StartJob([exchange, picture, why] {
      *picture = engine::DecodeImageToFit(exchange->response().body, kMaxPictureSide, *why);
    });
    co_await decode;
    if (*picture) {
      sprite = std::make_shared<const engine::Picture>(std::move(**picture));
    } else {
      engine::Log::Warning(url + "\nthe download is not a picture" +
                           (why->empty() ? std::string() : ": " + *why));
    }
  } else {
    engine::Log::Error(url + "\n" + (response.error.empty() ? "no answer" : response.error));
  }
  exchange.reset();
  if (callback) callback(std::move(sprite));
}

std::string PlarixUtility::CovertMillisecondToDateStr(int64_t millisecond,
                                                      std::string_view format) {
  return CovertMillisecondToDateStr(millisecond, format, UserLocale());
}

std::string PlarixUtility::CovertMillisecondToDateStr(int64_t millisecond, std::string_view format,
                                                      const std::locale& locale) {
  const std::tm parts = UtcParts(millisecond);
  // Just the exact text "d" means the short date; within a longer pattern such as "d/M" it is the
  // day without a leading zero.
  if (format == "d") {
    std::ostringstream out;
    out.imbue(locale);
    out << std::put_time(&parts, "%x");
    return out.str();
  }
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    // Takes a whole run of one character at a time, and its length picks the form. "yyyy-MM-dd"
    // splits into runs of 4, 1, 2, 1 and 2, and moment 0 gives "1970-01-01".
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    switch (c) {
      case 'y':
        // tm counts years from 1900 and months from 0, hence the offsets here and below. Runs
        // shorter than four give the last two digits: 2024 becomes "24".
        out += run >= 4 ? std::to_string(parts.tm_year + 1900)
                        : TwoDigits((parts.tm_year + 1900) % 100);
        break;
      case 'M':
        out += run >= 2 ? TwoDigits(parts.tm_mon + 1) : std::to_string(parts.tm_mon + 1);
        break;
      case 'd':
        out += run >= 2 ? TwoDigits(parts.tm_mday) : std::to_string(parts.tm_mday);
        break;
      case 'H':
        out += run >= 2 ? TwoDigits(parts.tm_hour) : std::to_string(parts.tm_hour);
        break;
      case 'm':
        out += run >= 2 ? TwoDigits(parts.tm_min) : std::to_string(parts.tm_min);
        break;
      case 's':
        out += run >= 2 ? TwoDigits(parts.tm_sec) : std::to_string(parts.tm_sec);
        break;
      default:
        // Other characters are copied as they are, quotes and backslashes included, so a pattern
        // has no way to escape its letters.
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

int64_t PlarixUtility::MillisecondNow() {
  using namespace std::chrono;
  // Wall-clock time, which can jump when the system clock is set, so it suits dates rather than
  // measuring durations.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace PlarixApi
