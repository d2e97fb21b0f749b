// Pure layout arithmetic; needs nothing from the object model.
#include <algorithm>
#include <cmath>

#include "engine/ui/Layout.h"

namespace engine::ui {

// With a parent 1080 pixels wide at scale 1 and the default values, both anchors fall on x = 540,
// the width is 0 + 100, the pivot sits at 540 and the left edge at 490.
LayoutFrame LayoutChild(const LayoutFrame& parent, const RectLayout& r, Vec2 offset,
                        Vec2 localScale) {
  const Rect& p = parent.rect;
  float ax0 = p.x + r.anchorMin.x * p.width, ax1 = p.x + r.anchorMax.x * p.width;
  float ay0 = p.y + r.anchorMin.y * p.height, ay1 = p.y + r.anchorMax.y * p.height;
  float w = (ax1 - ax0) + r.sizeDelta.x * parent.scale.x;
  float h = (ay1 - ay0) + r.sizeDelta.y * parent.scale.y;
  float px = ax0 + (ax1 - ax0) * r.pivot.x + (r.anchoredPosition.x + offset.x) * parent.scale.x;
  float py = ay0 + (ay1 - ay0) * r.pivot.y + (r.anchoredPosition.y + offset.y) * parent.scale.y;
  // The local scale is applied after the pivot point is fixed, so the element grows or shrinks
  // around that point.
  w *= localScale.x;
  h *= localScale.y;
  LayoutFrame f;
  f.rect = {px - w * r.pivot.x, py - h * r.pivot.y, w, h};
  f.scale = {parent.scale.x * localScale.x, parent.scale.y * localScale.y};
  return f;
}

float CanvasScaleFactor(Vec2 screen, Vec2 reference, float match) {
  if (screen.x <= 0 || screen.y <= 0 || reference.x <= 0 || reference.y <= 0) return 1;
  float m = std::clamp(match, 0.f, 1.f);
  // Blending logarithms gives a geometric mean: a screen twice the reference width and of equal
  // height has logs 1 and 0, so match 0.5 yields 2^0.5, about 1.41.
  float logW = std::log2(screen.x / reference.x);
  float logH = std::log2(screen.y / reference.y);
  return std::exp2(logW + (logH - logW) * m);
}

Rect Intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only touch at an edge count as not overlapping.
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace engine::ui
