/*
 * Holds the drawing caches for sprites and text, and the batch that sorts and draws a frame's
 * triangles. Both caches create SDL textures on demand, own them, and use a frame counter advanced
 * by EndFrame() to find stale ones. The pointers they return are borrowed: callers draw with them
 * soon and never destroy them. TriangleBatch collects polygons through AddFan() and empties itself
 * in Flush().
 */
#include <algorithm>
#include <numeric>
#include <utility>

#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/sdl/Draw.h"

namespace engine::sdl {

Color Saturate(Color c, float saturation) {
  // At -50, k is 0.5 and each channel moves halfway to the luminance: pure red (1, 0, 0) has 0.299
  // and becomes about (0.65, 0.15, 0.15).
  float k = Clamp01(1 + saturation / 100);
  float lum = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
  return {lum + (c.r - lum) * k, lum + (c.g - lum) * k, lum + (c.b - lum) * k, c.a};
}

// --- textures -------------------------------------------------------------------------------

TextureCache::~TextureCache() {
  // SDL_DestroyRenderer frees its textures too, so this cache must be destroyed before the
  // renderer.
  for (auto& [key, e] : entries_)
    if (e.texture) SDL_DestroyTexture(e.texture);
  for (auto& [key, e] : sized_)
    if (e.texture) SDL_DestroyTexture(e.texture);
}

namespace {

uint32_t PackColor(SDL_Color c) {
  return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a;
}

}  // namespace

// The first request only records the key and returns null; a later one builds the texture. Callers
// need another way to draw, such as Get(), whenever null comes back.
SDL_Texture* TextureCache::Sized(const Sprite& sprite, int width, int height, SDL_Color color) {
  if (!sprite || sprite->width <= 0 || sprite->height <= 0 || width <= 0 || height <= 0)
    return nullptr;
  // A rectangle far larger than the screen is not worth a copy.
  if (int64_t(width) * height > 4096 * 4096) return nullptr;
  // Alpha is left out of the key and the pixels, so a fading picture shares one texture and the
  // caller applies the alpha.
  color.a = 255;
  const SizedKey key{sprite.get(), width, height, PackColor(color)};
  auto it = sized_.find(key);
  if (it != sized_.end() && it->second.owner.lock() != sprite) {
    // The address was reused by another picture.
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    sized_.erase(it);
    it = sized_.end();
  }
  if (it == sized_.end()) {
    sized_[key] = {sprite, nullptr, frame_};
    return nullptr;
  }
  SizedEntry& e = it->second;
  // With lastUsed at 10 this holds in frames 10 and 11, so a second request within one frame
  // counts too; in frame 12 the wait starts again. Adding on the left avoids an unsigned wrap at
  // frame 0.
  const bool askedLastFrame = e.lastUsed + 1 >= frame_;
  e.lastUsed = frame_;
  if (e.texture || !askedLastFrame) return e.texture;
  const Picture& pic = *sprite;
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Rounds down, so the last row stays inside the picture: from 4 rows to 8, row 5 reads row 2
    // and row 7 reads row 3.
    const int sy = int(int64_t(y) * pic.height / height);
    const uint8_t* row = pic.rgba.data() + size_t(sy) * size_t(pic.width) * 4;
    uint8_t* out = pixels.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x, out += 4) {
      const uint8_t* p = row + size_t(int64_t(x) * pic.width / width) * 4;
      // Adding 127 rounds to nearest: 100 * 130 / 255 is 50.98 and gives 51, not 50. White leaves
      // the channel unchanged.
      out[0] = uint8_t((p[0] * color.r + 127) / 255);
      out[1] = uint8_t((p[1] * color.g + 127) / 255);
      out[2] = uint8_t((p[2] * color.b + 127) / 255);
      out[3] = p[3];
    }
  }
  e.texture =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!e.texture) {
    Log::Error(std::string("Texture not created: ") + SDL_GetError());
    // Without its entry, the size must be requested twice again before another attempt.
    sized_.erase(it);
    return nullptr;
  }
  SDL_UpdateTexture(e.texture, nullptr, pixels.data(), width * 4);
  SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
  return e.texture;
}

