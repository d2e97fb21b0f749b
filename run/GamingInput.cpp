/*
 * Follows the pointer between press and release and sends its change of position on each update.
 * Press stores the starting point, Update moves it on, and release or disabling clears it, so a
 * new press never measures from an old position.
 */
#include "run/GamingInput.h"

#include "core/EventMgr.h"
#include "engine/Input.h"
#include "engine/Services.h"
#include "engine/ui/PointerRouter.h"

void GamingInput::Awake() {
  // Pointer events reach the element only through the router of its world.
  engine::ui::PointerRouter::Of(engine::World::Current());
}

engine::Vec3 GamingInput::PointerNow() {
  engine::Vec2 p = engine::World::Current().services().input->pointerPosition();
  return {p.x, p.y, 0};
}

void GamingInput::OnPointerDown(const engine::ui::PointerEventData& e) {
  Selectable::OnPointerDown(e);
  _pointMove = true;
  _lastMousePoint = PointerNow();
  EventMgr<GameEvent>::Dispatch(GameEvent::GamingInputDown);
}

void GamingInput::OnPointerUp(const engine::ui::PointerEventData& e) {
  Selectable::OnPointerUp(e);
  _pointMove = false;
  _lastMousePoint.reset();
  EventMgr<GameEvent>::Dispatch(GameEvent::GamingInputUp);
}

// Disabling counts as a release, since no pointer-up may follow; the event goes out even if
// nothing was held.
void GamingInput::OnDisable() {
  Selectable::OnDisable();
  _pointMove = false;
  _lastMousePoint.reset();
  EventMgr<GameEvent>::Dispatch(GameEvent::GamingInputUp);
}

void GamingInput::Update() {
  if (!_pointMove || engine::World::Current().services().input->touchCount() != 1) return;
  engine::Vec3 now = PointerNow();
  engine::Vec3 last = _lastMousePoint.value_or(now);
  // From {100, 200} to {103, 260} this sends {3, 60, 0}; a finger at rest still sends a zero
  // movement.
  EventMgr<GameEvent>::Dispatch(GameEvent::GamingInputMove, now - last);
  _lastMousePoint = now;
}
