// The window's input (mouse, touch and the keyboard's finger) fed with SDL events, and the
// SDL2_mixer backend on SDL's dummy driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/sdl/MixerAudio.h"
#include "engine/sdl/SdlInput.h"

namespace {

using engine::Vec2;
using engine::sdl::KeyboardFinger;
using engine::sdl::SdlInput;

SDL_Event Key(Uint32 type, SDL_Keycode k) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = k;
  return e;
}
SDL_Event Mouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}
SDL_Event Finger(Uint32 type, float x, float y, SDL_FingerID id = 0) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

struct Frame {
  bool held, down, up;
  Vec2 pos;
  int touches;
};
Frame Next(SdlInput& in) {
  in.NewFrame();
  return {in.pointerHeld(), in.pointerDown(), in.pointerUp(), in.pointerPosition(),
          in.touchCount()};
}

// The keyboard's first press only starts the run (see the test below); later presses swipe.
void StartTap(SdlInput& input) {
  input.OnEvent(Key(SDL_KEYDOWN, SDLK_UP));
  input.OnEvent(Key(SDL_KEYUP, SDLK_UP));
  input.NewFrame();
  input.NewFrame();
}

class InputTest : public ::testing::Test {
 protected:
  InputTest() { in.SetScreen(540, 960, 1); }
  SdlInput in;
};

// A waiting run starts on the first finger movement, so the key that starts it is a tap: the
// finger lands for one frame and lifts, without the jump, slide or steering of that key. The
// next press of the same key does its move; ExpectStart() waits for a start again.
TEST_F(InputTest, TheFirstKeyPressOnlyStartsTheRun) {
  for (SDL_Keycode key : {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_d}) {
    SCOPED_TRACE(SDL_GetKeyName(key));
    SdlInput input;
    input.SetScreen(540, 960, 1);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "a new input" : "after ExpectStart");
      input.OnEvent(Key(SDL_KEYDOWN, key));
      Frame press = Next(input);
      EXPECT_TRUE(press.down && press.held);
      Frame lift = Next(input);
      EXPECT_TRUE(lift.up && !lift.held);
      EXPECT_EQ(lift.pos, press.pos);  // no stroke, no drag
      input.OnEvent(Key(SDL_KEYUP, key));
      EXPECT_FALSE(Next(input).held);
      // The second press is the key's move.
      input.OnEvent(Key(SDL_KEYDOWN, key));
      Frame again = Next(input);
      ASSERT_TRUE(again.down);
      Frame moved = Next(input);
      EXPECT_TRUE(moved.held);
      EXPECT_NE(moved.pos, again.pos);
      input.OnEvent(Key(SDL_KEYUP, key));
      Next(input);
      Next(input);
      input.ExpectStart();
    }
  }
  // A side key held through the starting tap lands again and steers from there.
  in.OnEvent(Key(SDL_KEYDOWN, SDLK_RIGHT));
  Frame press = Next(in);
  EXPECT_TRUE(Next(in).up);
  Frame again = Next(in);
  EXPECT_TRUE(again.down);
  EXPECT_EQ(again.pos, press.pos);
  EXPECT_FLOAT_EQ(Next(in).pos.x, press.pos.x + KeyboardFinger::kSteerPixels);
}

TEST_F(InputTest, VerticalKeysSwipeBeyondTheRunnersThresholdInOneFrame) {
  // Arrows and WASD alike; the runner jumps or slides on a vertical move over 50 pixels.
  struct Case {
    SDL_Keycode key;
    float dy;
  } cases[] = {{SDLK_UP, 1}, {SDLK_w, 1}, {SDLK_DOWN, -1}, {SDLK_s, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.key));
    SdlInput input;
    input.SetScreen(540, 960, 1);
    StartTap(input);
    input.OnEvent(Key(SDL_KEYDOWN, c.key));
    input.OnEvent(Key(SDL_KEYUP, c.key));  // a quick tap still swipes
    Frame press = Next(input);
    EXPECT_TRUE(press.down && press.held);
    EXPECT_EQ(press.touches, 1);
    Frame stroke = Next(input);
    EXPECT_TRUE(stroke.held && !stroke.down);
    float dy = stroke.pos.y - press.pos.y, dx = stroke.pos.x - press.pos.x;
    EXPECT_GT(dy * c.dy, 50);
    EXPECT_EQ(dx, 0);
    Frame release = Next(input);
    EXPECT_TRUE(release.up && !release.held);
    EXPECT_EQ(release.touches, 0);
    Frame idle = Next(input);
    EXPECT_FALSE(idle.held || idle.down || idle.up);
  }
}