void TextureCache::EndFrame() {
  ++frame_;
  // Small caches are not swept, so up to 63 sized textures may stay however old they are.
  if (sized_.size() < 64) return;
  for (auto it = sized_.begin(); it != sized_.end();) {
    // A texture last used in frame 10 goes when frame_ reaches 131.
    if (frame_ - it->second.lastUsed > 120 || it->second.owner.expired()) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      it = sized_.erase(it);
    } else {
      ++it;
    }
  }
}

// The texture belongs to the picture's address and the grey flag. The picture must stay alive
// until the texture is drawn, since a later call may drop textures whose picture is gone.
SDL_Texture* TextureCache::Get(const Sprite& sprite, bool grey) {
  if (!sprite || sprite->width <= 0 || sprite->height <= 0) return nullptr;
  auto key = std::make_pair(sprite.get(), grey);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    // The same address may have been reused by a new picture after the old one died.
    if (!it->second.owner.expired() && it->second.owner.lock() == sprite) return it->second.texture;
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    entries_.erase(it);
  }
  // Drop textures of pictures that are gone, so a long session does not pile them up.
  if (entries_.size() > 256) {
    for (auto e = entries_.begin(); e != entries_.end();) {
      if (e->second.owner.expired()) {
        if (e->second.texture) SDL_DestroyTexture(e->second.texture);
        e = entries_.erase(e);
      } else {
        ++e;
      }
    }
  }
  std::vector<uint8_t> pixels;
  const uint8_t* src = sprite->rgba.data();
  if (grey) {
    pixels = sprite->rgba;
    // Alpha is kept, and the result is cut to a whole number: pure red (255, 0, 0) becomes 76 in
    // all three channels.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
      auto l = uint8_t(0.299f * pixels[i] + 0.587f * pixels[i + 1] + 0.114f * pixels[i + 2]);
      pixels[i] = pixels[i + 1] = pixels[i + 2] = l;
    }
    src = pixels.data();
  }
  SDL_Texture* tex = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                       sprite->width, sprite->height);
  if (!tex) {
    Log::Error(std::string("Texture not created: ") + SDL_GetError());
  } else {
    SDL_UpdateTexture(tex, nullptr, src, sprite->width * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  }
  // A failed texture is stored as null, so it is neither retried nor logged again while the
  // picture lives.
  entries_[key] = {sprite, tex};
  return tex;
}

Sprite TextureCache::Load(Resources& resources, const std::string& path) {
  // loaded_ holds strong references, so these pictures live as long as the cache and their
  // textures from Get() do not expire.
  if (auto it = loaded_.find(path); it != loaded_.end()) return it->second;
  Sprite s;
  if (auto file = resources.PicturePath(path)) {
    if (auto pic = LoadImageFile(file->string())) s = std::make_shared<Picture>(std::move(*pic));
  } else {
    Log::Warning("Picture '" + path + "' not found");
  }
  loaded_[path] = s;  // a missing picture is not looked for again every frame
  return s;
}

// --- text -----------------------------------------------------------------------------------

TextCache::~TextCache() {
  for (auto& [k, c] : runs_)
    if (c.run.texture) SDL_DestroyTexture(c.run.texture);
  // Fonts must be closed before TTF_Quit() shuts the library down.
  for (auto& [size, f] : fonts_) {
    if (f.primary) TTF_CloseFont(f.primary);
    if (f.fallback) TTF_CloseFont(f.fallback);
  }
  if (ttfOk_) TTF_Quit();
}

bool TextCache::available() {
  // Tried once only: a failure is remembered and logged a single time.
  if (!triedInit_) {
    triedInit_ = true;
    ttfOk_ = TTF_Init() == 0;
    if (!ttfOk_) Log::Error(std::string("Fonts unavailable: ") + TTF_GetError());
  }
  return ttfOk_;
}

