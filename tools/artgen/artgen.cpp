// Draws every picture the game needs and synthesises its three sounds. Everything is made
// here from shapes, the DejaVu font and simple oscillators; nothing is taken from elsewhere.
//
//   artgen <resources folder>
//
// Writes Loading/, Result/Intro/, Result/NewRecord/, Guide/, ItemIcon/, Effect/Star.png, Nft/, UI/
// and Sound/{background,eat,end}.wav. The output is committed; run it again after changing it.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr float kPi = 3.14159265f;

// Channels run from 0 to 1 and are not multiplied by alpha. Leaving alpha out gives an opaque
// colour.
struct Rgba {
  float r, g, b, a = 1;
};
// Takes 0xRRGGBB: 0xff7a1a gives red 255/255 = 1, green 122/255, about 0.48, and blue 26/255,
// about 0.10.
Rgba Hex(uint32_t v, float a = 1) {
  return {float((v >> 16) & 255) / 255, float((v >> 8) & 255) / 255, float(v & 255) / 255, a};
}
// Moves from a at t = 0 to b at t = 1, alpha included. t is not clamped, so callers keep it in
// that range.
Rgba Mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

struct P {
  float x, y;
};

// A straight-alpha RGBA canvas with anti-aliased shapes (4 x 4 samples per pixel).
class Canvas {
 public:
  // Starts fully transparent. The sizes are widened before the multiplication so that the product
  // is not formed in int.
  Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h), Rgba{0, 0, 0, 0}) {}
  int w() const { return w_; }
  int h() const { return h_; }

  // Puts a colour over the pixel, weighted by how much of the pixel it covers. All drawing ends
  // here, so this bounds check is what lets shapes, glows and text run over the edge of the
  // canvas.
  void Blend(int x, int y, Rgba c, float cover) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || cover <= 0) return;
    Rgba& d = px_[size_t(y) * size_t(w_) + size_t(x)];
    float a = std::clamp(c.a * cover, 0.f, 1.f);
    float outA = a + d.a * (1 - a);
    // Nothing visible results, and dividing by outA below would be a division by zero.
    if (outA <= 0) return;
    // Colours are weighted by alpha and divided by the resulting alpha, because the canvas stores
    // them unmultiplied. White at 0.5 over an empty pixel stays pure white with alpha 0.5.
    d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    // Stored last, since the three channels above still need the old alpha.
    d.a = outA;
  }

  // Any shape given by an inside test, over its bounding box.
  template <class F>
  void Shape(float x0, float y0, float x1, float y1, Rgba c, F inside) {
    // The box is cut to the canvas. For a shape wholly outside, the end falls before the start and
    // the loops do not run.
    int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
    int ix1 = std::min(w_ - 1, int(std::ceil(x1))), iy1 = std::min(h_ - 1, int(std::ceil(y1)));
    for (int y = iy0; y <= iy1; ++y)
      for (int x = ix0; x <= ix1; ++x) {
        int n = 0;
        // Counts how many of 16 sample points, at 1/8, 3/8, 5/8 and 7/8 of the pixel each way, lie
        // inside. Eight hits blend the colour at half cover, which smooths the edge.
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            n += inside(float(x) + (float(sx) + 0.5f) / 4, float(y) + (float(sy) + 0.5f) / 4);
        if (n) Blend(x, y, c, float(n) / 16);
      }
  }

  void Circle(float cx, float cy, float r, Rgba c) {
    Shape(cx - r, cy - r, cx + r, cy + r, c,
          [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
  }
  // The width is measured inwards from r: radius 24 and width 5 cover the distances from 19 to 24.
  void Ring(float cx, float cy, float r, float width, Rgba c) {
    float ri = r - width;
    Shape(cx - r, cy - r, cx + r, cy + r, c, [&](float x, float y) {
      float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      return d <= r * r && d >= ri * ri;
    });
  }
  void RoundRect(float x, float y, float w, float h, float rad, Rgba c) {
    Shape(x, y, x + w, y + h, c, [&](float px, float py) {
      // qx and qy tell how far the point lies beyond the nearest corner centre, and are 0 between
      // the centres, so the radius matters only in the corners. With rad 20, a point 5 in from
      // both edges has qx = qy = 15, and 450 > 400 puts it outside.
      float qx = std::max({x + rad - px, 0.f, px - (x + w - rad)});
      float qy = std::max({y + rad - py, 0.f, py - (y + h - rad)});
      return px >= x && px <= x + w && py >= y && py <= y + h && qx * qx + qy * qy <= rad * rad;
    });
  }
  // Even-odd polygon.
  void Poly(const std::vector<P>& pts, Rgba c) {
    // Any real point replaces these limits. With no points the box stays inverted, so Shape never
    // calls the test below.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (auto p : pts) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    Shape(x0, y0, x1, y1, c, [&](float x, float y) {
      bool in = false;
      // j trails i by one and starts at the last point, which closes the outline without repeating
      // the first.
      for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const P &a = pts[i], &b = pts[j];
        // Flips for each edge crossed to the right of the point, so an odd count means inside. The
        // first condition is false for a horizontal edge, which keeps the division from having a
        // zero divisor.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
      }
      return in;
    });
  }
  void Line(P a, P b, float width, Rgba c) {
    float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0) return;
    // Half the width at right angles to the line: from (0,0) to (10,0) with width 4 this is (0,2),
    // giving a bar from y = -2 to 2. The circles below round off its ends.
    float nx = -dy / len * width / 2, ny = dx / len * width / 2;
    Poly({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}},
         c);
    Circle(a.x, a.y, width / 2, c);
    Circle(b.x, b.y, width / 2, c);
  }
  // The corners alternate between the outer and inner radius, so five points need ten corners, 36
  // degrees apart. As y grows downwards, the quarter turn taken off puts the first tip at the top
  // when rot is 0.
  void Star(float cx, float cy, float outer, float inner, float rot, Rgba c, int points = 5) {
    std::vector<P> pts;
    for (int i = 0; i < points * 2; ++i) {
      float a = rot - kPi / 2 + kPi * float(i) / float(points);
      float r = i % 2 ? inner : outer;
      pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    Poly(pts, c);
  }
  void Glow(float cx, float cy, float r, Rgba c) {
    for (int y = std::max(0, int(cy - r)); y < std::min(h_, int(cy + r) + 1); ++y)
      for (int x = std::max(0, int(cx - r)); x < std::min(w_, int(cx + r) + 1); ++x) {
        // The strength falls with the square of the distance left: full at the centre, a quarter
        // at half the radius, zero at the rim. It needs no edge smoothing, because it fades out
        // before it ends.
        float d = std::sqrt((float(x) - cx) * (float(x) - cx) + (float(y) - cy) * (float(y) - cy));
        if (d < r) Blend(x, y, c, (1 - d / r) * (1 - d / r));
      }
  }
  void VerticalGradient(Rgba top, Rgba bottom) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) Blend(x, y, Mix(top, bottom, float(y) / float(h_ - 1)), 1);
  }

  // Text centred at (cx, cy), bold DejaVu, with an optional outline.
  void Text(const std::string& s, float cx, float cy, int size, Rgba c, Rgba outline = {0, 0, 0, 0},
            int outlinePx = 0) {
    // Needs the DejaVu font at this path; without it the call returns before drawing any text.
    TTF_Font* f = TTF_OpenFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", size);
    if (!f) return;
    // Renders the string in white and uses only its alpha as cover, so col alone decides the
    // colour, its own alpha included.
    auto draw = [&](Rgba col, int ol) {
      TTF_SetFontOutline(f, ol);
      SDL_Surface* raw = TTF_RenderUTF8_Blended(f, s.c_str(), SDL_Color{255, 255, 255, 255});
      if (!raw) return;
      // Converted so that the bytes are R, G, B, A whatever layout SDL_ttf returned, which is why
      // p[3] below is the alpha.
      SDL_Surface* surf = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
      SDL_FreeSurface(raw);
      int ox = int(cx - float(surf->w) / 2), oy = int(cy - float(surf->h) / 2);
      SDL_LockSurface(surf);
      for (int y = 0; y < surf->h; ++y)
        for (int x = 0; x < surf->w; ++x) {
          // Rows are pitch bytes apart, which can be more than four bytes per pixel of width.
          const uint8_t* p = static_cast<uint8_t*>(surf->pixels) + y * surf->pitch + x * 4;
          Blend(ox + x, oy + y, col, float(p[3]) / 255);
        }
      SDL_UnlockSurface(surf);
      SDL_FreeSurface(surf);
    };
    if (outlinePx > 0) {
      // An outlined glyph is wider by the outline on every side; the plain one sits centred.
      draw(outline, outlinePx);
    }
    // Drawn after the outline and with the outline width set back to 0, so the plain letters lie
    // on top of the wider ones.
    draw(c, 0);
    TTF_CloseFont(f);
  }

  bool Save(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    std::vector<uint8_t> bytes(px_.size() * 4);
    for (size_t i = 0; i < px_.size(); ++i) {
      // Adding 0.5 rounds to the nearest step instead of cutting off: 0.5 becomes 128. The clamp
      // keeps the value within a byte.
      auto q = [](float v) { return uint8_t(std::clamp(v, 0.f, 1.f) * 255 + 0.5f); };
      bytes[i * 4] = q(px_[i].r);
      bytes[i * 4 + 1] = q(px_[i].g);
      bytes[i * 4 + 2] = q(px_[i].b);
      bytes[i * 4 + 3] = q(px_[i].a);
    }
    // The surface uses the memory of bytes without copying it, so bytes must live until the
    // surface is freed.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), w_, h_, 32, w_ * 4,
                                                        SDL_PIXELFORMAT_RGBA32);
    bool ok = s && IMG_SavePNG(s, path.string().c_str()) == 0;
    if (s) SDL_FreeSurface(s);
    if (!ok) std::fprintf(stderr, "artgen: %s not written\n", path.string().c_str());
    return ok;
  }

 private:
  int w_, h_;
  std::vector<Rgba> px_;
};

