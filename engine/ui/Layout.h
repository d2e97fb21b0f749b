#pragma once
// Layout of UI elements: RectTransform and Canvas.
//
// Every UI type lives in namespace engine::ui.
//
// A root Canvas (a Canvas with no Canvas above it) covers the whole screen. Its elements are laid
// out in reference-canvas units (1080 x 1920, portrait) and mapped to screen pixels by the
// canvas's scaler: with matchWidthOrHeight 0 (the default) the canvas width always equals the
// reference width and its height follows the screen's aspect ratio, so a taller phone shows more
// of the vertical layout and nothing is cut off at the sides; 1 matches the height instead and
// values between blend the two (geometric mean, as scalers usually do).
//
// An element's rectangle is relative to its parent's:
//   anchorMin/anchorMax  fractions of the parent's rectangle the element's corners are tied to
//   pivot                fraction of the element's own rectangle that sits at its position
//   anchoredPosition     pivot position relative to the anchor reference point (the point of the
//                        anchor box at the pivot fraction), in parent units
//   sizeDelta            size beyond the anchor box, in parent units (the plain size when
//                        anchorMin == anchorMax)
// The object's own transform still counts, so generic code (tweens, pop-ups) can move UI
// elements: localPosition (x, y) is an extra offset in parent units, localScale (x, y) scales
// the element about its pivot, children included. Rotation is not applied to UI elements.
// An object under a canvas without a RectTransform fills its parent's rectangle.
//
// Screen coordinates are pixels with the origin at the bottom-left, y up, as engine::Input's.
#include <memory>
#include <optional>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine::ui {

inline constexpr Vec2 kReferenceResolution{1080, 1920};

// A laid-out element: its rectangle in screen pixels and how many screen pixels one of its own
// local units measures along each axis.
struct LayoutFrame {
  Rect rect;
  Vec2 scale{1, 1};
};

struct RectLayout {
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};
};

// Pure layout step: the frame of a child given its parent's frame, its rect values, the extra
// offset (object local position) and its local scale.
LayoutFrame LayoutChild(const LayoutFrame& parent, const RectLayout& r, Vec2 offset = {},
                        Vec2 localScale = {1, 1});

// Screen pixels per canvas unit for a screen size, a reference resolution and a match value
// (0 width .. 1 height).
float CanvasScaleFactor(Vec2 screen, Vec2 reference = kReferenceResolution, float match = 0);

// Intersection of two rectangles (zero-sized when they do not overlap).
Rect Intersect(const Rect& a, const Rect& b);

class Canvas;

class RectTransform : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};

  RectLayout layout() const { return {anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta}; }
  // Size of the element in its own local units (what sizeDelta gives with the anchors applied).
  Vec2 rectSize() const;

  // Rectangle in screen pixels; an empty rectangle when the element is under no canvas.
  Rect WorldRect() const;
  bool ContainsScreenPoint(Vec2 screenPoint) const;

  // Helpers for code that builds layouts.
  void Stretch() {  // fill the parent
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
  }

  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;
};

class Canvas : public Component {
 public:
  // Root canvases draw and receive the pointer in ascending sortingOrder (ties: hierarchy order).
  int sortingOrder = 0;
  Vec2 referenceResolution = kReferenceResolution;
  float matchWidthOrHeight = 0;

  // Screen pixels per canvas unit for the current world's screen.
  float scaleFactor() const;
  // The canvas size in canvas units (1080 wide for a portrait screen at match 0).
  Vec2 size() const;
  // True when no Canvas is above this one; a nested canvas lays out as a plain element.
  bool isRootCanvas() const;

  void Awake() override;
  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;
};

// One step down the hierarchy: the frame of `obj` inside its parent's frame.
LayoutFrame LayoutStep(const GameObject& obj, const LayoutFrame& parent);
// The frame of a root canvas: the whole screen, at the canvas's scale factor.
LayoutFrame RootCanvasFrame(const Canvas& canvas);
// Frame of any object: nothing when it is not under a root canvas.
std::optional<LayoutFrame> FrameOf(const GameObject& obj);
// The root canvas an object belongs to (itself included), or nullptr.
Canvas* RootCanvasOf(const GameObject& obj);

}  // namespace engine::ui
