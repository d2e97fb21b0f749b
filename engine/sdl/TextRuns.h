#pragma once
// Text runs drawn glyph by glyph, for the text cache.
//
// - Every character comes from the first font of the set that has a glyph for it: the game's
//   font, then a fallback with the forms it lacks (full-width punctuation, CJK), so no text ever
//   draws a missing-glyph box while a font on the machine has the character. Glyphs of the
//   fallback sit on the game font's baseline.
// - Where neighbouring glyphs' boxes meet, each pixel keeps the stronger coverage of the two: a
//   glyph's faint edge never overwrites the body of the one before it.
// - Every pixel carries the run's colour, transparent ones too, so a scaled copy blends towards
//   the colour and never towards black at the edges.
// Widths are the sums of the glyphs' advances with the first glyph's overhang to the left and the
// last one's to the right, as the drawn run is wide; no kerning, as the game's font is laid out
// without it.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine::sdl {

struct FontSet {
  TTF_Font* primary = nullptr;
  TTF_Font* fallback = nullptr;  // may be null
};

// Code points of UTF-8 text; a malformed byte reads as U+FFFD.
std::vector<uint32_t> DecodeUtf8(std::string_view text);

// The font of `fonts` that draws `codePoint`: the primary one when neither has it.
TTF_Font* FontFor(const FontSet& fonts, uint32_t codePoint);

// The width of the drawn run in pixels.
int RunWidth(const FontSet& fonts, std::string_view text);

// The run as a 32-bit ARGB surface the height of the primary font; null for empty text or when a
// glyph cannot be drawn. The caller frees it.
SDL_Surface* RenderRun(const FontSet& fonts, std::string_view text, SDL_Color color);

}  // namespace engine::sdl
