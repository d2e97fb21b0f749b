/*
 * Checks the parser that turns marked-up text into lines of coloured runs. ParseRichText takes the
 * text and a base colour and returns one entry per line; ParseColorValue reads the value inside a
 * colour tag. Markup that does not parse must come back as visible text, so several cases compare
 * the plain text instead of the runs.
 */
#include <gtest/gtest.h>

#include "engine/ui/RichText.h"

namespace engine::ui {
namespace {

// Grey matches none of the tag colours, so a run that wrongly fell back to the base shows up.
constexpr Color kBase{0.5f, 0.5f, 0.5f, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kGreen{0, 1, 0, 1};

TEST(RichText, ColourTagsSplitRunsAndNestingRestoresTheOuterColour) {
  auto lines = ParseRichText("a<color=red>b<color=#00FF00>c</color>d</color>e", kBase);
  ASSERT_EQ(lines.size(), 1u);
  // Closing a tag returns to the enclosing colour, so "d" is red again and only "e" has the base.
  std::vector<TextRun> want{{"a", kBase}, {"b", kRed}, {"c", kGreen}, {"d", kRed}, {"e", kBase}};
  EXPECT_EQ(lines[0].runs, want);
}

TEST(RichText, LineBreaksSplitLinesAndColourCarriesOver) {
  // The shape of the withdrawal summary: coloured values and line breaks.
  auto lines = ParseRichText("A: <color=#ffffff>1\n2</color>\r\n\nB", kBase);
  // Both \n and \r\n end a line and the \r is dropped; the blank line still counts, as a line
  // without runs.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].runs, (std::vector<TextRun>{{"A: ", kBase}, {"1", kWhite}}));
  // The closing tag just before the break leaves no empty run behind.
  EXPECT_EQ(lines[1].runs, (std::vector<TextRun>{{"2", kWhite}}));
  EXPECT_TRUE(lines[2].runs.empty());
  EXPECT_EQ(lines[3].runs, (std::vector<TextRun>{{"B", kBase}}));
}

TEST(RichText, UnclosedTagColoursToTheEnd) {
  auto lines = ParseRichText("x<color=red>y\nz", kBase);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].runs, (std::vector<TextRun>{{"x", kBase}, {"y", kRed}}));
  EXPECT_EQ(lines[1].runs, (std::vector<TextRun>{{"z", kRed}}));
}

TEST(RichText, InvalidMarkupStaysLiteral) {
  struct Case {
    const char* in;
    const char* plain;
  };
  const Case cases[] = {
      {"a</color>b", "a</color>b"},            // nothing open
      {"<color=#12345>x", "<color=#12345>x"},  // five digits
      {"<color=#GG0000>x", "<color=#GG0000>x"},
      {"<color=nosuch>x", "<color=nosuch>x"},
      {"<b>bold</b>", "<b>bold</b>"},
      {"1 < 2 > 0", "1 < 2 > 0"},
      {"<color=red", "<color=red"},          // never closed by '>'
      {"<color=red\n>x", "<color=red\n>x"},  // a tag never spans lines
      {"<<color=red>x", "<x"},
  };
  for (const auto& c : cases) {
    auto lines = ParseRichText(c.in, kBase);
    // In the last case the first '<' is literal and the scan still finds the tag right after it,
    // leaving "<x".
    EXPECT_EQ(PlainText(lines), c.plain) << c.in;
  }
  // A literal '<' keeps the colour it stands in.
  auto lines = ParseRichText("<color=red>a<b</color>", kBase);
  // The literal '<' does not split the run either.
  EXPECT_EQ(lines[0].runs, (std::vector<TextRun>{{"a<b", kRed}}));
}

TEST(RichText, ColourValues) {
  struct Case {
    const char* value;
    std::optional<Color> want;
  };
  // Six digits imply full alpha and eight carry their own; names ignore case and may be quoted;
  // three digits are refused.
  const Case cases[] = {
      {"#FF8000", Color{1, 128 / 255.f, 0, 1}},
      {"#ff800080", Color{1, 128 / 255.f, 0, 128 / 255.f}},
      {"RED", kRed},
      {"\"white\"", kWhite},
      {"lime", kGreen},
      {"#FFF", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseColorValue(c.value), c.want) << c.value;
}

TEST(RichText, TagAlphaIsScaledByTheBaseAlpha) {
  auto lines = ParseRichText("<color=#FF000080>x</color>y", Color{1, 1, 1, 0.5f});
  ASSERT_EQ(lines[0].runs.size(), 2u);
  // The alphas multiply, 0x80 / 255 * 0.5, or about 0.25.
  EXPECT_FLOAT_EQ(lines[0].runs[0].color.a, 128 / 255.f * 0.5f);
  EXPECT_FLOAT_EQ(lines[0].runs[1].color.a, 0.5f);
}

TEST(RichText, WithoutRichTextMarkupIsText) {
  auto lines = ParseRichText("<color=red>x</color>\ny", kBase, false);
  // Line breaks still split with markup turned off.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].runs, (std::vector<TextRun>{{"<color=red>x</color>", kBase}}));
}

}  // namespace
}  // namespace engine::ui
