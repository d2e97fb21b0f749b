#pragma once
// Inside the SDL front end: the painters of the 3D world and of the UI, and the caches they
// share (textures of sprites, fonts and text runs).
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/sdl/TextRuns.h"

namespace engine {
class World;
class Resources;
class GameObject;
}  // namespace engine

namespace engine::ui {
class Canvas;
class ScrollRect;
}  // namespace engine::ui

namespace engine::sdl {

// Colour after the colour-grading saturation (-100 grey .. 0 unchanged).
Color Saturate(Color c, float saturation);

// Textures of sprites, made once per picture and dropped when the picture is gone.
class TextureCache {
 public:
  explicit TextureCache(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  SDL_Texture* Get(const Sprite& sprite, bool grey = false);
  // The picture resampled (nearest) to width x height with the colour multiplied in, for a
  // copy without scaling or colour modulation: SDL's software renderer blends those with its
  // fast per-pixel-alpha blitter instead of its generic one. Made once a size has been asked
  // for on two frames running (a size that changes every frame is not worth a texture each
  // time); nullptr until then, or when the picture is gone.
  SDL_Texture* Sized(const Sprite& sprite, int width, int height, SDL_Color color);
  // A picture resource ("Effect/Star"), loaded once; nullptr when missing.
  Sprite Load(Resources& resources, const std::string& path);
  // Drops sized textures unused for a while (call once a frame).
  void EndFrame();

 private:
  struct Entry {
    std::weak_ptr<const Picture> owner;
    SDL_Texture* texture = nullptr;
  };
  struct SizedEntry {
    std::weak_ptr<const Picture> owner;
    SDL_Texture* texture = nullptr;
    uint64_t lastUsed = 0;
  };
  using SizedKey = std::tuple<const Picture*, int, int, uint32_t>;
  SDL_Renderer* renderer_;
  std::map<std::pair<const Picture*, bool>, Entry> entries_;
  std::map<SizedKey, SizedEntry> sized_;
  std::map<std::string, Sprite, std::less<>> loaded_;
  uint64_t frame_ = 0;
};

// Fonts by pixel size and textures of text runs (TextRuns.h: each character from the first font
// that has it, the game's font then the fallback).
class TextCache {
 public:
  explicit TextCache(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The game's font at this size (its line skip lays out the lines).
  TTF_Font* Font(int pixelSize);
  // Whether some font of the set draws this character (else it would show a box).
  bool HasGlyph(uint32_t codePoint);
  struct RunTexture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
  };
  // The run drawn in `color` (its alpha is left to the caller's alpha modulation): a coloured
  // copy blends faster in the software renderer than a white one modulated at every copy.
  RunTexture Run(const std::string& text, int pixelSize, SDL_Color color = {255, 255, 255, 255});
  int Width(const std::string& text, int pixelSize);
  // Drops run textures unused for a while (call once a frame).
  void EndFrame();
  bool available();

  // Run textures are kept within this many bytes of pixels: one long text typed a character at a
  // time makes a wide texture per keystroke, so a count alone does not bound the memory. Beyond
  // it the least recently used ones go (the newest is always kept, to be drawn).
  static constexpr size_t kBudgetBytes = size_t(32) << 20;
  size_t bytes() const { return bytes_; }
  size_t runs() const { return runs_.size(); }

 private:
  struct Cached {
    RunTexture run;
    uint64_t lastUsed = 0;  // frame
    uint64_t lastUse = 0;   // Run() call
    size_t bytes = 0;
  };
  // By font size, colour and text.
  using Runs = std::map<std::tuple<int, uint32_t, std::string>, Cached, std::less<>>;
  void Drop(Runs::iterator it);
  FontSet Fonts(int pixelSize);
  SDL_Renderer* renderer_;
  std::map<int, FontSet> fonts_;
  Runs runs_;
  size_t bytes_ = 0;  // pixels of every run texture kept
  // Measured widths: the layout measures every run and word on every frame.
  std::map<std::pair<int, std::string>, int, std::less<>> widths_;
  uint64_t frame_ = 0;
  uint64_t uses_ = 0;  // clock of Run() calls, for least-recently-used order
  bool triedInit_ = false, ttfOk_ = false;
};

// One frame's triangles, sorted back to front and drawn in as few calls as possible.
class TriangleBatch {
 public:
  void Clear() {
    verts_.clear();
    items_.clear();
  }
  // A convex polygon (or a fan around its first vertex) of screen vertices; `layer` sorts first
  // (ground under everything), then `depth`, farthest first.
  void AddFan(const SDL_Vertex* v, int n, float depth, int layer, SDL_Texture* tex = nullptr);
  void Flush(SDL_Renderer* renderer);
  size_t itemCount() const { return items_.size(); }

 private:
  struct Item {
    float depth;
    int layer;
    uint32_t first;
    uint32_t count;
    SDL_Texture* tex;
    bool blend;
  };
  std::vector<SDL_Vertex> verts_;
  std::vector<Item> items_;
  std::vector<int> indices_;
  std::vector<uint32_t> order_;
};

// Draws the 3D world: sky, ground, road chunks, obstacles, pick-ups, scenery and the runner, seen
// from the camera object, with fog and the camera's colour grading.
class WorldPainter {
 public:
  void Draw(SDL_Renderer* renderer, World& world, int width, int height, TextureCache& textures);
  size_t lastItemCount() const { return lastItems_; }

 private:
  TriangleBatch batch_;
  size_t lastItems_ = 0;
};

// Draws every root canvas in sorting order: images, texts, pressed looks, masks.
class UiPainter {
 public:
  void Draw(SDL_Renderer* renderer, World& world, int width, int height, TextureCache& textures,
            TextCache& text);

 private:
  // World lookups of canvases and scroll areas, redone only when the hierarchy changed: a
  // walk over every object each frame would cost more than drawing a long list.
  const World* world_ = nullptr;
  uint64_t version_ = 0;
  std::vector<Ref<ui::Canvas>> canvases_;
  std::vector<Ref<ui::ScrollRect>> scrolls_;
};

}  // namespace engine::sdl
