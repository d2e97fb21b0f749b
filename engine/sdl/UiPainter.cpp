// The UI: root canvases in sorting order, each drawn depth-first in hierarchy order so later
// children come out above earlier ones. Rectangles come from the layout in screen pixels with
// the origin at the bottom-left; SDL's origin is the top-left, hence the flips.
#include <algorithm>
#include <cmath>
#include <set>

#include "engine/Object.h"
#include "engine/Resources.h"
#include "engine/sdl/Draw.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"

namespace engine::sdl {

namespace {

using namespace engine::ui;

// What one Draw call hands down the recursion. The viewports are the objects that clip their
// children for a scroll rect, and focused is the input field that shows a caret, or null.
struct Context {
  SDL_Renderer* renderer;
  World& world;
  int width, height;
  TextureCache& textures;
  TextCache& text;
  std::set<const GameObject*> viewports;
  InputField* focused;
};

// Flips the y axis by measuring from the rectangle's top edge: on a 960-pixel screen, y 100 with
// height 50 becomes 960 - 150 = 810.
SDL_FRect ToSdl(const Context& cx, const engine::Rect& r) {
  return {r.x, float(cx.height) - (r.y + r.height), r.width, r.height};
}

// SDL clips at whole pixels, so the position is rounded down and the size up.
void SetClip(Context& cx, const engine::Rect& clip) {
  SDL_Rect r{int(std::floor(clip.x)), int(std::floor(float(cx.height) - (clip.y + clip.height))),
             int(std::ceil(clip.width)), int(std::ceil(clip.height))};
  SDL_RenderSetClipRect(cx.renderer, &r);
}

uint8_t Byte(float v) {
  return uint8_t(std::clamp(v, 0.f, 1.f) * 255 + 0.5f);
}

// The colour-tint look of a selectable on its own graphics: darker while pressed, faded while
// not interactable.
Color Tint(const GameObject& obj, Color c) {
  // Only a selectable on the same object counts, so a label on a child object keeps its colour.
  // Not interactable wins over pressed.
  if (auto* sel = obj.GetComponent<Selectable>()) {
    if (!sel->interactable) return {c.r * 0.78f, c.g * 0.78f, c.b * 0.78f, c.a * 0.5f};
    if (sel->isPointerDown()) return {c.r * 0.72f, c.g * 0.72f, c.b * 0.72f, c.a};
  }
  return c;
}

void DrawImage(Context& cx, const Image& img, const LayoutFrame& frame, Color color) {
  // An invisible image returns before its sprite is looked up, so it triggers no load.
  if (color.a <= 0 || frame.rect.width <= 0 || frame.rect.height <= 0) return;
  Sprite sprite = img.sprite;
  if (!sprite && !img.spritePath.empty()) {
    sprite = cx.textures.Load(cx.world.resources(), img.spritePath);
    // Loaded once: the image keeps the picture from now on.
    const_cast<Image&>(img).sprite = sprite;
  }
  engine::Rect r = frame.rect;
  if (SDL_Texture* tex = cx.textures.Get(sprite)) {
    // Fits the picture inside the rectangle and centres it. A 200 x 100 sprite in a 100 x 100
    // rectangle has aspect 2 against 1, so the height shrinks to 50 and y moves up by 25. The
    // height checks prevent a division by zero.
    if (img.preserveAspect && sprite->height > 0 && r.height > 0) {
      float aspect = float(sprite->width) / float(sprite->height);
      if (r.width / r.height > aspect) {
        float w = r.height * aspect;
        r.x += (r.width - w) / 2;
        r.width = w;
      } else {
        float hh = r.width / aspect;
        r.y += (r.height - hh) / 2;
        r.height = hh;
      }
    }
    SDL_FRect dst = ToSdl(cx, r);
    // The software renderer places a copy at whole pixels, cutting the fractions off; a copy made
    // at that size blends without scaling.
    const SDL_Color rgb{Byte(color.r), Byte(color.g), Byte(color.b), 255};
    const int w = int(dst.w), h = int(dst.h);
    if (SDL_Texture* sized = cx.textures.Sized(sprite, w, h, rgb)) {
      // The colour was already passed to Sized, so only the alpha is set here.
      SDL_SetTextureAlphaMod(sized, Byte(color.a));
      SDL_Rect at{int(dst.x), int(dst.y), w, h};
      SDL_RenderCopy(cx.renderer, sized, nullptr, &at);
      return;
    }
    // Colour and alpha modulation stay on a texture after a copy, so both are set each time;
    // otherwise an image sharing the texture would inherit the previous tint.
    SDL_SetTextureColorMod(tex, rgb.r, rgb.g, rgb.b);
    SDL_SetTextureAlphaMod(tex, Byte(color.a));
    SDL_RenderCopyF(cx.renderer, tex, nullptr, &dst);
    return;
  }
  // Without a texture the rectangle is filled with the plain colour.
  SDL_SetRenderDrawBlendMode(cx.renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(cx.renderer, Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a));
  SDL_FRect dst = ToSdl(cx, r);
  SDL_RenderFillRectF(cx.renderer, &dst);
}

// A stretch of text in one colour with its measured width in pixels.
struct Piece {
  std::string text;
  Color color;
  int width;
};

// Lines of coloured pieces, wrapped at spaces to the rectangle's width.
std::vector<std::vector<Piece>> Layout(Context& cx, const std::vector<TextLine>& lines, int px,
                                       float maxWidth) {
  std::vector<std::vector<Piece>> out;
  for (const TextLine& line : lines) {
    std::vector<Piece> pieces;
    int total = 0;
    for (const TextRun& run : line.runs) {
      int w = cx.text.Width(run.text, px);
      pieces.push_back({run.text, run.color, w});
      total += w;
    }
    // A line that fits keeps its runs whole, and a width of zero or less turns wrapping off. An
    // empty line passes here too and still takes up one line of height.
    if (float(total) <= maxWidth || maxWidth <= 0) {
      out.push_back(std::move(pieces));
      continue;
    }
    // Word wrap: split every run into words (each keeping its trailing space) and pack them.
    std::vector<Piece> current;
    std::string acc;
    float used = 0;
    for (const TextRun& run : line.runs) {
      size_t i = 0;
      while (i < run.text.size()) {
        size_t sp = run.text.find(' ', i);
        size_t end = sp == std::string::npos ? run.text.size() : sp + 1;
        std::string word = run.text.substr(i, end - i);
        i = end;
        int w = cx.text.Width(word, px);
        // With a width of 100 and words of 60, 30 and 25, the first two share a line (90) and the
        // third would reach 115, so it starts a new one. The used > 0 test lets a word wider than
        // the rectangle stand on its own line and overflow, instead of pushing an empty line
        // first.
        if (used > 0 && used + float(w) > maxWidth) {
          out.push_back(std::move(current));
          current.clear();
          used = 0;
        }
        if (!current.empty() && current.back().color == run.color) {
          current.back().text += word;
          // The joined text is measured afresh because kerning can make it differ from the sum of
          // its words.
          current.back().width = cx.text.Width(current.back().text, px);
        } else {
          current.push_back({word, run.color, w});
        }
        used += float(w);
      }
    }
    out.push_back(std::move(current));
  }
  return out;
}

void DrawText(Context& cx, const Text& text, const LayoutFrame& frame, Color color, bool caret) {
  int px = int(std::lround(float(text.fontSize) * frame.scale.y));
  // Empty text still goes on when it has the caret, so an empty focused field shows where typing
  // starts.
  if (px < 1 || (text.text.empty() && !caret)) return;
  TTF_Font* font = cx.text.Font(px);
  if (!font) return;
  const auto& lines = text.LinesOver(color);
  auto laid = Layout(cx, lines, px, frame.rect.width);
  int skip = TTF_FontLineSkip(font);
  float blockH = float(skip) * float(laid.size());
  const engine::Rect& r = frame.rect;
  // The alignment value counts row by row through a 3 x 3 grid: 5 gives column 2 and row 1,
  // right-aligned and vertically centred.
  int a = int(text.alignment);
  int col = a % 3, row = a / 3;  // 0 left/top, 1 centre, 2 right/bottom
  // Top of the block in SDL coordinates.
  float top = float(cx.height) - (r.y + r.height);
  // Three lines of 24 pixels in a rectangle 100 high leave 28, so the block starts 14 below the
  // top. A block taller than the rectangle sticks out equally at both ends.
  if (row == 1) top += (r.height - blockH) / 2;
  if (row == 2) top += r.height - blockH;
  float caretX = r.x, caretY = top;
  for (size_t i = 0; i < laid.size(); ++i) {
    int lineW = 0;
    // Each line is aligned by its own width, the sum of its pieces.
    for (auto& p : laid[i]) lineW += p.width;
    float x = r.x;
    if (col == 1) x += (r.width - float(lineW)) / 2;
    if (col == 2) x += r.width - float(lineW);
    float y = top + float(skip) * float(i);
    for (auto& p : laid[i]) {
      // A fully transparent piece draws nothing but still takes its width, so the text after it
      // keeps its place.
      if (p.color.a <= 0) {
        x += float(p.width);
        continue;
      }
      // The run is requested opaque, and the piece's alpha is applied to the texture before the
      // copy.
      auto run = cx.text.Run(p.text, px, {Byte(p.color.r), Byte(p.color.g), Byte(p.color.b), 255});
      if (run.texture) {
        SDL_SetTextureAlphaMod(run.texture, Byte(p.color.a));
        SDL_FRect dst{x, y, float(run.width), float(run.height)};
        SDL_RenderCopyF(cx.renderer, run.texture, nullptr, &dst);
      }
      x += float(p.width);
    }
    // After the loop these hold the end of the last line, where the caret goes.
    caretX = x;
    caretY = y;
  }
  // The caret shows for the first 0.6 of every second of unscaled time.
  if (caret && std::fmod(cx.world.time().unscaledTime, 1.0) < 0.6) {
    // Without lines the loop never placed the caret, so it goes where the column alignment would
    // start the text.
    if (laid.empty()) {
      caretX = col == 1 ? r.x + r.width / 2 : (col == 2 ? r.x + r.width : r.x);
      caretY = top;
    }
    SDL_SetRenderDrawColor(cx.renderer, Byte(color.r), Byte(color.g), Byte(color.b), 255);
    // One pixel right of the text, a fourteenth of the font size wide (28 gives 2) but at least 1,
    // and covering the middle 80 percent of the line height.
    SDL_FRect bar{caretX + 1, caretY + float(skip) * 0.1f, std::max(1.f, float(px) / 14),
                  float(skip) * 0.8f};
    SDL_RenderFillRectF(cx.renderer, &bar);
  }
}

// Draws an object's own graphics, then its children above them. The clip is passed by value, so
// narrowing it here affects this subtree and not the caller's.
void DrawObject(Context& cx, GameObject& obj, const LayoutFrame& frame, engine::Rect clip) {
  if (!obj.activeInHierarchy()) return;
  bool clips = cx.viewports.count(&obj) > 0;
  if (auto* mask = obj.GetComponent<RectMask>(); mask && mask->enabled()) clips = true;
  if (clips) {
    // Intersecting with the inherited clip means a nested mask can only narrow the visible area.
    clip = Intersect(clip, frame.rect);
    SetClip(cx, clip);
  }
  // An empty clip skips the object's graphics and its whole subtree.
  if (clip.width > 0 && clip.height > 0) {
    for (auto& c : obj.components()) {
      auto* g = dynamic_cast<Graphic*>(c.get());
      if (!g || !g->enabled()) continue;
      Color color = Tint(obj, g->color);
      if (auto* img = dynamic_cast<Image*>(g)) {
        DrawImage(cx, *img, frame, color);
      } else if (auto* txt = dynamic_cast<Text*>(g)) {
        bool caret = cx.focused && cx.focused->textComponent.Get() == txt;
        DrawText(cx, *txt, frame, color, caret);
      }
    }
    // Inside a scroll viewport or a mask, a child whose rectangle lies wholly outside the clip
    // is skipped with everything below it (list rows hold their contents): a list of
    // thousands of rows then costs what its visible rows cost.
    bool culls = !(clip == engine::Rect{0, 0, float(cx.width), float(cx.height)});
    for (GameObject* child : obj.children()) {
      if (!child->activeInHierarchy()) continue;
      LayoutFrame childFrame = LayoutStep(*child, frame);
      const engine::Rect& cr = childFrame.rect;
      // Rectangles without area are never skipped, since such a container may have visible
      // children. Touching edges count as outside: with a clip from 0 to 100, a row starting at
      // 100 is skipped.
      if (culls && cr.width > 0 && cr.height > 0 &&
          (cr.x >= clip.x + clip.width || cr.x + cr.width <= clip.x ||
           cr.y >= clip.y + clip.height || cr.y + cr.height <= clip.y))
        continue;
      DrawObject(cx, *child, childFrame, clip);
      // The child may have set a narrower clip, which would otherwise cut off its later siblings.
      SetClip(cx, clip);
    }
  }
}

}  // namespace

void UiPainter::Draw(SDL_Renderer* renderer, World& world, int width, int height,
                     TextureCache& textures, TextCache& text) {
  // Searching the world for canvases and scroll rects is repeated only when the world or its
  // hierarchy version changes. The lists hold refs, and each is checked for null before use.
  if (world_ != &world || version_ != world.hierarchyVersion()) {
    world_ = &world;
    version_ = world.hierarchyVersion();
    canvases_.clear();
    scrolls_.clear();
    for (Canvas* c : world.FindObjectsOfType<Canvas>()) canvases_.push_back(c->ref<Canvas>());
    for (ScrollRect* s : world.FindObjectsOfType<ScrollRect>())
      scrolls_.push_back(s->ref<ScrollRect>());
  }
  std::vector<Canvas*> roots;
  // Enabled and root status are checked on every draw, not when the list is built.
  for (const auto& ref : canvases_)
    if (Canvas* c = ref.Get(); c && c->enabled() && c->isRootCanvas()) roots.push_back(c);
  if (roots.empty()) return;
  // A stable sort keeps canvases of equal order in the sequence they were found, so they do not
  // swap places between frames.
  std::stable_sort(roots.begin(), roots.end(),
                   [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  Context cx{renderer, world, width, height, textures, text, {}, InputField::Focused()};
  for (const auto& ref : scrolls_) {
    ScrollRect* s = ref.Get();
    if (!s) continue;
    // A scroll rect without a viewport clips at its own object.
    if (RectTransform* vp = s->viewport.Get())
      cx.viewports.insert(&vp->gameObject());
    else
      cx.viewports.insert(&s->gameObject());
  }
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  engine::Rect screen{0, 0, float(width), float(height)};
  for (Canvas* c : roots) {
    SetClip(cx, screen);
    DrawObject(cx, c->gameObject(), RootCanvasFrame(*c), screen);
  }
  // The clip belongs to the renderer, so it is removed lest it cut off whatever is drawn next.
  SDL_RenderSetClipRect(renderer, nullptr);
  text.EndFrame();
  textures.EndFrame();
}

}  // namespace engine::sdl