FontSet TextCache::Fonts(int pixelSize) {
  // Sizes outside the range share the font at its nearest end: 2 opens size 4.
  pixelSize = std::clamp(pixelSize, 4, 400);
  if (!available()) return {};
  if (auto it = fonts_.find(pixelSize); it != fonts_.end()) return it->second;
  FontSet f;
  f.primary = TTF_OpenFont(ENDLESS_DEFAULT_FONT, pixelSize);
  if (!f.primary) Log::Error(std::string("Font not opened: ") + TTF_GetError());
  // Without the fallback the game's font still draws all but the characters it lacks.
  static bool told = false;
  if (f.primary) f.fallback = TTF_OpenFont(ENDLESS_FALLBACK_FONT, pixelSize);
  if (f.primary && !f.fallback && !std::exchange(told, true))
    Log::Warning(std::string("Fallback font not opened (scripts/setup installs it): ") +
                 TTF_GetError());
  // A set whose font failed to open is stored as well, so each size is tried and logged once.
  fonts_[pixelSize] = f;
  return f;
}

TTF_Font* TextCache::Font(int pixelSize) {
  return Fonts(pixelSize).primary;
}

bool TextCache::HasGlyph(uint32_t codePoint) {
  const FontSet f = Fonts(32);
  return f.primary && TTF_GlyphIsProvided32(FontFor(f, codePoint), codePoint);
}

int TextCache::Width(const std::string& text, int pixelSize) {
  if (text.empty()) return 0;
  auto key = std::make_pair(pixelSize, text);
  if (auto it = widths_.find(key); it != widths_.end()) return it->second;
  const int w = RunWidth(Fonts(pixelSize), text);
  // Counters and timers make new strings every second; the old ones go in one sweep.
  if (widths_.size() >= 4096) widths_.clear();
  widths_.emplace(std::move(key), w);
  return w;
}

// Returns a cached run or renders a new one. A later call may destroy this texture to stay within
// the budget, so draw it before asking for another. Empty text and failed rendering give a null
// texture, which is cached too.
TextCache::RunTexture TextCache::Run(const std::string& text, int pixelSize, SDL_Color color) {
  color.a = 255;
  auto key = std::make_tuple(pixelSize, PackColor(color), text);
  if (auto it = runs_.find(key); it != runs_.end()) {
    it->second.lastUsed = frame_;
    // lastUse orders runs by call, also within one frame, for the budget; lastUsed counts frames
    // for EndFrame().
    it->second.lastUse = ++uses_;
    return it->second.run;
  }
  RunTexture run;
  if (const FontSet f = Fonts(pixelSize); f.primary && !text.empty()) {
    if (SDL_Surface* s = RenderRun(f, text, color)) {
      run.texture = SDL_CreateTextureFromSurface(renderer_, s);
      run.width = s->w;
      run.height = s->h;
      SDL_FreeSurface(s);
      if (run.texture) SDL_SetTextureBlendMode(run.texture, SDL_BLENDMODE_BLEND);
    }
  }
  size_t size = size_t(run.width) * size_t(run.height) * 4;
  // Counted before the new run enters runs_, so the loop below cannot drop it. A run larger than
  // the whole budget empties the map and is kept alone.
  bytes_ += size;
  // Least recently used first, until the rest fits; the new run stays.
  while (bytes_ > kBudgetBytes && !runs_.empty()) {
    auto oldest = runs_.end();
    for (auto it = runs_.begin(); it != runs_.end(); ++it)
      if (oldest == runs_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
    Drop(oldest);
  }
  runs_[key] = {run, frame_, ++uses_, size};
  return run;
}

void TextCache::Drop(Runs::iterator it) {
  if (it->second.run.texture) SDL_DestroyTexture(it->second.run.texture);
  // Every removal must go through here, or bytes_ would drift from what runs_ holds.
  bytes_ -= it->second.bytes;
  runs_.erase(it);
}

void TextCache::EndFrame() {
  ++frame_;
  if (runs_.size() < 512) return;
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (frame_ - it->second.lastUsed > 120) {
      // Steps on before Drop() erases the entry, which would leave `it` invalid.
      Drop(it++);
    } else {
      ++it;
    }
  }
}

