// Token amounts in base units, date texts in UTC, picture download.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <locale>
#include <optional>
#include <string>

#include "ClientFixture.h"
#include "backend/PlarixUtility.h"
#include "engine/Log.h"
#include "tests/support/Png.h"

namespace {

using PlarixApi::PlarixUtility;

// The result is the amount times 10^18, rounded down to a whole number: "1.0000000000000000019"
// gives 1000000000000000001.9 and loses the .9, while "-0.0000000000000000001" gives -0.1 and
// becomes -1. A 64-bit integer could not hold these results either, since it overflows above about
// 18 whole tokens.
TEST(VrtAmount, ExactBaseUnits) {
  const struct {
    const char* amount;
    const char* units;
  } cases[] = {
      {"1.5", "1500000000000000000"},
      {"2", "2000000000000000000"},
      {"0.1", "100000000000000000"},
      {"0.0000000000000000001", "0"},  // below 10^-18 is dropped
      {"0.000000000000000001", "1"},
      {"1.0000000000000000019", "1000000000000000001"},
      {"+3.", "3000000000000000000"},
      {".25", "250000000000000000"},
      {"0", "0"},
      {"-0", "0"},
      {"-1.5", "-1500000000000000000"},
      {"-0.0000000000000000001", "-1"},  // floored, not truncated
      // More digits than any floating type keeps.
      {"123456789012345678901234567890.123456789012345678",
       "123456789012345678901234567890123456789012345678"},
      {"0.3", "300000000000000000"},  // 0.3 has no exact binary form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlarixUtility::CovertToVRTAmount(c.amount), c.units) << c.amount;
  }
}

// Bad text must stay distinct from a real zero, so it gives an empty optional and not "0". A digit
// is needed on at least one side of the point: ".25" and "+3." pass above, "." does not. Spaces
// are not trimmed.
TEST(VrtAmount, TextThatIsNotADecimalGivesNothing) {
  for (const char* bad : {"", ".", "+", "-", "abc", "1,5", "1e5", " 1", "1 ", "1.2.3", "0x10",
                          "1.5%", "--1", "NaN"}) {
    EXPECT_EQ(PlarixUtility::CovertToVRTAmount(bad), std::nullopt) << bad;
  }
}

TEST(DateText, PatternsInUtc) {
  const std::locale c = std::locale::classic();
  const int64_t ms = 1700000000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(PlarixUtility::CovertMillisecondToDateStr(ms, "yyyy-MM-dd HH:mm:ss", c),
            "2023-11-14 22:13:20");
  // A lone "d" is the short date of the locale, not the day number it means inside a longer
  // pattern such as "M/d/yy".
  EXPECT_EQ(PlarixUtility::CovertMillisecondToDateStr(ms, "d", c), "11/14/23");
  EXPECT_EQ(PlarixUtility::CovertMillisecondToDateStr(0, "d", c), "01/01/70");
  // One millisecond before the epoch belongs to second -1. Division that truncates toward zero
  // would give second 0 and show 1970.
  EXPECT_EQ(PlarixUtility::CovertMillisecondToDateStr(-1, "yyyy-MM-dd HH:mm:ss", c),
            "1969-12-31 23:59:59");
  EXPECT_EQ(PlarixUtility::CovertMillisecondToDateStr(ms + 999, "M/d/yy H:m:s", c),
            "11/14/23 22:13:20");
}

TEST(DateText, NoLocalTimeConversion) {
  const char* previous = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer getenv returned. After that, previous
  // only tells whether TZ was set.
  const std::string saved = previous ? previous : "";
  setenv("TZ", "JST-9", 1);  // nine hours ahead: local time is already the 15th
  tzset();
  const auto text =
      PlarixUtility::CovertMillisecondToDateStr(1700000000000, "d", std::locale::classic());
  // TZ belongs to the whole process, so it is put back before the check. An unset TZ is not the
  // same as an empty one, hence the two branches.
  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(text, "11/14/23");
}

TEST(DateText, NowIsUtcMilliseconds) {
  // time() drops the fraction of the second, so before cannot lie after now. The one-minute margin
  // still catches a result in seconds or one shifted by a zone offset.
  const int64_t before = static_cast<int64_t>(std::time(nullptr)) * 1000;
  const int64_t now = PlarixUtility::MillisecondNow();
  EXPECT_GE(now, before);
  EXPECT_LT(now, before + 60000);
}

// A 3x2 red RGBA PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00"
    "\x02\x08\x06\x00\x00\x00\x9d\x74\x66\x1a\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\xc0\xf0\x1f\x86\x19\x90\x39\x00\x9b\x7e\x0b\xf5\x72\xb0\xb9\x3c\x00\x00\x00\x00\x49\x45\x4e"
    "\x44\xae\x42\x60\x82",
    74);