// Pads to two digits, so 7 becomes "07" and frame files sort in playing order.
std::string Num(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", i);
  return b;
}

// Runs from 0 at t = 0 to 1 at t = 1 but overshoots to about 1.1 near t = 0.58, which gives the
// small bounce. Callers clamp t first, as the curve keeps moving outside that range.
float EaseOutBack(float t) {
  float c1 = 1.70158f, c3 = c1 + 1;
  return 1 + c3 * std::pow(t - 1, 3.f) + c1 * std::pow(t - 1, 2.f);
}

// The palette every picture shares.
const Rgba kInk = Hex(0x1b2440), kWhite = Hex(0xffffff), kGold = Hex(0xffc52e),
           kOrange = Hex(0xff7a1a), kSky = Hex(0x2f8cf0), kTeal = Hex(0x18c2a0),
           kPurple = Hex(0x8a4dff), kRed = Hex(0xe8413c);

// --- the waiting overlay: twelve dots, one bright dot going round ----------------------------
void Loading(const fs::path& out) {
  // One frame for each dot: the bright head moves on by one dot per frame, and frame 11 leads back
  // to frame 0.
  for (int f = 0; f < 12; ++f) {
    Canvas c(160, 160);
    for (int i = 0; i < 12; ++i) {
      float a = 2 * kPi * float(i) / 12 - kPi / 2;
      // Adding 12 keeps the remainder from going negative: frame 0, dot 11 gives (0 - 11 + 12) %
      // 12 = 1, the dot just behind the head.
      int age = (f - i + 12) % 12;  // 0: the bright head, then a fading tail
      // Brightness 1 at the head, 0.5 at age 4 and 0 from age 8 on. It drives both the colour and
      // the size of the dot.
      float k = std::max(0.f, 1 - float(age) / 8);
      Rgba col = Mix(Hex(0xffffff, 0.25f), kGold, k);
      c.Circle(80 + 56 * std::cos(a), 80 + 56 * std::sin(a), 7 + 5 * k, col);
    }
    c.Save(out / "Loading" / (Num(f) + ".png"));
  }
}

