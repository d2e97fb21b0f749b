/*
 * Turns an RGBA picture into figures a test can compare: the share of an area that matches, the
 * count and centre of matching pixels, or the number of colours. Fraction and Where read each
 * pixel through At and pass it to a predicate such as IsShirt, while DistinctColours walks the
 * bytes itself.
 */
#pragma once
// Pixel checks on captured pictures.
#include <algorithm>
#include <cstdint>
#include <set>

#include "engine/Image.h"

namespace sdltest {

struct Px {
  int r, g, b, a;
};

// Does no bounds check. At width 10, pixel (2, 1) starts at byte (10 + 2) * 4 = 48.
inline Px At(const engine::Picture& p, int x, int y) {
  const uint8_t* c = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
  return {c[0], c[1], c[2], c[3]};
}

inline int Chroma(Px c) {
  return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

// A colour that is clearly not grey.
inline bool IsSaturated(Px c) {
  return Chroma(c) > 24;
}
inline bool IsAsphalt(Px c) {
  int m = std::max({c.r, c.g, c.b});
  return Chroma(c) < 40 && m > 50 && m < 150 && c.b >= c.r;
}
// The runner's shirt: a strong sky-blue that nothing else on the road uses.
inline bool IsShirt(Px c) {
  return c.b > 150 && c.r < 60 && c.g > 90 && c.g < 190 && c.b - c.g > 40;
}

struct Area {
  int x, y, w, h;
};

template <class F>
double Fraction(const engine::Picture& p, Area a, F pred) {
  int hit = 0, n = 0;
  // Parts beyond the right or bottom edge are left out of n too, so they don't lower the share.
  for (int y = a.y; y < a.y + a.h && y < p.height; ++y)
    for (int x = a.x; x < a.x + a.w && x < p.width; ++x, ++n) hit += pred(At(p, x, y)) ? 1 : 0;
  return n ? double(hit) / n : 0;
}

struct Box {
  int count = 0;
  double cx = 0, cy = 0;
};

template <class F>
Box Where(const engine::Picture& p, F pred) {
  Box b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (pred(At(p, x, y))) {
        ++b.count;
        b.cx += x;
        b.cy += y;
      }
  if (b.count) {
    b.cx /= b.count;
    b.cy /= b.count;
  }
  // Without a match the centre stays at (0, 0), so check count first.
  return b;
}

inline int DistinctColours(const engine::Picture& p) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    seen.insert(uint32_t(p.rgba[i]) << 16 | uint32_t(p.rgba[i + 1]) << 8 | p.rgba[i + 2]);
  return int(seen.size());
}

}  // namespace sdltest
