/*
 * Setters stage values that NewFrame() makes current, deriving the edges from the old and new held
 * state, so a Press undone by a Release before the next frame gives no down edge.
 */
#include "engine/Input.h"

namespace engine {

void ScriptedInput::Press(Vec2 at) {
  nextPosition_ = at;
  nextHeld_ = true;
}
void ScriptedInput::MoveTo(Vec2 at) {
  nextPosition_ = at;
}
void ScriptedInput::Release() {
  nextHeld_ = false;
}
void ScriptedInput::SetTouchCount(int n) {
  extraTouches_ = n > 1 ? n - 1 : 0;
}

void ScriptedInput::PressBack() {
  nextBack_ = true;
}

void ScriptedInput::NewFrame() {
  back_ = nextBack_;
  nextBack_ = false;
  down_ = nextHeld_ && !held_;
  up_ = !nextHeld_ && held_;
  held_ = nextHeld_;
  position_ = nextPosition_;
  touches_ = held_ ? 1 + extraTouches_ : 0;
}

}  // namespace engine
