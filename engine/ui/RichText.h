#pragma once
// Rich-text colour markup for UI texts, turned into styled runs the renderer draws line by line.
//
//   "EXTRACT: <color=#ffffff>0xab</color>\nFEE: <color=red>1</color>"
//
// Markup understood: <color=#RRGGBB>, <color=#RRGGBBAA>, <color=NAME> (a named colour such as
// red, green, white; also quoted: <color="red">) and the closing </color>. Tags nest: a closing
// tag returns to the colour that was current before the matching opening tag. A tag left open
// colours the text to its end. Anything that is not valid markup (an unknown tag, a malformed
// colour, a closing tag with nothing open) is kept as literal text, so nothing the player should
// see is swallowed. '\n' (and "\r\n") break lines; a colour carries over a line break.
//
// A run's colour is the tag's colour with its alpha multiplied by the base colour's alpha, so a
// text faded through its own colour fades its coloured runs too.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace engine::ui {

struct TextRun {
  std::string text;  // never empty, never contains a line break
  Color color;
  bool operator==(const TextRun&) const = default;
};

struct TextLine {
  std::vector<TextRun> runs;  // empty for an empty line
  bool operator==(const TextLine&) const = default;
};

// Splits `text` into lines of runs. With richText false the markup is literal text.
std::vector<TextLine> ParseRichText(std::string_view text, Color base, bool richText = true);

// The colour a tag value names: "#RRGGBB", "#RRGGBBAA" (hex digits in either case) or a colour
// name (case-insensitive). Nothing for anything else.
std::optional<Color> ParseColorValue(std::string_view value);

// The text without markup (what the player reads), lines joined by '\n'.
std::string PlainText(const std::vector<TextLine>& lines);

}  // namespace engine::ui