// --- the result screen's intro: a badge flies in, rays turn, "RESULT" lands ------------------
void ResultIntro(const fs::path& out) {
  const int n = 57;
  for (int f = 0; f < n; ++f) {
    // Dividing by n - 1 makes the last frame land exactly on t = 1, where all the movements have
    // come to rest.
    float t = float(f) / float(n - 1);
    Canvas c(400, 400);
    float cx = 200, cy = 190;
    // The badge reaches its full size at t = 0.45, after swelling to about 1.1 times that on the
    // way.
    float pop = EaseOutBack(std::clamp(t / 0.45f, 0.f, 1.f));
    // Rays.
    float rayAlpha = std::clamp((t - 0.2f) / 0.3f, 0.f, 1.f) * 0.55f;
    for (int i = 0; i < 12; ++i) {
      float a = float(i) * kPi / 6 + t * 1.5f;
      float r = 190 * pop;
      c.Poly({{cx, cy},
              {cx + r * std::cos(a - 0.11f), cy + r * std::sin(a - 0.11f)},
              {cx + r * std::cos(a + 0.11f), cy + r * std::sin(a + 0.11f)}},
             Hex(0xffe08a, rayAlpha));
    }
    // Badge: a gold rosette with a white ring and a star.
    float r = 110 * pop;
    // In the first frame pop is 0 and there is no badge to draw. All its parts are multiples of r,
    // so it grows as one piece, painted from back to front.
    if (r > 1) {
      c.Star(cx, cy, r * 1.08f, r * 0.9f, t * 0.6f, kOrange, 16);
      c.Circle(cx, cy, r * 0.86f, kGold);
      c.Ring(cx, cy, r * 0.74f, r * 0.06f, kWhite);
      c.Star(cx, cy, r * 0.5f, r * 0.22f, 0, kWhite);
    }
    // The word lands in the last part with a small settle.
    float w = std::clamp((t - 0.55f) / 0.3f, 0.f, 1.f);
    if (w > 0) {
      // Starts 60 pixels above its place. The overshoot makes drop about -6, so the word dips six
      // pixels below before it settles.
      float drop = (1 - EaseOutBack(w)) * 60;
      c.RoundRect(70, 300 - drop, 260, 64, 20, Hex(0x1b2440, 0.9f * w));
      c.Text("RESULT", 200, 332 - drop, 40, Hex(0xffffff, w), kInk, 0);
    }
    // Sparkles after the landing.
    if (t > 0.7f)
      for (int i = 0; i < 6; ++i) {
        // The sparkles drift from 130 to 170 pixels off the centre while their alpha, 1.3 - t,
        // falls from 0.6 to 0.3.
        float a = float(i) * 1.05f + 0.4f, d = 130 + 40 * (t - 0.7f) / 0.3f;
        c.Star(cx + d * std::cos(a), cy + d * std::sin(a), 9, 3.5f, t * 3, Hex(0xffffff, 1.3f - t));
      }
    c.Save(out / "Result" / "Intro" / (Num(f) + ".png"));
  }
}

