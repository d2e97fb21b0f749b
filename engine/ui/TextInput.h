#pragma once
// What an input field takes from typed text, and what one Backspace removes.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::ui {

// The typed text without what must not enter a one-line field: C0 and C1 control characters
// (line breaks and tabs included), DEL, the bidirectional embeddings, overrides, isolates and
// marks (which could make a name or an address read differently from what it holds), and
// malformed UTF-8.
std::string FilterTyped(std::string_view typed);

// Byte offset where the last user-perceived character of `text` starts: a base character with
// its combining marks, variation selectors and emoji modifiers, an emoji sequence joined by
// zero-width joiners, or a pair of regional indicators (a flag). Backspace cuts there.
size_t LastCharacterStart(std::string_view text);

}  // namespace engine::ui