TEST_F(InputTest, HeldSideKeysDragSidewaysEveryFrameUntilReleased) {
  StartTap(in);
  in.OnEvent(Key(SDL_KEYDOWN, SDLK_LEFT));
  Frame press = Next(in);
  ASSERT_TRUE(press.down);
  float x = press.pos.x;
  for (int i = 0; i < 5; ++i) {
    Frame f = Next(in);
    EXPECT_TRUE(f.held);
    EXPECT_FLOAT_EQ(f.pos.x, x - KeyboardFinger::kSteerPixels);
    EXPECT_FLOAT_EQ(f.pos.y, press.pos.y);
    x = f.pos.x;
  }
  // Up while steering: one vertical stroke inside the same held finger, steering continues.
  in.OnEvent(Key(SDL_KEYDOWN, SDLK_UP));
  Frame both = Next(in);
  EXPECT_TRUE(both.held && !both.down);
  EXPECT_GT(both.pos.y - press.pos.y, 50);
  EXPECT_FLOAT_EQ(both.pos.x, x - KeyboardFinger::kSteerPixels);
  in.OnEvent(Key(SDL_KEYUP, SDLK_LEFT));
  EXPECT_TRUE(Next(in).up);
  EXPECT_FALSE(Next(in).held);
}

TEST_F(InputTest, MouseIsTheFingerWithTheOriginAtTheBottomLeft) {
  in.OnEvent(Mouse(SDL_MOUSEBUTTONDOWN, 100, 900));
  Frame down = Next(in);
  EXPECT_TRUE(down.down && down.held);
  EXPECT_EQ(down.pos, (Vec2{100, 60}));
  in.OnEvent(Mouse(SDL_MOUSEMOTION, 130, 880));
  Frame moved = Next(in);
  EXPECT_TRUE(moved.held && !moved.down);
  EXPECT_EQ(moved.pos, (Vec2{130, 80}));
  // Keys do nothing while the real finger is down.
  in.OnEvent(Key(SDL_KEYDOWN, SDLK_UP));
  EXPECT_EQ(Next(in).pos, (Vec2{130, 80}));
  in.OnEvent(Mouse(SDL_MOUSEBUTTONUP, 130, 880));
  Frame up = Next(in);
  EXPECT_TRUE(up.up && !up.held);
  // A click within one frame: down on one frame, up on the next, so no click is lost.
  in.OnEvent(Mouse(SDL_MOUSEBUTTONDOWN, 10, 10));
  in.OnEvent(Mouse(SDL_MOUSEBUTTONUP, 10, 10));
  Frame a = Next(in), b = Next(in);
  EXPECT_TRUE(a.down && !a.up);
  EXPECT_TRUE(b.up && !b.down && !b.held);
}

TEST_F(InputTest, TouchesCountFingersAndFocusLossLetsGo) {
  in.OnEvent(Finger(SDL_FINGERDOWN, 0.5f, 0.25f));
  Frame one = Next(in);
  EXPECT_TRUE(one.down);
  EXPECT_EQ(one.pos, (Vec2{270, 720}));
  EXPECT_EQ(one.touches, 1);
  in.OnEvent(Finger(SDL_FINGERDOWN, 0.1f, 0.1f));
  EXPECT_EQ(Next(in).touches, 2);
  in.Reset();
  Frame gone = Next(in);
  EXPECT_TRUE(gone.up && !gone.held);
  EXPECT_EQ(gone.touches, 0);
}

// The pointer is the first finger: a second finger landing or moving elsewhere does not move it
// (it would read as one swipe across the screen), also after the first one lifts.
TEST_F(InputTest, OnlyTheFirstFingerMovesThePointer) {
  in.OnEvent(Finger(SDL_FINGERDOWN, 0.5f, 0.5f, 7));
  Frame first = Next(in);
  ASSERT_TRUE(first.down);
  EXPECT_EQ(first.pos, (Vec2{270, 480}));
  in.OnEvent(Finger(SDL_FINGERDOWN, 0.9f, 0.1f, 3));
  in.OnEvent(Finger(SDL_FINGERMOTION, 0.95f, 0.05f, 3));
  Frame two = Next(in);
  EXPECT_EQ(two.touches, 2);
  EXPECT_EQ(two.pos, first.pos);
  in.OnEvent(Finger(SDL_FINGERMOTION, 0.6f, 0.5f, 7));
  EXPECT_EQ(Next(in).pos, (Vec2{324, 480}));
  in.OnEvent(Finger(SDL_FINGERUP, 0.6f, 0.5f, 7));
  in.OnEvent(Finger(SDL_FINGERMOTION, 0.1f, 0.9f, 3));
  Frame rest = Next(in);
  EXPECT_TRUE(rest.held);
  EXPECT_EQ(rest.pos, (Vec2{324, 480}));
  in.OnEvent(Finger(SDL_FINGERUP, 0.1f, 0.9f, 3));
  EXPECT_TRUE(Next(in).up);
  // The next first finger is followed again.
  in.OnEvent(Finger(SDL_FINGERDOWN, 0.25f, 0.75f, 3));
  EXPECT_EQ(Next(in).pos, (Vec2{135, 240}));
}