// --- the new-record tag: it stamps in, a shine sweeps across, stars pop -----------------------
void NewRecord(const fs::path& out) {
  const int n = 30;
  for (int f = 0; f < n; ++f) {
    float t = float(f) / float(n - 1);
    Canvas c(360, 160);
    float s = EaseOutBack(std::clamp(t / 0.35f, 0.f, 1.f));
    // The corner is worked out from the scaled size, so the tag grows around its centre at (180,
    // 80). At the overshoot of 1.1 it is 330 wide and still fits the canvas.
    float w = 300 * s, h = 90 * s, x = 180 - w / 2, y = 80 - h / 2;
    if (w > 2) {
      c.RoundRect(x, y + 6 * s, w, h, 26 * s, Hex(0xb8400c));
      c.RoundRect(x, y, w, h, 26 * s, kOrange);
      c.RoundRect(x + 6 * s, y + 6 * s, w - 12 * s, h * 0.42f, 18 * s, Hex(0xffffff, 0.18f));
      // The words wait until the tag is large enough; the smallest size used is then about 21.
      if (s > 0.6f) c.Text("NEW RECORD", 180, 80, int(36 * s), kWhite, Hex(0x7a2a05), 0);
      // Shine: a slanted bright band moving left to right.
      float band = -80 + 520 * std::clamp((t - 0.4f) / 0.5f, 0.f, 1.f);
      if (t > 0.4f && t < 0.95f)
        c.Shape(x, y, x + w, y + h, Hex(0xffffff, 0.35f), [&](float px, float py) {
          // The band is 28 pixels wide and shifts half a pixel sideways per row, which makes it
          // slant. The corner test that follows is the one from RoundRect and keeps the shine
          // inside the tag.
          float d = px - band + (py - 80) * 0.5f;
          float qx = std::max({x + 26 * s - px, 0.f, px - (x + w - 26 * s)});
          float qy = std::max({y + 26 * s - py, 0.f, py - (y + h - 26 * s)});
          return d > 0 && d < 28 && qx * qx + qy * qy <= 26 * s * 26 * s;
        });
    }
    if (t > 0.3f)
      for (int i = 0; i < 4; ++i) {
        // Each star starts 0.08 after the one before and takes 0.4 to grow, so the last is full at
        // t = 0.94.
        float k = std::clamp((t - 0.3f - 0.08f * float(i)) / 0.4f, 0.f, 1.f);
        float px = i % 2 ? 330 - 10 * k : 30 + 10 * k, py = i < 2 ? 28 - 10 * k : 132 + 8 * k;
        if (k > 0) c.Star(px, py, 14 * EaseOutBack(k), 5.5f * k, float(i), kGold);
      }
    c.Save(out / "Result" / "NewRecord" / (Num(f) + ".png"));
  }
}

// --- swipe hints: a finger tip sliding up or down with a fading trail and an arrow -----------
void Guides(const fs::path& out) {
  // With y growing downwards, adding a multiple of dir to a height moves back from the tip towards
  // the tail in both directions. One set of formulas so serves up and down.
  for (int dir : {1, -1}) {
    const char* name = dir > 0 ? "Up" : "Down";
    for (int f = 0; f < 20; ++f) {
      float t = float(f) / 19;
      Canvas c(200, 300);
      // Arrow behind the motion.
      float ax = 100, tip = dir > 0 ? 30 : 270, tail = dir > 0 ? 230 : 70;
      // Stops 30 short of the tip, where the arrow head, 40 deep, covers its end.
      c.Line({ax, tail}, {ax, tip + float(dir) * 30}, 14, Hex(0xffffff, 0.35f));
      c.Poly({{ax, tip}, {ax - 30, tip + float(dir) * 40}, {ax + 30, tip + float(dir) * 40}},
             Hex(0xffffff, 0.45f));
      // Speeds up and slows down over the first 80 percent, then holds still while fade takes the
      // finger away in the last 20.
      float ease = t < 0.8f ? (1 - std::cos(t / 0.8f * kPi)) / 2 : 1;
      // Stops 50 short of the tip: for the upward swipe it goes from 230 to 80.
      float y = tail + (tip + float(dir) * 50 - tail) * ease;
      float fade = t < 0.8f ? 1 : 1 - (t - 0.8f) / 0.2f;
      for (int k = 1; k <= 6; ++k) {
        // The two minus signs cancel, so the dots lie 14 to 84 pixels behind the finger, on the
        // side it came from. They shrink and fade with the distance.
        float ty = y - float(dir) * float(k) * -14;
        c.Circle(ax, ty, 22 - float(k) * 2.5f, Hex(0xffe08a, 0.22f * fade * (1 - float(k) / 7)));
      }
      c.Circle(ax, y, 24, Hex(0xffffff, 0.95f * fade));
      c.Ring(ax, y, 24, 5, Hex(0x2f8cf0, fade));
      c.Save(out / "Guide" / name / (Num(f) + ".png"));
    }
  }
  // Pages of the guide screen: one move each, a phone-sized card with a caption.
  struct Page {
    const char* title;
    const char* line;
    // Picks the drawing below: 0 is a barrier to jump, 1 a bar to slide under, anything else the
    // sideways arrow.
    int kind;
  } pages[] = {{"JUMP", "Swipe up to jump over barriers", 0},
               {"SLIDE", "Swipe down to slide under bars", 1},
               {"STEER", "Drag left or right to change side", 2}};
  for (int i = 0; i < 3; ++i) {
    Canvas c(540, 720);
    c.RoundRect(0, 0, 540, 720, 40, Hex(0x1b2440));
    c.RoundRect(30, 30, 480, 470, 30, Hex(0x2b3a66));
    // The road in perspective.
    c.Poly({{200, 120}, {340, 120}, {470, 500}, {70, 500}}, Hex(0x4b5064));
    // Five dashes of the centre line, 75 apart and 40 long. Their lower edge widens from 8 to 24
    // pixels towards the viewer, to match the road.
    for (float k = 0; k < 5; ++k)
      c.Poly({{268, 140 + k * 75},
              {272, 140 + k * 75},
              {274 + k * 2, 180 + k * 75},
              {266 - k * 2, 180 + k * 75}},
             Hex(0xe8e8e0));
    // The move: an arrow and a hint of the obstacle.
    if (pages[i].kind == 0) {
      // The barrier is painted before the arrow, so the arrow is seen to pass over it.
      c.RoundRect(120, 380, 300, 30, 8, kRed);
      c.Line({270, 360}, {270, 220}, 22, kGold);
      c.Poly({{270, 170}, {225, 235}, {315, 235}}, kGold);
    } else if (pages[i].kind == 1) {
      c.RoundRect(110, 220, 320, 26, 8, kPurple);
      c.Line({270, 270}, {270, 400}, 22, kGold);
      c.Poly({{270, 450}, {225, 385}, {315, 385}}, kGold);
    } else {
      c.Line({170, 380}, {370, 380}, 22, kGold);
      c.Poly({{120, 380}, {185, 335}, {185, 425}}, kGold);
      c.Poly({{420, 380}, {355, 335}, {355, 425}}, kGold);
    }
    c.Text(pages[i].title, 270, 570, 64, kWhite);
    c.Text(pages[i].line, 270, 650, 28, Hex(0xc8d2f0));
    c.Save(out / "Guide" / ("Page" + std::to_string(i + 1) + ".png"));
  }
}