// --- triangles ------------------------------------------------------------------------------

void TriangleBatch::AddFan(const SDL_Vertex* v, int n, float depth, int layer, SDL_Texture* tex) {
  if (n < 3) return;
  // Textured items always blend; plain ones only if some vertex is not fully opaque.
  bool blend = tex != nullptr;
  for (int i = 0; i < n && !blend; ++i) blend = v[i].color.a < 255;
  // Stores an offset, not a pointer, since verts_ may move as it grows. The texture is not owned
  // and must last until Flush().
  items_.push_back({depth, layer, uint32_t(verts_.size()), uint32_t(n), tex, blend});
  verts_.insert(verts_.end(), v, v + n);
}

void TriangleBatch::Flush(SDL_Renderer* renderer) {
  order_.resize(items_.size());
  std::iota(order_.begin(), order_.end(), 0u);
  // Sorts indices rather than items. Being stable, it keeps polygons of equal layer and depth in
  // the order they were added.
  std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
    const Item &x = items_[a], &y = items_[b];
    if (x.layer != y.layer) return x.layer < y.layer;
    return x.depth > y.depth;
  });
  indices_.clear();
  bool blending = false;
  // Draws what has gathered using the current `blending`, so it must run before that flag changes.
  auto flush = [&] {
    if (!indices_.empty()) {
      // Opaque triangles skip blending, which the software renderer does per pixel.
      SDL_SetRenderDrawBlendMode(renderer, blending ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
      SDL_RenderGeometry(renderer, nullptr, verts_.data(), int(verts_.size()), indices_.data(),
                         int(indices_.size()));
    }
    indices_.clear();
  };
  for (uint32_t i : order_) {
    const Item& it = items_[i];
    if (it.tex) {
      // Sprites are screen-aligned quads: copied as rectangles, which keeps their alpha.
      flush();
      const SDL_Vertex* v = &verts_[it.first];
      float x0 = v[0].position.x, y0 = v[0].position.y, x1 = x0, y1 = y0;
      for (uint32_t k = 1; k < it.count; ++k) {
        x0 = std::min(x0, v[k].position.x);
        y0 = std::min(y0, v[k].position.y);
        x1 = std::max(x1, v[k].position.x);
        y1 = std::max(y1, v[k].position.y);
      }
      // The modulation stays on the shared texture, so it is set before every copy. The first
      // vertex's colour counts for the whole sprite.
      SDL_SetTextureColorMod(it.tex, v[0].color.r, v[0].color.g, v[0].color.b);
      SDL_SetTextureAlphaMod(it.tex, v[0].color.a);
      SDL_FRect dst{x0, y0, x1 - x0, y1 - y0};
      SDL_RenderCopyF(renderer, it.tex, nullptr, &dst);
      continue;
    }
    if (it.blend != blending) {
      flush();
      blending = it.blend;
    }
    // A fan of n vertices gives n - 2 triangles: four vertices give (0, 1, 2) and (0, 2, 3),
    // counted from `first`.
    for (uint32_t k = 1; k + 1 < it.count; ++k) {
      indices_.push_back(int(it.first));
      indices_.push_back(int(it.first + k));
      indices_.push_back(int(it.first + k + 1));
    }
  }
  flush();
  // Leaves the renderer blending for whatever is drawn next, whichever mode the last batch used.
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  // itemCount() is 0 from here on, so read it before Flush().
  Clear();
}

}  // namespace engine::sdl
