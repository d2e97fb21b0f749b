/*
 * Flattens the hierarchy into a back-to-front list of laid-out elements for each hit test and
 * walks it from the end, so what is drawn last is hit first. Process turns one frame of input into
 * Press, Move and Release, which pick objects through that test and send events through Deliver.
 * Targets are kept as Refs between frames because handlers may destroy objects at any point. The
 * press state lasts until Release, while the selection outlives it.
 */
#include "engine/ui/PointerRouter.h"

#include <algorithm>

#include "engine/Input.h"
#include "engine/Services.h"

namespace engine::ui {
namespace {

enum class Role { Press, Drag };

bool Takes(const PointerHandler& h, Role role) {
  return role == Role::Press ? h.HandlesPress() : h.HandlesDrag();
}

// `handler` points into the component behind `comp`, so it may be used only after `comp.Get()` has
// returned non-null.
struct Target {
  Ref<Component> comp;
  PointerHandler* handler;
};

// Active, enabled handler components of `obj` that take `role`.
std::vector<Target> HandlersOf(GameObject& obj, Role role) {
  std::vector<Target> out;
  for (const auto& c : obj.components()) {
    auto* h = dynamic_cast<PointerHandler*>(c.get());
    if (h && c->isActiveAndEnabled() && Takes(*h, role)) out.push_back({c->ref(), h});
  }
  return out;
}

// Nearest object from `hit` up through its parents with a handler for `role`.
GameObject* Resolve(GameObject* hit, Role role) {
  for (GameObject* o = hit; o; o = o->parent())
    if (!HandlersOf(*o, role).empty()) return o;
  return nullptr;
}

template <class Fn>
void Deliver(GameObject* obj, Role role, Fn&& fn) {
  // Accepting null lets callers pass a Ref's Get() directly. The handler list is a snapshot, so a
  // component added during delivery waits for the next event.
  if (!obj || obj->destroyed()) return;
  // Handlers may destroy or disable anything, so each is checked again before its turn.
  for (auto& t : HandlersOf(*obj, role))
    if (Component* c = t.comp.Get(); c && c->isActiveAndEnabled()) fn(*t.handler);
}

// A handler of either role counts, so one that takes only drags still stops the search from
// reaching elements beneath it.
bool IsHitTarget(const GameObject& obj) {
  for (const auto& c : obj.components()) {
    if (!c->isActiveAndEnabled()) continue;
    if (auto* g = dynamic_cast<const Graphic*>(c.get()); g && g->raycastTarget) return true;
    if (dynamic_cast<const PointerHandler*>(c.get())) return true;
  }
  return false;
}

bool HasMask(const GameObject& obj) {
  auto* m = obj.GetComponent<RectMask>();
  return m && m->enabled();
}

// `clip` is passed by value, so a mask narrows it for its own descendants and not for its
// siblings. The element is stored before the narrowing: a mask does not clip itself.
void Visit(GameObject* obj, const LayoutFrame& frame, Rect clip, Canvas* canvas,
           std::vector<UiElement>& out) {
  out.push_back({obj, frame.rect, clip, canvas});
  if (HasMask(*obj)) clip = Intersect(clip, frame.rect);
  for (GameObject* child : obj->children())
    if (child->activeSelf() && !child->destroyed())
      Visit(child, LayoutStep(*child, frame), clip, canvas, out);
}

}  // namespace

std::vector<UiElement> CollectElements(World& world) {
  std::vector<Canvas*> canvases;
  // Nested canvases are left out because Visit reaches them through their root; starting from them
  // too would list their elements twice.
  for (Canvas* c : world.FindObjectsOfType<Canvas>())
    if (c->enabled() && c->isRootCanvas()) canvases.push_back(c);
  // Stability keeps ties in the order they were found: A, B, C with orders 5, 0, 5 become B, A, C.
  std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
    return a->sortingOrder < b->sortingOrder;
  });
  std::vector<UiElement> out;
  for (Canvas* c : canvases) {
    LayoutFrame root = RootCanvasFrame(*c);
    Visit(&c->gameObject(), root, root.rect, c, out);
  }
  return out;
}

GameObject* RaycastTop(World& world, Vec2 p) {
  auto elements = CollectElements(world);
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    if (it->clip.width <= 0 || it->clip.height <= 0 || !it->clip.Contains(p)) continue;
    if (it->rect.width <= 0 || it->rect.height <= 0 || !it->rect.Contains(p)) continue;
    if (IsHitTarget(*it->object)) return it->object;
  }
  return nullptr;
}

GameObject* PressTargetAt(World& world, Vec2 p) {
  return Resolve(RaycastTop(world, p), Role::Press);
}

PointerRouter& PointerRouter::Of(World& world) {
  auto& router = world.Extension<PointerRouter>();
  // Attaching twice would run Process twice a frame.
  if (!router.attached_) router.Attach(world);
  return router;
}