// --- item icons: rocket (20001), helmet (20002), magnet (20003) -------------------------------
void Icons(const fs::path& out) {
  // The tile shared by the three icons: a shadow six pixels lower, the coloured face and a light
  // upper half.
  auto base = [](Canvas& c, Rgba tint) {
    c.RoundRect(8, 14, 240, 240, 48, Hex(0x000000, 0.25f));
    c.RoundRect(8, 8, 240, 240, 48, tint);
    c.RoundRect(20, 20, 216, 100, 36, Hex(0xffffff, 0.15f));
  };
  {
    Canvas c(256, 256);
    base(c, kSky);
    // A rocket standing at a slant with its flame.
    auto rot = [](P p) {
      // Turns the point by 0.6 radians, about 34 degrees, around the icon's centre. The upright
      // nose at (128, 40) lands near (178, 55), leaning right.
      float a = 0.6f, x = p.x - 128, y = p.y - 128;
      return P{128 + x * std::cos(a) - y * std::sin(a), 128 + x * std::sin(a) + y * std::cos(a)};
    };
    // Takes the points by value, so they can be turned in place. The rocket can then be described
    // upright, and the calls run from back to front: flame, fins, body, nose.
    auto poly = [&](std::vector<P> pts, Rgba col) {
      for (auto& p : pts) p = rot(p);
      c.Poly(pts, col);
    };
    poly({{112, 186}, {144, 186}, {138, 222}, {128, 236}, {118, 222}}, kOrange);
    poly({{118, 186}, {138, 186}, {134, 210}, {128, 220}, {122, 210}}, Hex(0xffe08a));
    poly({{100, 150}, {112, 150}, {112, 190}, {92, 196}}, kRed);
    poly({{156, 150}, {144, 150}, {144, 190}, {164, 196}}, kRed);
    poly({{108, 80}, {128, 40}, {148, 80}, {148, 188}, {108, 188}}, Hex(0xf2f4f8));
    poly({{108, 80}, {128, 40}, {148, 80}}, kRed);
    // Only the centre of the window needs turning, as a circle looks the same at any angle.
    P w = rot({128, 112});
    c.Circle(w.x, w.y, 15, kInk);
    c.Circle(w.x, w.y, 10, Hex(0x7fd0ff));
    c.Save(out / "ItemIcon" / "20001.png");
  }
  {
    Canvas c(256, 256);
    base(c, kTeal);
    // A round helmet with a visor.
    c.Shape(40, 50, 216, 200, kGold, [](float x, float y) {
      // Half a disc of radius 88 above y = 150, continued below by a straight band of the same
      // width, 36 deep.
      float dx = x - 128, dy = y - 150;
      return dy <= 0 ? dx * dx + dy * dy <= 88 * 88 : (std::fabs(dx) <= 88 && dy <= 36);
    });
    c.RoundRect(52, 150, 152, 40, 16, Hex(0xe0a010));
    c.RoundRect(70, 112, 116, 44, 20, kInk);
    c.RoundRect(80, 118, 50, 14, 7, Hex(0xffffff, 0.5f));
    c.RoundRect(122, 60, 12, 52, 6, Hex(0xffffff, 0.6f));
    c.Save(out / "ItemIcon" / "20002.png");
  }
  {
    Canvas c(256, 256);
    base(c, kPurple);
    // A horseshoe magnet with field lines.
    c.Shape(40, 40, 216, 216, kRed, [](float x, float y) {
      float dx = x - 128, dy = y - 118, d = dx * dx + dy * dy;
      // The arch spans the radii 36 to 78 and the legs the same distances from the middle, so the
      // two join without a step at dy = 0.
      bool arch = dy <= 0 && d <= 78 * 78 && d >= 36 * 36;
      bool legs = dy > 0 && dy <= 70 && ((dx >= -78 && dx <= -36) || (dx >= 36 && dx <= 78));
      return arch || legs;
    });
    // The pole tips cover the ends of the legs: 50 to 92 is 128 - 78 to 128 - 36, and the second
    // tip mirrors it.
    c.RoundRect(50, 168, 42, 24, 4, Hex(0xe8ecf2));
    c.RoundRect(164, 168, 42, 24, 4, Hex(0xe8ecf2));
    // Two arcs, six pixels thick, outside the arch's radius of 78. The limit on dy keeps only the
    // part above the magnet.
    for (float r : {96.f, 112.f})
      c.Shape(20, 20, 236, 236, Hex(0xffffff, 0.5f), [r](float x, float y) {
        float dx = x - 128, dy = y - 118, d = std::sqrt(dx * dx + dy * dy);
        return dy < -10 && std::fabs(d - r) < 3;
      });
    c.Save(out / "ItemIcon" / "20003.png");
  }
}

