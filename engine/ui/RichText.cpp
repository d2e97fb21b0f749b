/*
 * Parses text with colour tags into lines, each a list of runs of one colour. ParseRichText scans
 * forward once and keeps the open colours on a stack, whose top colours the text being added. Text
 * reaches the Builder through AppendLiteral, which handles line breaks, so a colour can carry on
 * across lines. Anything that is not a valid colour tag is kept as visible text, so malformed
 * markup never causes a failure.
 */
#include "engine/ui/RichText.h"

#include <cctype>

namespace engine::ui {
namespace {

// The colour is packed as 0xRRGGBB, without alpha; named colours come out opaque.
struct NamedColor {
  std::string_view name;
  unsigned rgb;
};

// The usual colour names of rich-text markup.
constexpr NamedColor kNamedColors[] = {
    {"aqua", 0x00ffff},    {"black", 0x000000},    {"blue", 0x0000ff},      {"brown", 0xa52a2a},
    {"cyan", 0x00ffff},    {"darkblue", 0x0000a0}, {"fuchsia", 0xff00ff},   {"green", 0x008000},
    {"grey", 0x808080},    {"gray", 0x808080},     {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},
    {"magenta", 0xff00ff}, {"maroon", 0x800000},   {"navy", 0x000080},      {"olive", 0x808000},
    {"orange", 0xffa500},  {"purple", 0x800080},   {"red", 0xff0000},       {"silver", 0xc0c0c0},
    {"teal", 0x008080},    {"white", 0xffffff},    {"yellow", 0xffff00},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Collects runs and lines; adjacent text of one colour becomes one run.
class Builder {
 public:
  // Merging hides how the parser cut the text: a stray '<' added on its own joins the run before
  // it. The characters are copied, so the result does not depend on the input staying alive.
  void Append(std::string_view s, Color c) {
    if (s.empty()) return;
    auto& runs = lines_.back().runs;
    if (!runs.empty() && runs.back().color == c)
      runs.back().text.append(s);
    else
      runs.push_back({std::string(s), c});
  }
  void Break() { lines_.emplace_back(); }
  // The lines are moved out, so this must be the last call on a Builder.
  std::vector<TextLine> Take() { return std::move(lines_); }

 private:
  // Starting with one line keeps back() valid and makes empty text give one empty line.
  std::vector<TextLine> lines_{1};
};

// Appends literal text, splitting it at line breaks.
void AppendLiteral(Builder& out, std::string_view s, Color c) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    // A '\r' right before the break is dropped, so "a\r\nb" gives "a" and "b". The i > start test
    // prevents reading before the current piece, as with a break at index 0.
    size_t end = (i > start && s[i - 1] == '\r') ? i - 1 : i;
    out.Append(s.substr(start, end - start), c);
    out.Break();
    start = i + 1;
  }
  // For text ending in a break nothing is left to add, but the empty last line remains: "a\n"
  // gives two lines.
  out.Append(s.substr(start), c);
}

}  // namespace

std::optional<Color> ParseColorValue(std::string_view v) {
  // Only a matching pair of quotes is removed, and the size test stops a lone quote from counting
  // as both ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  if (!v.empty() && v[0] == '#') {
    std::string_view hex = v.substr(1);
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    // Alpha starts at 1 and is replaced only by the eight-digit form. "#ff8000" gives 255, 128 and
    // 0, so 1, about 0.5 and 0.
    float ch[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < hex.size(); i += 2) {
      int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      ch[i / 2] = static_cast<float>(hi * 16 + lo) / 255.f;
    }
    return Color{ch[0], ch[1], ch[2], ch[3]};
  }
  for (const auto& named : kNamedColors) {
    if (!EqualsIgnoreCase(v, named.name)) continue;
    return Color{static_cast<float>((named.rgb >> 16) & 0xff) / 255.f,
                 static_cast<float>((named.rgb >> 8) & 0xff) / 255.f,
                 static_cast<float>(named.rgb & 0xff) / 255.f, 1.f};
  }
  return std::nullopt;
}

std::vector<TextLine> ParseRichText(std::string_view text, Color base, bool richText) {
  Builder out;
  if (!richText) {
    AppendLiteral(out, text, base);
    return out.Take();
  }
  // The base colour stays at the bottom and is never popped, so back() is always valid. Tags left
  // open simply last to the end of the text.
  std::vector<Color> stack{base};
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) {
      AppendLiteral(out, text.substr(pos), stack.back());
      break;
    }
    AppendLiteral(out, text.substr(pos, lt - pos), stack.back());
    // A tag never spans a line break or contains another '<'. Looking only as far as the first
    // of those keeps the whole parse linear however many '<' the text holds.
    size_t gt = text.find_first_of("<>\n", lt + 1);
    bool isTag = gt != std::string_view::npos && text[gt] == '>';
    if (isTag) {
      std::string_view body = text.substr(lt + 1, gt - lt - 1);
      if (EqualsIgnoreCase(body, "/color")) {
        // A closing tag with nothing open falls through and is shown as text.
        if (stack.size() > 1) {
          stack.pop_back();
          pos = gt + 1;
          continue;
        }
      } else if (StartsWithIgnoreCase(body, "color=")) {
        // A value that cannot be parsed pushes nothing, so the tag stays visible.
        if (auto c = ParseColorValue(body.substr(6))) {
          // Alpha is scaled by the base, not by the enclosing tag, so fading the whole text fades
          // coloured parts too: 0.5 in the tag and 0.5 in the base give 0.25.
          c->a *= base.a;
          stack.push_back(*c);
          pos = gt + 1;
          continue;
        }
      }
    }
    // Not markup: the '<' is a plain character.
    AppendLiteral(out, text.substr(lt, 1), stack.back());
    // Moving on by one character guarantees progress and lets a real tag after the stray '<' still
    // be found, as in "a < <color=red>b".
    pos = lt + 1;
  }
  return out.Take();
}

// Markup is gone from the result, and a "\r\n" in the source comes back as "\n".
std::string PlainText(const std::vector<TextLine>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    for (const auto& run : lines[i].runs) s += run.text;
  }
  return s;
}

}  // namespace engine::ui
