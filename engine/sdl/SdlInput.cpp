#include "engine/sdl/SdlInput.h"

#include <algorithm>

namespace engine::sdl {

void KeyboardFinger::KeyDown(Key k) {
  switch (k) {
    case Up:
      pendingVertical_ = 1;
      break;
    case Down:
      pendingVertical_ = -1;
      break;
    case Left:
      left_ = true;
      break;
    case Right:
      right_ = true;
      break;
  }
}

void KeyboardFinger::KeyUp(Key k) {
  if (k == Left) left_ = false;
  if (k == Right) right_ = false;
}

void KeyboardFinger::Reset() {
  state_ = {};
  pendingVertical_ = 0;
  left_ = right_ = false;
  tapping_ = false;
}

KeyboardFinger::State KeyboardFinger::Step(Vec2 centre) {
  bool wanted = pendingVertical_ != 0 || left_ || right_;
  if (tapping_) {
    // The starting tap lifts; a side key still held lands again next frame and steers.
    tapping_ = false;
    state_.held = false;
    return state_;
  }
  if (!state_.held) {
    // The press frame: the finger lands and has not moved yet.
    if (wanted) state_ = {true, centre};
    if (wanted && startOnly_) {
      startOnly_ = false;
      tapping_ = true;
      pendingVertical_ = 0;  // the stroke of the starting key is dropped
    }
    return state_;
  }
  if (!wanted) {
    state_.held = false;
    return state_;
  }
  state_.position.x += (right_ ? kSteerPixels : 0) - (left_ ? kSteerPixels : 0);
  state_.position.y += float(pendingVertical_) * kSwipePixels;
  pendingVertical_ = 0;
  return state_;
}

bool IsBackKey(SDL_Keycode key) {
  return key == SDLK_ESCAPE || key == SDLK_AC_BACK;
}

bool FingerKeyOf(SDL_Keycode key, KeyboardFinger::Key& out) {
  switch (key) {
    case SDLK_UP:
    case SDLK_w:
      out = KeyboardFinger::Up;
      return true;
    case SDLK_DOWN:
    case SDLK_s:
      out = KeyboardFinger::Down;
      return true;
    case SDLK_LEFT:
    case SDLK_a:
      out = KeyboardFinger::Left;
      return true;
    case SDLK_RIGHT:
    case SDLK_d:
      out = KeyboardFinger::Right;
      return true;
    default:
      return false;
  }
}

void SdlInput::SetScreen(int width, int height, float pixelsPerPoint) {
  width_ = width;
  height_ = height;
  scale_ = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
}

Vec2 SdlInput::FromWindow(float x, float y) const {
  return {x * scale_, float(height_) - y * scale_};
}

void SdlInput::OnEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      mouseHeld_ = true;
      pressSeen_ = true;
      mousePos_ = FromWindow(float(e.button.x), float(e.button.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      if (mouseHeld_) releaseSeen_ = true;
      mouseHeld_ = false;
      mousePos_ = FromWindow(float(e.button.x), float(e.button.y));
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      mousePos_ = FromWindow(float(e.motion.x), float(e.motion.y));
      break;
    case SDL_FINGERDOWN:
      if (fingers_++ == 0) {
        pressSeen_ = true;
        pointerFinger_ = {e.tfinger.touchId, e.tfinger.fingerId};
        pointerFingerDown_ = true;
      }
      [[fallthrough]];
    case SDL_FINGERMOTION:
      // Touch coordinates are fractions of the window. Only the first finger is the pointer: a
      // second one moving it would read as a swipe of the whole distance between them.
      if (pointerFingerDown_ && pointerFinger_ == std::pair{e.tfinger.touchId, e.tfinger.fingerId})
        mousePos_ = {e.tfinger.x * float(width_), float(height_) * (1 - e.tfinger.y)};
      break;
    case SDL_FINGERUP:
      // The first finger lifting leaves the pointer where it was until every finger is up.
      if (pointerFinger_ == std::pair{e.tfinger.touchId, e.tfinger.fingerId})
        pointerFingerDown_ = false;
      if (fingers_ > 0 && --fingers_ == 0) releaseSeen_ = true;
      break;
    case SDL_KEYDOWN: {
      KeyboardFinger::Key k;
      if (e.key.repeat) break;  // a held key is one press
      if (IsBackKey(e.key.keysym.sym))
        backSeen_ = true;
      else if (FingerKeyOf(e.key.keysym.sym, k))
        keys_.KeyDown(k);
      break;
    }
    case SDL_KEYUP: {
      KeyboardFinger::Key k;
      if (FingerKeyOf(e.key.keysym.sym, k)) keys_.KeyUp(k);
      break;
    }
    default:
      break;
  }
}

void SdlInput::Reset() {
  keys_.Reset();
  backSeen_ = false;
  if (mouseHeld_ || fingers_ > 0) releaseSeen_ = true;
  mouseHeld_ = false;
  fingers_ = 0;
  pointerFingerDown_ = false;
}

void SdlInput::NewFrame() {
  back_ = backSeen_;
  backSeen_ = false;
  down_ = up_ = false;
  bool realHeld = mouseHeld_ || fingers_ > 0;
  if (deferredUp_) {
    // A click shorter than one frame: its release shows one frame after its press.
    deferredUp_ = false;
    up_ = true;
    held_ = false;
  } else if (held_ && !keyFingerHeld_) {
    // The real finger is down.
    if (!realHeld || (releaseSeen_ && pressSeen_)) {
      // Let go (a new press within the same frame follows on the next one).
      up_ = true;
      held_ = false;
      if (!realHeld) pressSeen_ = false;
    } else {
      pressSeen_ = false;
    }
    releaseSeen_ = false;
  } else if (pressSeen_) {
    if (keyFingerHeld_) {
      // The keyboard's finger lifts first; the real press lands on the next frame.
      up_ = true;
      held_ = keyFingerHeld_ = false;
      keys_.Reset();
    } else {
      down_ = held_ = true;
      pressSeen_ = releaseSeen_ = false;
      if (!realHeld) deferredUp_ = true;
    }
  } else {
    // No real finger: the keyboard's.
    releaseSeen_ = false;
    auto st = keys_.Step({float(width_) / 2, float(height_) * 0.4f});
    held_ = st.held;
    down_ = held_ && !keyFingerHeld_;
    up_ = !held_ && keyFingerHeld_;
    keyFingerHeld_ = held_;
    if (held_ || up_) position_ = st.position;
    touches_ = held_ ? 1 : 0;
    if (!held_ && !up_) position_ = mousePos_;
    return;
  }
  position_ = mousePos_;
  touches_ = held_ ? std::max(1, fingers_) : 0;
}

}  // namespace engine::sdl