// --- the star effect: a four-pointed sparkle with a soft glow ---------------------------------
void Star(const fs::path& out) {
  Canvas c(128, 128);
  c.Glow(64, 64, 60, Hex(0xffe9a0, 0.8f));
  c.Star(64, 64, 58, 12, 0, Hex(0xfff6c8), 4);
  // A smaller star turned by 45 degrees, so that its four points fall between those of the large
  // one.
  c.Star(64, 64, 30, 8, kPi / 4, Hex(0xffffff, 0.9f), 4);
  c.Circle(64, 64, 9, kWhite);
  c.Save(out / "Effect" / "Star.png");
}

// --- NFT placeholder portraits: a runner's head on a coloured card, six variants ---------------
// No number on the card: the screens that show one put the NFT's own token id beside it.
void Portraits(const fs::path& out) {
  const Rgba backs[] = {Hex(0x2f8cf0), Hex(0x18c2a0), Hex(0x8a4dff),
                        Hex(0xff7a1a), Hex(0xe8413c), Hex(0x3b4a7a)};
  const Rgba skins[] = {Hex(0xf8d2b0), Hex(0xe0a878), Hex(0xb97a50),
                        Hex(0xf2c49a), Hex(0x8a5a3a), Hex(0xffe0c8)};
  const Rgba hairs[] = {Hex(0x3a2412), Hex(0x111111), Hex(0xd8a040),
                        Hex(0x7a3a10), Hex(0x2a2a40), Hex(0xc0c0c8)};
  for (int i = 0; i < 6; ++i) {
    Canvas c(256, 256);
    c.RoundRect(0, 0, 256, 256, 36, backs[i]);
    c.Glow(128, 100, 150, Hex(0xffffff, 0.25f));
    // Shoulders and shirt.
    c.RoundRect(48, 190, 160, 90, 50, Mix(backs[(i + 2) % 6], kWhite, 0.2f));
    c.RoundRect(106, 168, 44, 40, 12, skins[i]);
    // Head, hair and face.
    c.RoundRect(72, 66, 112, 118, 40, skins[i]);
    c.RoundRect(66, 52, 124, 44 + float(i % 3) * 8, 22, hairs[i]);
    c.Circle(106, 128, 8, kInk);
    c.Circle(150, 128, 8, kInk);
    c.Circle(109, 125, 2.5f, kWhite);
    c.Circle(153, 125, 2.5f, kWhite);
    c.Shape(108, 148, 148, 166, kInk, [](float x, float y) {
      float dx = (x - 128) / 20, dy = (y - 148) / 14;
      return dy >= 0 && dx * dx + dy * dy <= 1;
    });
    if (i % 2 == 0) c.RoundRect(60, 100, 136, 16, 8, Hex(0xffffff, 0.85f));  // a headband
    c.Save(out / "Nft" / (Num(i) + ".png"));
  }
}

// --- sounds -----------------------------------------------------------------------------------
constexpr int kRate = 22050;

// Writes 16-bit mono PCM. The numbers go out in the machine's own byte order, and a RIFF file
// needs that to be little-endian.
bool WriteWav(const fs::path& path, const std::vector<float>& samples) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  uint32_t bytes = uint32_t(samples.size() * 2);
  f.write("RIFF", 4);
  // The header is 44 bytes long and this size leaves out the first eight, hence 36 plus the sample
  // bytes.
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  // Format 1 is plain PCM, followed by one channel. One frame is therefore 2 bytes, from which the
  // byte rate and the block size below follow.
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(bytes);
  // Clamped first, so a loud mix flattens at the limit instead of wrapping round. Full level is
  // 32000, a little under the 16-bit maximum of 32767.
  for (float s : samples) u16(uint16_t(int16_t(std::clamp(s, -1.f, 1.f) * 32000)));
  return bool(f);
}

// Equal temperament: 12 semitones double the frequency, so 12 gives 880 Hz and -12 gives 220.
float Note(int semitoneFromA4) {
  return 440.f * std::pow(2.f, float(semitoneFromA4) / 12);
}

