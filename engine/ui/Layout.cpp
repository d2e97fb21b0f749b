/*
 * Works out where objects lie on the screen by climbing to the topmost canvas above them and then
 * laying out each level on the way back down. FrameOf does this walk, and the size, rectangle and
 * hit queries of RectTransform all go through it. Frames are not cached, so each query sees the
 * current transforms and screen size but costs time in proportion to the object's depth. The
 * arithmetic of one level is left to LayoutChild.
 */
#include "engine/ui/Layout.h"

#include <typeinfo>
#include <vector>

#include "engine/Services.h"
#include "engine/ui/PointerRouter.h"

namespace engine::ui {
namespace {

// An object with no RectTransform fills its parent.
constexpr RectLayout kFill{{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}};

Vec2 ScreenSize(const GameObject& obj) {
  const Services& s = obj.world().services();
  return {static_cast<float>(s.screenWidth), static_cast<float>(s.screenHeight)};
}

}  // namespace

// The object's own position and scale are passed on even when kFill stands in for a missing
// RectTransform, so such an object can still be moved or scaled. The z parts are dropped.
LayoutFrame LayoutStep(const GameObject& obj, const LayoutFrame& parent) {
  const auto* rt = obj.GetComponent<RectTransform>();
  Vec3 lp = obj.localPosition(), ls = obj.localScale();
  return LayoutChild(parent, rt ? rt->layout() : kFill, {lp.x, lp.y}, {ls.x, ls.y});
}

// The frame comes from the screen alone: a RectTransform, position or scale on the canvas object
// itself has no effect. One factor serves both axes, so shapes keep their proportions.
LayoutFrame RootCanvasFrame(const Canvas& canvas) {
  Vec2 screen = ScreenSize(canvas.gameObject());
  float k = canvas.scaleFactor();
  return {{0, 0, screen.x, screen.y}, {k, k}};
}

// The walk does not stop at the first canvas; later finds overwrite earlier ones, so the topmost
// wins.
Canvas* RootCanvasOf(const GameObject& obj) {
  Canvas* root = nullptr;
  for (const GameObject* p = &obj; p; p = p->parent())
    if (auto* c = p->GetComponent<Canvas>()) root = c;
  return root;
}

std::optional<LayoutFrame> FrameOf(const GameObject& obj) {
  Canvas* canvas = RootCanvasOf(obj);
  if (!canvas) return std::nullopt;
  std::vector<const GameObject*> chain;
  // The canvas was found on this same parent path, so the loop reaches it before running out of
  // parents. For canvas > panel > button the chain is {button, panel}, hence the reverse walk
  // below. For the canvas object itself it stays empty.
  for (const GameObject* p = &obj; p != &canvas->gameObject(); p = p->parent()) chain.push_back(p);
  LayoutFrame f = RootCanvasFrame(*canvas);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) f = LayoutStep(**it, f);
  return f;
}

// The frame's scale includes the element's own localScale, so dividing cancels it. With parent
// scale 2, localScale 1.5 and sizeDelta 100 on a point anchor, the width is 300 pixels, the scale
// 3 and the result 100. A zero scale gives an empty size instead of a division by zero.
Vec2 RectTransform::rectSize() const {
  auto f = FrameOf(gameObject());
  if (!f || f->scale.x == 0 || f->scale.y == 0) return {};
  return {f->rect.width / f->scale.x, f->rect.height / f->scale.y};
}

Rect RectTransform::WorldRect() const {
  auto f = FrameOf(gameObject());
  return f ? f->rect : Rect{};
}

// Masks are not considered here, unlike in RaycastTop, so a point in a clipped-away part still
// counts as inside.
bool RectTransform::ContainsScreenPoint(Vec2 p) const {
  auto f = FrameOf(gameObject());
  return f && f->rect.width > 0 && f->rect.height > 0 && f->rect.Contains(p);
}

std::unique_ptr<Component> RectTransform::Clone() const {
  if (typeid(*this) != typeid(RectTransform)) return nullptr;  // a derived type copies itself
  // Fields are copied one by one, so a new field must be added here too or copies will keep its
  // default.
  auto c = std::make_unique<RectTransform>();
  c->anchorMin = anchorMin;
  c->anchorMax = anchorMax;
  c->pivot = pivot;
  c->anchoredPosition = anchoredPosition;
  c->sizeDelta = sizeDelta;
  return c;
}

std::unique_ptr<Component> Canvas::Clone() const {
  if (typeid(*this) != typeid(Canvas)) return nullptr;  // a derived type copies itself
  auto c = std::make_unique<Canvas>();
  c->sortingOrder = sortingOrder;
  c->referenceResolution = referenceResolution;
  c->matchWidthOrHeight = matchWidthOrHeight;
  return c;
}

float Canvas::scaleFactor() const {
  return CanvasScaleFactor(ScreenSize(gameObject()), referenceResolution, matchWidthOrHeight);
}

Vec2 Canvas::size() const {
  Vec2 screen = ScreenSize(gameObject());
  float k = scaleFactor();
  return {screen.x / k, screen.y / k};
}

bool Canvas::isRootCanvas() const {
  for (const GameObject* p = gameObject().parent(); p; p = p->parent())
    if (p->GetComponent<Canvas>()) return false;
  return true;
}

// A canvas is what the pointer reaches, so the world's router starts with the first one.
void Canvas::Awake() {
  PointerRouter::Of(gameObject().world());
}

}  // namespace engine::ui
