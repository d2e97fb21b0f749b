#pragma once
// Pointer input: the mouse or a touch screen is "the finger". Positions are screen pixels with
// the origin at the bottom-left (y up), as the UI's canvas expects. Besides the finger, the one
// key every platform has: Back (Esc on a desktop, a phone's back key); what it does is the
// game's to decide.
#include <vector>

#include "engine/Math.h"

namespace engine {

class Input {
 public:
  virtual ~Input() = default;
  // Called by the world at the start of every frame, before anything reads the state.
  virtual void NewFrame() = 0;
  virtual Vec2 pointerPosition() const = 0;
  // Fingers on the screen; a pressed mouse button counts as one.
  virtual int touchCount() const = 0;
  virtual bool pointerDown() const = 0;  // went down this frame
  virtual bool pointerUp() const = 0;    // went up this frame
  virtual bool pointerHeld() const = 0;  // is down now
  // The Back key went down this frame (true for exactly one frame per press).
  virtual bool backPressed() const { return false; }
};

// Deterministic input for tests, headless runs and bots: the script sets the state for the next
// frame; NewFrame() makes it current (down/up edges last exactly one frame).
class ScriptedInput : public Input {
 public:
  void Press(Vec2 at);        // finger down at a point
  void MoveTo(Vec2 at);       // finger (held or not) moves
  void Release();             // finger up
  void SetTouchCount(int n);  // extra fingers, for multi-touch cases (held finger counts)
  void PressBack();           // the Back key, for the next frame only

  void NewFrame() override;
  Vec2 pointerPosition() const override { return position_; }
  int touchCount() const override { return touches_; }
  bool pointerDown() const override { return down_; }
  bool pointerUp() const override { return up_; }
  bool pointerHeld() const override { return held_; }
  bool backPressed() const override { return back_; }

 private:
  Vec2 position_{}, nextPosition_{};
  bool back_ = false, nextBack_ = false;
  bool held_ = false, nextHeld_ = false;
  bool down_ = false, up_ = false;
  int touches_ = 0, extraTouches_ = 0;
};

}  // namespace engine
