// The window's event pump on SDL's offscreen video driver: background means standing still (a
// lost focus only once the window had it), the close button quits, Esc is the game's Back key
// (it quits only a window without the player's input), and the first frame after a pause is a
// nominal one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/sdl/FrontEnd.h"

namespace {

void PushWindowEvent(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  SDL_PushEvent(&e);
}

SDL_Event EscDown() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  return e;
}

// A window on SDL's offscreen driver, drawn by SDL's software renderer: the GL ones would load a
// GL driver that CI machines lack.
std::unique_ptr<engine::sdl::FrontEnd> OpenTestWindow(bool realInput) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  engine::sdl::WindowOptions opt;
  opt.audio = false;
  opt.realInput = realInput;
  return engine::sdl::FrontEnd::OpenWindow(opt);
}

TEST(WindowTest, BackgroundPausesEscIsBackAndCloseQuits) {
#if defined(__SANITIZE_ADDRESS__)
  // SDL's video start-up leaks inside driver libraries it opens and closes again; their stacks
  // end in unloaded code, so no suppression can name them. The plain build runs this test.
  GTEST_SKIP() << "SDL video start-up leaks inside unloaded driver libraries";
#endif
  for (bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "close button" : "window event close");
    auto fe = OpenTestWindow(true);
    ASSERT_NE(fe, nullptr);
    engine::Services s;
    fe->Install(s);
    EXPECT_EQ(s.screenWidth, 540);
    EXPECT_EQ(s.screenHeight, 960);
    ASSERT_NE(s.input, nullptr);
    engine::World world(&s);
    EXPECT_TRUE(fe->PumpEvents(world));
    EXPECT_FALSE(fe->paused());
    fe->Pace(60);

    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(fe->PumpEvents(world));
    EXPECT_TRUE(fe->paused());
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(fe->PumpEvents(world));
    EXPECT_FALSE(fe->paused());
    // A window that never had the keyboard focus (no window manager gave it) keeps running.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    fe->PumpEvents(world);
    EXPECT_FALSE(fe->paused());
    // Once it had the focus, losing it stands the game still until it comes back.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    fe->PumpEvents(world);
    EXPECT_FALSE(fe->paused());
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    fe->PumpEvents(world);
    EXPECT_TRUE(fe->paused());
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    fe->PumpEvents(world);
    EXPECT_FALSE(fe->paused());
    // However long the pause was, the game goes on with one frame's step.
    EXPECT_FLOAT_EQ(fe->Pace(60), 1.f / 60);

    // Esc is the player's Back key for the next frame, not a quit.
    s.input->NewFrame();
    EXPECT_FALSE(s.input->backPressed());
    SDL_Event esc = EscDown();
    SDL_PushEvent(&esc);
    EXPECT_TRUE(fe->PumpEvents(world));
    EXPECT_FALSE(fe->quitRequested());
    s.input->NewFrame();
    EXPECT_TRUE(s.input->backPressed());
    EXPECT_FALSE(s.input->pointerDown());
    EXPECT_TRUE(fe->PumpEvents(world));
    s.input->NewFrame();
    EXPECT_FALSE(s.input->backPressed());

    SDL_Event quit{};
    if (byClose) {
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    } else {
      PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    }
    EXPECT_FALSE(fe->PumpEvents(world));
    EXPECT_TRUE(fe->quitRequested());
  }
}

// Nobody plays in a window a bot plays in: there Esc stops the program.
TEST(WindowTest, EscQuitsABotsWindow) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "SDL video start-up leaks inside unloaded driver libraries";
#endif
  auto fe = OpenTestWindow(false);
  ASSERT_NE(fe, nullptr);
  engine::Services s;
  s.input = std::make_unique<engine::ScriptedInput>();
  fe->Install(s);
  ASSERT_NE(dynamic_cast<engine::ScriptedInput*>(s.input.get()), nullptr) << "the bot's finger";
  engine::World world(&s);
  EXPECT_TRUE(fe->PumpEvents(world));
  SDL_Event esc = EscDown();
  SDL_PushEvent(&esc);
  EXPECT_FALSE(fe->PumpEvents(world));
  EXPECT_TRUE(fe->quitRequested());
}

}  // namespace

// A window wider than a phone shows the game at a phone's shape in its middle, and the pointer
// lands where the picture shows it; a narrower one keeps every pixel.
TEST(WindowTest, AWideWindowDrawsAPhonesPictureAndMapsThePointerIntoIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "SDL video start-up leaks inside unloaded driver libraries";
#endif
  const struct {
    int w, h, pictureW;
  } sizes[] = {{540, 960, 540}, {900, 600, 338}, {1920, 1080, 608}, {540, 1200, 540}};
  for (const auto& size : sizes) {
    EXPECT_EQ(engine::sdl::PhonePicture(size.w, size.h), std::make_pair(size.pictureW, size.h))
        << size.w << "x" << size.h;
  }
  auto fe = OpenTestWindow(true);
  ASSERT_NE(fe, nullptr);
  engine::Services s;
  fe->Install(s);
  engine::World world(&s);
  // The one window alive: the front end's.
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 1000 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  SDL_SetWindowSize(window, 900, 600);
  PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
  ASSERT_TRUE(fe->PumpEvents(world));
  EXPECT_EQ(fe->width(), 338);
  EXPECT_EQ(fe->height(), 600);
  EXPECT_EQ(s.screenWidth, 338) << "the layouts see the phone's picture";
  // A click in the window's middle is the picture's middle; one on the bars is on its edge.
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.windowID = SDL_GetWindowID(window);
  down.button.x = 450;
  down.button.y = 150;
  SDL_PushEvent(&down);
  ASSERT_TRUE(fe->PumpEvents(world));
  s.input->NewFrame();
  EXPECT_NEAR(s.input->pointerPosition().x, 169, 1.5);
  EXPECT_NEAR(s.input->pointerPosition().y, 450, 1.5) << "from the bottom";
}
