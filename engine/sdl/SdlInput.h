#pragma once
// The window's input: the mouse or a touch screen as the finger, and the keyboard as a finger
// too, so a desktop player makes the same swipes a phone player would; Esc is the Back key.
#include <SDL.h>

#include <utility>

#include "engine/Input.h"
#include "engine/Math.h"

namespace engine::sdl {

// Arrow keys / WASD as a finger. A tap of up or down is a press, one quick vertical stroke
// (beyond the runner's 50-pixel swipe threshold in one frame) and a release; holding left or
// right is a held finger dragging sideways a few pixels every frame.
class KeyboardFinger {
 public:
  enum Key { Up, Down, Left, Right };
  static constexpr float kSwipePixels = 90;  // one frame's vertical stroke
  static constexpr float kSteerPixels = 7;   // sideways drag per frame while held

  void KeyDown(Key k);
  void KeyUp(Key k);
  // Releases everything (focus lost).
  void Reset();
  // The next press only lands the finger for one frame (a tap): no stroke, no drag. A waiting
  // run starts on the first finger movement; the key that starts it must not also jump or
  // steer. Set when the finger is made; the game sets it again for each new run.
  void ExpectStart() { startOnly_ = true; }

  struct State {
    bool held = false;
    Vec2 position{};
  };
  // Advances one frame; `centre` is where a new press starts.
  State Step(Vec2 centre);
  bool active() const { return state_.held || pendingVertical_ != 0 || left_ || right_; }

 private:
  State state_;
  int pendingVertical_ = 0;  // +1 up, -1 down, queued for the next held frame
  bool startOnly_ = true;
  bool tapping_ = false;  // the starting tap is down; it lifts on the next frame
  bool left_ = false, right_ = false;
};

// Maps a key to the finger's key; false for other keys.
bool FingerKeyOf(SDL_Keycode key, KeyboardFinger::Key& out);
// Esc, and the back key of a phone or a remote: the input's Back.
bool IsBackKey(SDL_Keycode key);

class SdlInput : public Input {
 public:
  // Screen size in pixels for mapping window coordinates (origin top-left) to the engine's
  // (origin bottom-left), and the ratio of drawable pixels to window points.
  void SetScreen(int width, int height, float pixelsPerPoint);
  void OnEvent(const SDL_Event& e);
  void Reset();                                // focus lost: let go of every finger and key
  void ExpectStart() { keys_.ExpectStart(); }  // see KeyboardFinger::ExpectStart

  void NewFrame() override;
  Vec2 pointerPosition() const override { return position_; }
  int touchCount() const override { return touches_; }
  bool pointerDown() const override { return down_; }
  bool pointerUp() const override { return up_; }
  bool pointerHeld() const override { return held_; }
  bool backPressed() const override { return back_; }

 private:
  Vec2 FromWindow(float x, float y) const;
  int width_ = 540, height_ = 960;
  float scale_ = 1;

  // Real pointer as the events left it, and edges seen since the last frame.
  bool mouseHeld_ = false;
  Vec2 mousePos_{};
  int fingers_ = 0;
  std::pair<SDL_TouchID, SDL_FingerID> pointerFinger_{};  // the first finger down
  bool pointerFingerDown_ = false;
  bool pressSeen_ = false, releaseSeen_ = false;
  bool deferredUp_ = false;

  KeyboardFinger keys_;
  bool keyFingerHeld_ = false;
  bool backSeen_ = false, back_ = false;  // Back went down since the last frame / this frame

  Vec2 position_{};
  bool held_ = false, down_ = false, up_ = false;
  int touches_ = 0;
};

}  // namespace engine::sdl
