// The scripted finger that tests, headless runs and bots drive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Input.h"

using namespace engine;

namespace {

// Drives a ScriptedInput frame by frame and checks what a game would read from it. Script calls
// such as Press or MoveTo only take effect at the following NewFrame, so a test acts, calls
// NewFrame, then reads. The table test gathers the readings into one Seen value per frame; the
// later tests check the delay itself and the back button.
struct Seen {
  bool down, up, held;
  int touches;
  Vec2 position;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the fields when a comparison
// fails.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "down=" << s.down << " up=" << s.up << " held=" << s.held << " touches=" << s.touches
      << " at (" << s.position.x << "," << s.position.y << ")";
}

// One frame: what the script does before it, then what the frame reads.
struct FrameCase {
  std::string script;
  std::function<void(ScriptedInput&)> act;
  Seen want;
};

TEST(ScriptedInputTest, EdgesLastOneFrameAndTheHeldFingerCountsAsOneTouch) {
  ScriptedInput in;
  // The rows share one input, so order matters: the 2 set by "second finger" reads as 0 after the
  // release and as 2 again at "press again".
  const std::vector<FrameCase> frames{
      {"nothing yet", [](ScriptedInput&) {}, {false, false, false, 0, {0, 0}}},
      {"press",
       [](ScriptedInput& i) {
         i.Press({10, 20});
       },
       {true, false, true, 1, {10, 20}}},
      {"hold", [](ScriptedInput&) {}, {false, false, true, 1, {10, 20}}},
      {"drag",
       [](ScriptedInput& i) {
         i.MoveTo({30, 20});
       },
       {false, false, true, 1, {30, 20}}},
      {"second finger",
       [](ScriptedInput& i) { i.SetTouchCount(2); },
       {false, false, true, 2, {30, 20}}},
      {"release", [](ScriptedInput& i) { i.Release(); }, {false, true, false, 0, {30, 20}}},
      {"idle", [](ScriptedInput&) {}, {false, false, false, 0, {30, 20}}},
      {"hover",
       [](ScriptedInput& i) {
         i.MoveTo({5, 5});
       },
       {false, false, false, 0, {5, 5}}},
      // The extra finger set earlier stays until changed.
      {"press again",
       [](ScriptedInput& i) {
         i.Press({7, 8});
       },
       {true, false, true, 2, {7, 8}}},
      {"one finger", [](ScriptedInput& i) { i.SetTouchCount(1); }, {false, false, true, 1, {7, 8}}},
  };
  for (const FrameCase& f : frames) {
    SCOPED_TRACE(f.script);
    f.act(in);
    in.NewFrame();
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((Seen{in.pointerDown(), in.pointerUp(), in.pointerHeld(), in.touchCount(),
                    in.pointerPosition()}),
              f.want);
  }
}

TEST(ScriptedInputTest, ScriptChangesWaitForTheNextFrame) {
  ScriptedInput in;
  in.NewFrame();
  in.Press({1, 2});
  // The press is already scripted, yet the readings still belong to the frame begun before it.
  EXPECT_FALSE(in.pointerHeld());
  EXPECT_EQ(in.touchCount(), 0);
  EXPECT_EQ(in.pointerPosition(), (Vec2{0, 0}));
  in.NewFrame();
  EXPECT_TRUE(in.pointerDown());
  EXPECT_EQ(in.pointerPosition(), (Vec2{1, 2}));
}

TEST(ScriptedInputTest, BackLastsTheNextFrameOnlyAndLeavesTheFingerAlone) {
  ScriptedInput in;
  in.Press({3, 4});
  in.NewFrame();
  in.PressBack();
  EXPECT_FALSE(in.backPressed()) << "not before the next frame";
  in.NewFrame();
  EXPECT_TRUE(in.backPressed());
  EXPECT_TRUE(in.pointerHeld());
  // The press edge was used up by the first NewFrame, so a back press must not raise it again.
  EXPECT_FALSE(in.pointerDown() || in.pointerUp());
  in.NewFrame();
  EXPECT_FALSE(in.backPressed());
}

}  // namespace