// Esc is the Back key, not a finger: one press is one frame of backPressed, a held key's
// repeats are no new presses, and neither Esc nor the phone's back key moves the finger.
TEST_F(InputTest, EscIsTheBackKeyForOneFramePerPress) {
  for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_AC_BACK}) {
    SCOPED_TRACE(SDL_GetKeyName(key));
    SdlInput input;
    input.SetScreen(540, 960, 1);
    input.NewFrame();
    EXPECT_FALSE(input.backPressed());
    input.OnEvent(Key(SDL_KEYDOWN, key));
    Frame f = Next(input);
    EXPECT_TRUE(input.backPressed());
    EXPECT_FALSE(f.down || f.held) << "Back is no touch";
    SDL_Event repeat = Key(SDL_KEYDOWN, key);
    repeat.key.repeat = 1;
    input.OnEvent(repeat);
    Next(input);
    EXPECT_FALSE(input.backPressed()) << "a repeat of the held key";
    input.OnEvent(Key(SDL_KEYUP, key));
    Next(input);
    EXPECT_FALSE(input.backPressed());
    // Two presses before one frame are one Back; a focus loss drops a pending one.
    input.OnEvent(Key(SDL_KEYDOWN, key));
    input.OnEvent(Key(SDL_KEYDOWN, key));
    Next(input);
    EXPECT_TRUE(input.backPressed());
    Next(input);
    EXPECT_FALSE(input.backPressed());
    input.OnEvent(Key(SDL_KEYDOWN, key));
    input.Reset();
    Next(input);
    EXPECT_FALSE(input.backPressed());
  }
  // The finger's keys are no Back.
  in.OnEvent(Key(SDL_KEYDOWN, SDLK_UP));
  Next(in);
  EXPECT_FALSE(in.backPressed());
}

// --- audio ----------------------------------------------------------------------------------

std::shared_ptr<engine::AudioClip> Clip(const char* name) {
  auto c = std::make_shared<engine::AudioClip>();
  c->path = std::string("Sound/") + name;
  c->file = std::string(ENDLESS_RESOURCES_DIR) + "/Sound/" + name + ".wav";
  return c;
}

TEST(MixerAudioTest, NoAudioDeviceIsOneLogLineAndNoBackend) {
  const char* old = std::getenv("SDL_AUDIODRIVER");
  std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  engine::LogCapture log;
  auto audio = engine::sdl::MixerAudio::Open();
  EXPECT_EQ(audio, nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.Contains("No audio device"));
  if (old)
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
}

TEST(MixerAudioTest, SourcesPlayLoopStopAndFallSilentAfterTheBackend) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto audio = engine::sdl::MixerAudio::Open();
  ASSERT_NE(audio, nullptr);
  auto music = audio->CreateSource();
  auto effects = audio->CreateSource();
  EXPECT_FALSE(music->isPlaying());
  music->Play();  // no clip: nothing
  EXPECT_FALSE(music->isPlaying());
  music->clip = Clip("background");
  music->loop = true;
  music->volume = 0.5f;
  music->Play();
  EXPECT_TRUE(music->isPlaying());
  music->Pause();
  EXPECT_FALSE(music->isPlaying());
  music->Play();
  EXPECT_TRUE(music->isPlaying());
  effects->PlayOneShot(Clip("eat"), 0.5f);
  EXPECT_FALSE(effects->isPlaying());  // a one-shot is not the source's own clip
  EXPECT_TRUE(music->isPlaying());
  {
    engine::LogCapture log;
    effects->PlayOneShot(Clip("no-such-sound"));
    EXPECT_TRUE(log.Contains("Sound/no-such-sound"));
  }
  music->Stop();
  EXPECT_FALSE(music->isPlaying());
  music->Play();
  audio.reset();
  EXPECT_FALSE(music->isPlaying());
  music->Play();
  effects->PlayOneShot(Clip("eat"));
  EXPECT_FALSE(music->isPlaying());
}

}  // namespace