class LoadImage : public backendtest::ClientFixture {
 protected:
  // Runs loadImage on a component; returns whether the callback came and what it got.
  std::pair<int, engine::Sprite> Load(const std::string& url) {
    // The sprite starts out null and a failed load delivers null too, so only the count tells a
    // failure from a callback that never came.
    int calls = 0;
    engine::Sprite sprite;
    plarix().StartRoutine(PlarixUtility::loadImage(url, [&](engine::Sprite s) {
      ++calls;
      sprite = std::move(s);
    }));
    // The lambda holds references to these locals, so the frames are stepped here, before they go
    // out of scope.
    StepUntil([&] { return calls > 0; });
    return {calls, sprite};
  }
};

TEST_F(LoadImage, DecodesTheDownload) {
  server_.RespondWith(200, kPng, "image/png");
  const auto [calls, sprite] = Load(server_.BaseUrl() + "/nft/1.png");
  EXPECT_EQ(calls, 1);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->width, 3);
  EXPECT_EQ(sprite->height, 2);
  // Four bytes per pixel, so 3 x 2 pixels take 24 bytes.
  ASSERT_EQ(sprite->rgba.size(), 3u * 2u * 4u);
  EXPECT_EQ(sprite->rgba[0], 255);
  EXPECT_EQ(sprite->rgba[1], 0);
  const auto seen = server_.LastRequest();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->method, "GET");
  EXPECT_FALSE(seen->Header("Authorization").has_value());  // not a backend call
}

TEST_F(LoadImage, APictureLargerThanAScreenShowsIsKeptAtTheSizeItIsShownAt) {
  // Pixels are packed as red, green, blue, alpha from the highest byte down, so both colours are
  // opaque.
  const std::string png = testsupport::RgbaPng(1024, 2048, [](int, int y) -> uint32_t {
    return y < 1024 ? 0xff0000ffu : 0x0000ffffu;  // red above blue
  });
  server_.RespondWith(200, png, "image/png");
  const auto [calls, sprite] = Load(server_.BaseUrl() + "/nft/3.png");
  EXPECT_EQ(calls, 1);
  ASSERT_NE(sprite, nullptr);
  // The longer side is brought to the limit and the other follows in proportion: 1024 to 2048 is
  // one to two, so the width is half the limit.
  EXPECT_EQ(sprite->width, PlarixUtility::kMaxPictureSide / 2);
  EXPECT_EQ(sprite->height, PlarixUtility::kMaxPictureSide);
  EXPECT_EQ(sprite->rgba[0], 255);                        // red at the top
  // The last pixel fills the final four bytes, which puts its blue byte second from the end. A
  // picture decoded upside down would fail both colour checks.
  EXPECT_EQ(sprite->rgba[sprite->rgba.size() - 2], 255);  // blue at the bottom
}

TEST_F(LoadImage, FailuresGiveNothing) {
  struct Case {
    const char* label;
    int status;
    std::string body;
    bool errorLogged;
  };
  // The 404 carries a valid picture, so its null sprite can only come from the status. The
  // truncated body is the first 40 of the 74 bytes.
  const Case cases[] = {
      {"not a picture", 200, "<html>nope</html>", false},
      {"truncated picture", 200, kPng.substr(0, 40), false},
      {"404", 404, kPng, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.RespondWith(c.status, c.body, "image/png");
    // A new capture for each case, so that an error line from one cannot satisfy another.
    engine::LogCapture log;
    const std::string url = server_.BaseUrl() + "/nft/2.png";
    const auto [calls, sprite] = Load(url);
    // A failure still calls back, exactly once, so a caller waiting for the picture is not left
    // hanging.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sprite, nullptr);
    if (c.errorLogged) {
      bool found = false;
      for (const auto& line : log.lines()) {
        found |= line.level == engine::LogLevel::Error && line.text.starts_with(url + "\n");
      }
      EXPECT_TRUE(found) << log.Text();
    }
  }
}

}  // namespace
