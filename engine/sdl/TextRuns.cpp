/*
 * Lays out and draws one run of text, glyph by glyph. The bytes are decoded to code points, each
 * code point gets a font, and one placement pass turns them into left edges and an extent.
 * Measuring and drawing share that pass, so a measured width matches the drawn surface. Nothing is
 * kept between calls.
 */
#include "engine/sdl/TextRuns.h"

#include <algorithm>

namespace engine::sdl {

std::vector<uint32_t> DecodeUtf8(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80         ? 0
                      : (b >> 5) == 6  ? 1
                      : (b >> 4) == 14 ? 2
                      : (b >> 3) == 30 ? 3
                                       : -1;
    // The lead byte gives its low bits and each continuation byte adds six: E2 82 AC goes 0x2,
    // 0x82, 0x20AC.
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + size_t(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + size_t(k)]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only the bad lead byte is consumed, so what follows is decoded afresh: C3 41 gives U+FFFD,
    // then 'A'.
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

// The primary font must not be null here; both callers of Place check it first.
TTF_Font* FontFor(const FontSet& fonts, uint32_t codePoint) {
  if (fonts.fallback && !TTF_GlyphIsProvided32(fonts.primary, codePoint) &&
      TTF_GlyphIsProvided32(fonts.fallback, codePoint))
    return fonts.fallback;
  return fonts.primary;
}

namespace {

struct Placed {
  TTF_Font* font;
  uint32_t cp;
  int left;  // the glyph surface's left edge from the run's pen origin
};

// Each glyph's place, and the run's extent: [minLeft, maxRight).
std::vector<Placed> Place(const FontSet& fonts, std::string_view text, int& minLeft,
                          int& maxRight) {
  std::vector<Placed> placed;
  minLeft = 0;
  maxRight = 0;
  int pen = 0;
  for (uint32_t cp : DecodeUtf8(text)) {
    TTF_Font* font = FontFor(fonts, cp);
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    // A glyph without metrics is dropped and leaves the pen where it was.
    if (TTF_GlyphMetrics32(font, cp, &minx, &maxx, &miny, &maxy, &advance) != 0) continue;
    // A glyph's surface reaches from its left overhang to the farther of its advance and its ink.
    const int left = pen + std::min(0, minx);
    // The extent starts at the pen origin and only grows. A lone glyph with minx -2, maxx 9 and
    // advance 8 spans -2 to 9, 11 pixels wide.
    minLeft = std::min(minLeft, left);
    maxRight = std::max(maxRight, pen + std::max(advance, maxx));
    placed.push_back({font, cp, left});
    pen += advance;
  }
  return placed;
}

}  // namespace

int RunWidth(const FontSet& fonts, std::string_view text) {
  if (!fonts.primary) return 0;
  int minLeft = 0, maxRight = 0;
  Place(fonts, text, minLeft, maxRight);
  return maxRight - minLeft;
}

SDL_Surface* RenderRun(const FontSet& fonts, std::string_view text, SDL_Color color) {
  if (!fonts.primary || text.empty()) return nullptr;
  int minLeft = 0, maxRight = 0;
  const auto placed = Place(fonts, text, minLeft, maxRight);
  const int width = maxRight - minLeft, height = TTF_FontHeight(fonts.primary);
  if (width <= 0 || height <= 0) return nullptr;
  SDL_Surface* run = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!run) return nullptr;
  const uint32_t rgb = (uint32_t(color.r) << 16) | (uint32_t(color.g) << 8) | color.b;
  auto* pixels = static_cast<uint32_t*>(run->pixels);
  // Pitch is in bytes and may include row padding, so rows are stepped by it and not by width.
  const int stride = run->pitch / 4;
  for (int y = 0; y < height; ++y) std::fill_n(pixels + y * stride, width, rgb);
  const int ascent = TTF_FontAscent(fonts.primary);
  for (const Placed& g : placed) {
    SDL_Surface* drawn = TTF_RenderGlyph32_Blended(g.font, g.cp, {255, 255, 255, 255});
    SDL_Surface* glyph =
        drawn ? SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(drawn);
    if (!glyph) continue;
    // Subtracting minLeft moves the leftmost overhang to column 0.
    const int x0 = g.left - minLeft;
    const int y0 = ascent - TTF_FontAscent(g.font);  // on the primary font's baseline
    const auto* src = static_cast<const uint32_t*>(glyph->pixels);
    const int srcStride = glyph->pitch / 4;
    // Rows outside the run are cropped: ascents of 20 (primary) and 24 (fallback) give y0 -4, so
    // copying starts at glyph row 4.
    for (int y = std::max(0, -y0); y < glyph->h && y + y0 < height; ++y) {
      for (int x = std::max(0, -x0); x < glyph->w && x + x0 < width; ++x) {
        const uint32_t a = src[y * srcStride + x] >> 24;
        uint32_t& dst = pixels[(y + y0) * stride + x + x0];
        if (a > (dst >> 24)) dst = (a << 24) | rgb;
      }
    }
    SDL_FreeSurface(glyph);
  }
  return run;
}

}  // namespace engine::sdl