// A soft square-ish voice: a few odd harmonics.
float Voice(float phase) {
  // The sum cannot exceed about 1.28, since 1 + 1/5 + 1/12 is its bound. Callers scale it well
  // below 1.
  return std::sin(phase) + std::sin(3 * phase) / 5 + std::sin(5 * phase) / 12;
}

void Sounds(const fs::path& out) {
  // Coin: two quick rising blips.
  {
    std::vector<float> s(size_t(kRate * 0.16f));
    for (size_t i = 0; i < s.size(); ++i) {
      float t = float(i) / kRate;
      // About 1047 Hz and then 1568 Hz. The envelope starts again at 0.05 seconds, so the second
      // blip gets its own attack.
      float f = t < 0.05f ? Note(15) : Note(22);
      float env = std::exp(-(t < 0.05f ? t : t - 0.05f) * 30);
      s[i] = 0.45f * env * Voice(2 * kPi * f * t);
    }
    WriteWav(out / "Sound" / "eat.wav", s);
  }
  // End: a descending three-note phrase with a low thud.
  {
    std::vector<float> s(size_t(kRate * 0.9f));
    const int notes[] = {7, 3, -2};
    for (size_t i = 0; i < s.size(); ++i) {
      float t = float(i) / kRate;
      // A new note every 0.22 seconds. The limit of 2 keeps the last one sounding to the end,
      // where t / 0.22 would reach 4 and leave the table.
      int k = std::min(2, int(t / 0.22f));
      float lt = t - 0.22f * float(k);
      float env = std::exp(-lt * (k == 2 ? 4.f : 9.f));
      float v = 0.38f * env * Voice(2 * kPi * Note(notes[k]) * t);
      // A falling low tone that has died away after about a quarter of a second.
      v += 0.5f * std::exp(-t * 18) * std::sin(2 * kPi * (90 - 40 * t) * t);
      s[i] = v;
    }
    WriteWav(out / "Sound" / "end.wav", s);
  }
  // Music: an upbeat eight-bar loop (bass, chords, a short melody), seamless at the seam.
  {
    const float bpm = 132, beat = 60 / bpm;
    const int bars = 8;
    // At 132 beats a minute a beat lasts about 0.4545 seconds, so 32 beats come to about 14.5
    // seconds.
    const float len = beat * 4 * float(bars);
    std::vector<float> s(size_t(kRate * len));
    const int roots[] = {0, 0, -4, -4, -7, -7, -2, -2};  // A, F, D, G (relative to A)
    // Semitones relative to A, one entry per eighth; -100 marks a rest.
    const int melody[] = {12, 15, 19, 15, 17, 15, 12, -100, 12, 15, 19, 22, 19, 17, 15, -100,
                          8,  12, 15, 12, 13, 12, 8,  -100, 10, 14, 17, 14, 15, 14, 10, -100};
    for (size_t i = 0; i < s.size(); ++i) {
      float t = float(i) / kRate;
      float b = t / beat;
      // The remainder keeps the index inside roots even if rounding pushes the last samples to bar
      // 8.
      int bar = int(b / 4) % bars;
      float inBeat = b - std::floor(b);
      float eighth = b * 2 - std::floor(b * 2);
      int root = roots[bar] - 24;
      // Bass on every eighth, octave jumps on the off-beats.
      int bn = root + (int(b * 2) % 2 ? 12 : 0);
      // The decay restarts with each eighth, so the bass is plucked. It plays two octaves below
      // the chord root, or one on every second eighth.
      float v = 0.22f * std::exp(-eighth * 3) * Voice(2 * kPi * Note(bn) * t);
      // Chords on beats 2 and 4, short stabs.
      if (int(b) % 2 == 1)
        for (int iv : {0, 3, 7})
          v += 0.06f * std::exp(-inBeat * 6) * std::sin(2 * kPi * Note(roots[bar] + iv) * t);
      // Melody: one note per eighth over the loop (32 steps of two beats... one per half bar).
      int step = int(b * 2) % 32;
      if (melody[step] > -100) {
        // The first factor rises over a fortieth of the eighth, about 6 ms, so that the note does
        // not start with a click.
        float env = std::min(1.f, eighth * 40) * std::exp(-eighth * 2.5f);
        v += 0.13f * env * Voice(2 * kPi * Note(melody[step] - 12) * t);
      }
      // Hi-hat: a little noise on every eighth.
      uint32_t h = uint32_t(i) * 2654435761u;
      // Sixteen bits of a hash of the sample number, mapped to -1 up to just under 1. No random
      // source is involved, so each run gives the same noise.
      float noise = float((h >> 9) & 0xffff) / 32768.f - 1;
      v += 0.04f * std::exp(-eighth * 40) * noise;
      s[i] = v;
    }
    // Short fades at both ends so the loop point does not click.
    for (size_t i = 0; i < 200 && i < s.size(); ++i) {
      // Rises from 0 over 200 samples, about 9 ms, and is applied from both ends, so the first and
      // last samples are zero and meet at the loop point.
      float k = float(i) / 200;
      s[i] *= k;
      s[s.size() - 1 - i] *= k;
    }
    WriteWav(out / "Sound" / "background.wav", s);
  }
}

