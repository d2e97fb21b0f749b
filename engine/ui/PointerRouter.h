#pragma once
// Routes the pointer of engine::Input to UI elements, once a frame in the world's input phase.
//
// Hit test: every root Canvas of the world, in ascending sortingOrder (ties: hierarchy order),
// walked depth first in hierarchy order; later elements are on top of earlier ones, so later
// siblings lie above earlier ones and children above their parents. An element can be hit when
// its object is active in the hierarchy, the point is inside its rectangle (and inside every
// RectMask above it), and it carries an active, enabled Graphic with raycastTarget on or an
// active, enabled PointerHandler component (a Button needs no picture to be pressed).
//
// A press goes to the nearest object, from the hit element up through its parents, with an
// active, enabled component whose HandlesPress() is true; the drag of that press goes to the
// nearest such object whose component HandlesDrag() (the pressed element itself, or a scroll
// list it lies in). Events are delivered to every active, enabled handler component on the
// chosen object, in component order:
//   down      OnPointerDown to the press target; the selection moves to it (OnDeselect on the
//             old selection, OnSelect on the new one; a press on nothing clears it).
//   move      once the pointer has moved dragThreshold pixels from the press: OnBeginDrag then
//             OnDrag to the drag target. When the drag target is not the press target, the press
//             target gets OnPointerUp at that moment and no click follows.
//             Then OnDrag each frame the pointer moves.
//   up        OnPointerUp to the press target; OnPointerClick too when the element under the
//             pointer resolves to the same press target; then OnEndDrag if a drag began.
// A target that was deactivated, disabled or destroyed meanwhile gets nothing.
#include <functional>
#include <vector>

#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"

namespace engine::ui {

// An element in draw order, with the clip rectangle of the masks above it.
struct UiElement {
  GameObject* object = nullptr;
  Rect rect;  // screen pixels
  Rect clip;  // screen pixels; the whole screen when no mask is above
  Canvas* canvas = nullptr;
};

// Every active element under the root canvases of `world`, back to front (the order in which
// the renderer draws and the reverse of the order in which the pointer hits).
std::vector<UiElement> CollectElements(World& world);

// Topmost element at `screenPoint` that can be hit, or nullptr.
GameObject* RaycastTop(World& world, Vec2 screenPoint);
// The object a press at `screenPoint` goes to (the nearest one from the topmost hit element up
// through its parents with an active, enabled press handler), or nullptr.
GameObject* PressTargetAt(World& world, Vec2 screenPoint);

class PointerRouter {
 public:
  // Pixels the pointer must travel from the press before a drag begins.
  float dragThreshold = 10;

  // The router of a world; it hooks itself into that world's input phase on first use.
  static PointerRouter& Of(World& world);

  // The currently selected (last pressed) handler, or nullptr.
  Component* selected() const { return selected_.Get(); }
  GameObject* pressTarget() const { return press_.Get(); }
  GameObject* dragTarget() const { return dragging_ ? drag_.Get() : nullptr; }
  void ClearSelection();

  // Runs one frame of routing against the world's input (called by the input phase).
  void Process(World& world);

 private:
  void Attach(World& world);
  void Press(World& world, Vec2 pos, int touches);
  void Release(World& world, Vec2 pos, int touches);
  void Move(Vec2 pos, int touches);
  void Select(Component* c);

  bool attached_ = false;
  bool held_ = false;
  bool dragging_ = false;
  bool clickEligible_ = false;
  Ref<GameObject> press_;
  Ref<GameObject> drag_;
  Ref<Component> selected_;
  Vec2 pressPosition_{};
  Vec2 lastPosition_{};
};

}  // namespace engine::ui
