// The double reader for standard libraries without one must read exactly what std::from_chars
// reads: here the desktop's library is the oracle, row by row and format by format.
#include "engine/FromChars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Runs each input under three formats through both std::from_chars and engine::FromCharsDouble,
// then compares error code, stop position and value. The format changes the outcome for the same
// text: "1e3" reads as 1000 in general, but fixed stops after the "1" at offset 1, and scientific
// rejects "12" for lack of an exponent.
TEST(FromCharsDouble, ReadsWhatTheStandardReaderReads) {
  const char* inputs[] = {"0",        "-0",       "12",     "12.5",
                          "-12.5",    ".5",       "5.",     ".",
                          "-",        "",         "+1",     " 1",
                          "1e3",      "1E-3",     "1e",     "1e+",
                          "2.5e+2x",  "1e400",    "-1e400", "inf",
                          "-INF",     "infinity", "infin",  "nan",
                          "NaN(abc)", "nan(ab",   "0x1p3",  "1.2.3",
                          "007",      "3%",       "1e-5",   "12345678901234567890.125"};
  const std::chars_format formats[] = {std::chars_format::general, std::chars_format::fixed,
                                       std::chars_format::scientific};
  int read = 0;
  for (const char* text : inputs) {
    const char* end = text + std::strlen(text);
    for (auto fmt : formats) {
      // Both start at -7, which no input spells, so a failed read that still wrote a value shows
      // up below.
      double want = -7, got = -7;
      const auto w = std::from_chars(text, end, want, fmt);
      const auto g = engine::FromCharsDouble(text, end, got, fmt);
      const std::string row = std::string("'") + text + "' format " + std::to_string(int(fmt));
      EXPECT_EQ(g.ec, w.ec) << row;
      EXPECT_EQ(g.ptr - text, w.ptr - text) << row;
      if (w.ec == std::errc() && g.ec == std::errc()) {
        ++read;
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(want))
          EXPECT_TRUE(std::isnan(got)) << row;
        else
          EXPECT_EQ(got, want) << row;
      } else {
        EXPECT_EQ(got, -7) << row << ": a failed read leaves the value";
      }
    }
  }
  // Without this floor, a table where both readers reject everything would pass.
  EXPECT_GT(read, 30) << "the table must also hold numbers that read";
}

}  // namespace