void PointerRouter::Attach(World& world) {
  attached_ = true;
  World* w = &world;
  // The router lives as long as the world, so the handler never outlives it.
  world.AddPhaseHandler(World::Phase::Input, [this, w] { Process(*w); });
}

void PointerRouter::Process(World& world) {
  Input* in = world.services().input.get();
  if (!in) return;
  Vec2 pos = in->pointerPosition();
  int touches = in->touchCount();
  // This ends a press from an earlier frame. For a tap within one frame nothing is held yet, so
  // the edge is passed over here and the last check below releases it after Press.
  if (in->pointerUp() && held_) Release(world, pos, touches);
  if (in->pointerDown()) {
    if (held_) Release(world, pos, touches);
    Press(world, pos, touches);
  }
  if (held_) Move(pos, touches);
  // A press and release inside one frame, or a release the input never reported as an edge.
  if (held_ && !in->pointerHeld()) Release(world, pos, touches);
}

void PointerRouter::Press(World& world, Vec2 pos, int touches) {
  held_ = true;
  dragging_ = false;
  pressPosition_ = lastPosition_ = pos;
  GameObject* hit = RaycastTop(world, pos);
  GameObject* press = Resolve(hit, Role::Press);
  GameObject* drag = Resolve(hit, Role::Drag);
  press_ = press ? press->ref() : Ref<GameObject>();
  drag_ = drag ? drag->ref() : Ref<GameObject>();
  clickEligible_ = press != nullptr;

  // Every press handler on the object gets the down event, but just the first one becomes the
  // selection.
  Component* select = nullptr;
  if (press) {
    auto handlers = HandlersOf(*press, Role::Press);
    if (!handlers.empty()) select = handlers.front().comp.Get();
  }
  // The selection changes before the down event, so the old selection finishes first. Its handlers
  // may destroy the target, hence the fresh `press_.Get()` below.
  Select(select);

  PointerEventData e{pos, {}, pressPosition_, touches};
  Deliver(press_.Get(), Role::Press, [&](PointerHandler& h) { h.OnPointerDown(e); });
}

void PointerRouter::Move(Vec2 pos, int touches) {
  PointerEventData e{pos, pos - lastPosition_, pressPosition_, touches};
  // The distance is a straight line from the press: with a threshold of 10, a move of (6, 8)
  // starts the drag. When one object is both targets, the press survives and a click can still
  // follow.
  if (!dragging_ && drag_ && (pos - pressPosition_).Length() >= dragThreshold) {
    dragging_ = true;
    if (press_.Get() != drag_.Get()) {
      // The drag belongs to something else (a scroll list): the press ends without a click.
      Deliver(press_.Get(), Role::Press, [&](PointerHandler& h) { h.OnPointerUp(e); });
      press_.Reset();
      clickEligible_ = false;
    }
    Deliver(drag_.Get(), Role::Drag, [&](PointerHandler& h) { h.OnBeginDrag(e); });
    // Sent in the same step with the same event; its delta covers this frame alone, while
    // pressPosition gives the whole travel.
    Deliver(drag_.Get(), Role::Drag, [&](PointerHandler& h) { h.OnDrag(e); });
  } else if (dragging_ && !(pos == lastPosition_)) {
    Deliver(drag_.Get(), Role::Drag, [&](PointerHandler& h) { h.OnDrag(e); });
  }
  lastPosition_ = pos;
}

void PointerRouter::Release(World& world, Vec2 pos, int touches) {
  held_ = false;
  PointerEventData e{pos, pos - lastPosition_, pressPosition_, touches};
  if (GameObject* press = press_.Get()) {
    Deliver(press, Role::Press, [&](PointerHandler& h) { h.OnPointerUp(e); });
    // OnPointerUp may have destroyed the target or moved the layout, so both are checked afresh at
    // the release position.
    if (clickEligible_ && press_.Get() == press &&
        Resolve(RaycastTop(world, pos), Role::Press) == press)
      Deliver(press, Role::Press, [&](PointerHandler& h) { h.OnPointerClick(e); });
  }
  if (dragging_) Deliver(drag_.Get(), Role::Drag, [&](PointerHandler& h) { h.OnEndDrag(e); });
  press_.Reset();
  drag_.Reset();
  dragging_ = false;
  clickEligible_ = false;
}

void PointerRouter::Select(Component* c) {
  Component* old = selected_.Get();
  if (old == c) return;
  // Stored before the callbacks so they see the new selection. It is read again below because
  // OnDeselect may change it.
  selected_ = c ? c->ref() : Ref<Component>();
  if (old)
    if (auto* h = dynamic_cast<PointerHandler*>(old)) h->OnDeselect();
  if (Component* now = selected_.Get())
    if (auto* h = dynamic_cast<PointerHandler*>(now)) h->OnSelect();
}

void PointerRouter::ClearSelection() {
  Select(nullptr);
}

}  // namespace engine::ui