// --- screen pieces: panels, buttons and HUD plates, drawn at the size they are shown ----------
void ScreenPieces(const fs::path& out) {
  auto panel = [&](const char* name, int w, int h, float rad, Rgba top, Rgba bottom, Rgba edge) {
    Canvas c(w, h);
    c.RoundRect(0, 8, float(w), float(h - 8), rad, Hex(0x000000, 0.35f));
    c.RoundRect(0, 0, float(w), float(h - 8), rad, edge);
    // The face: a smooth gradient from top to bottom inside the rim, in bands of four rows.
    const float r = rad - 6, x0 = 6, y0 = 6, x1 = float(w - 6), y1 = float(h - 14);
    auto inside = [=](float x, float y) {
      float qx = std::max({x0 + r - x, 0.f, x - (x1 - r)});
      float qy = std::max({y0 + r - y, 0.f, y - (y1 - r)});
      return x >= x0 && x <= x1 && y >= y0 && y <= y1 && qx * qx + qy * qy <= r * r;
    };
    for (float y = y0; y < y1; y += 4) {
      Rgba col = Mix(top, bottom, (y - y0) / (y1 - y0));
      c.Shape(x0, y, x1, std::min(y + 3.99f, y1), col,
              [&](float px, float py) { return py >= y && py < y + 4 && inside(px, py); });
    }
    c.RoundRect(14, 12, float(w - 28), std::min(float(h) * 0.3f, 120.f), rad * 0.7f,
                Hex(0xffffff, 0.07f));
    c.Save(out / "UI" / (std::string(name) + ".png"));
  };
  panel("Panel", 920, 700, 56, Hex(0x26325a), Hex(0x182040), Hex(0x4a5a90));
  panel("ResultPanel", 940, 1180, 64, Hex(0x26325a), Hex(0x161c38), Hex(0xffc52e));
  panel("BtnGold", 360, 138, 60, Hex(0xffd45a), Hex(0xf0a818), Hex(0xb87400));
  panel("BtnBlue", 360, 138, 60, Hex(0x52a8ff), Hex(0x2a78d8), Hex(0x1a4c98));
  panel("BtnWide", 600, 150, 66, Hex(0xffd45a), Hex(0xf0a818), Hex(0xb87400));
  // A translucent plate behind the HUD's read-outs.
  {
    Canvas c(460, 150);
    c.RoundRect(0, 0, 460, 150, 50, Hex(0x0c1230, 0.62f));
    c.RoundRect(4, 4, 452, 142, 46, Hex(0xffffff, 0.06f));
    c.Save(out / "UI" / "Plate.png");
  }
  // A prop button's blocking cover, the shape of the prop icons.
  {
    Canvas c(200, 200);
    c.RoundRect(0, 0, 200, 200, 44, Hex(0x05070f, 0.7f));
    c.Save(out / "UI" / "PropMask.png");
  }
  {
    Canvas c(120, 64);
    c.RoundRect(0, 0, 120, 64, 32, kRed);
    c.RoundRect(4, 4, 112, 24, 14, Hex(0xffffff, 0.2f));
    c.Save(out / "UI" / "CountBadge.png");
  }
  // The score pop-up's plate.
  {
    Canvas c(220, 90);
    c.RoundRect(0, 0, 220, 90, 45, kGold);
    c.RoundRect(6, 6, 208, 34, 18, Hex(0xffffff, 0.3f));
    c.Save(out / "UI" / "AddScore.png");
  }
  // The leaderboard's medals for the first three places: gold, silver, bronze.
  const Rgba medals[3][2] = {
      {kGold, Hex(0xb87400)}, {Hex(0xd8dee8), Hex(0x8a94a8)}, {Hex(0xe0894a), Hex(0x8a4a1c)}};
  for (int i = 0; i < 3; ++i) {
    Canvas c(112, 112);
    c.Circle(56, 60, 52, Hex(0x000000, 0.35f));
    c.Circle(56, 56, 52, medals[i][1]);
    c.Circle(56, 56, 44, medals[i][0]);
    c.Ring(56, 56, 36, 3, Hex(0xffffff, 0.35f));
    c.Save(out / "UI" / ("Medal" + std::to_string(i + 1) + ".png"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 when the fonts cannot be started, 0 after all the drawing
  // steps have run.
  if (argc != 2) {
    std::fprintf(stderr, "usage: artgen <resources folder>\n");
    return 2;
  }
  // Must come before the drawing, because Canvas::Text opens its font on each call. SDL itself is
  // not initialised, as surfaces in memory do not need it.
  if (TTF_Init() != 0) {
    std::fprintf(stderr, "artgen: fonts unavailable: %s\n", TTF_GetError());
    return 1;
  }
  fs::path out = argv[1];
  // Each step writes its own files and reads none of the others', so their order does not matter
  // as long as all drawing ends before TTF_Quit.
  Loading(out);
  ResultIntro(out);
  NewRecord(out);
  Guides(out);
  Icons(out);
  Star(out);
  Portraits(out);
  ScreenPieces(out);
  Sounds(out);
  TTF_Quit();
  std::printf("artgen: pictures and sounds written under %s\n", out.string().c_str());
  return 0;
}
