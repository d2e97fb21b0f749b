#pragma once
// The SDL2 front end: a real window (or an offscreen software surface), the renderer of the 3D
// world and the UI, pointer and keyboard input, SDL2_mixer audio and frame pacing.
//
// Window mode:
//   auto fe = engine::sdl::FrontEnd::OpenWindow({});      // nullptr (logged) without a display
//   engine::Services s = engine::Services::Desktop(dataDir);
//   fe->Install(s);                                        // input, audio, renderer, screen size
//   engine::World world(&s);
//   while (fe->PumpEvents(world)) {                        // false: the close button
//     if (fe->paused()) continue;                          // minimised / unfocused: stand still
//     world.Step(fe->Pace(world.time().targetFrameRate));
//   }
// Offscreen (screenshots, no display, no video subsystem):
//   auto fe = engine::sdl::FrontEnd::OpenOffscreen(540, 960);
//   fe->Install(s);              // renderer and screen size only; input and audio stay as they are
//   ... world.Step(1.f / 60) N times ...
//   fe->SaveScreenshot("shot.png");
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Services.h"

namespace engine {
class World;
}

namespace engine::sdl {

// The picture a window of width x height pixels draws the game in: the whole window when it is
// at most as wide as a 9:16 phone, else the 9:16 picture of its height in its middle (the rest
// stays black). Layouts, drawing and the pointer all use the picture's pixels.
std::pair<int, int> PhonePicture(int width, int height);

struct WindowOptions {
  int width = 540;  // window size in points; portrait like the 1080 x 1920 reference canvas
  int height = 960;
  std::string title = "Endless";
  bool resizable = true;
  // Window mode replaces the input service with the mouse / touch / keyboard one, whose Esc is
  // the Back key (Input::backPressed); off keeps the caller's (a bot's scripted finger), and
  // Esc then quits, as nobody plays in that window.
  bool realInput = true;
  // Opens SDL2_mixer; without an audio device the recording backend stays (one log line).
  bool audio = true;
};

struct FrontEndState;

class FrontEnd {
 public:
  ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // A window with an accelerated renderer (software when none). nullptr, with one log line,
  // without a usable display: neither DISPLAY nor WAYLAND_DISPLAY names one, or the one named
  // does not answer. Only the display servers named are tried, never a driver that shows
  // nothing; a driver named in SDL_VIDEODRIVER (tests: "offscreen") is taken as asked.
  static std::unique_ptr<FrontEnd> OpenWindow(const WindowOptions& options);
  // SDL's software renderer drawing into a surface of the given size; needs no display.
  static std::unique_ptr<FrontEnd> OpenOffscreen(int width, int height);

  // Puts the front end into a service set: always the renderer and the screen size; in window
  // mode also the input (when realInput) and the audio (when it opened).
  void Install(Services& services);

  // Puts text on the system clipboard (window mode; the video subsystem must be up). False,
  // with a log line, when SDL cannot.
  bool CopyToClipboard(const std::string& text) const;

  // Handles the pending window events; false once the player asked to quit (the close button;
  // Esc only in a window without the player's input).
  // While paused it waits a little for events instead of spinning.
  bool PumpEvents(World& world);
  // Minimised, or without the keyboard focus it had: the caller must not advance frames. A
  // window that never had the focus runs.
  bool paused() const;
  bool quitRequested() const;

  // Sleeps until the next frame of `targetFrameRate` (-1: no wait) and returns the frame time
  // to step with. The first frame and the first one after a pause give one nominal frame, so a
  // pause never turns into a jump in the game.
  float Pace(int targetFrameRate);

  // The keyboard's next press only starts the waiting run (see KeyboardFinger::ExpectStart).
  void ExpectStart();

  // The last drawn frame (offscreen, or read back from the window).
  std::optional<Picture> Capture() const;
  bool SaveScreenshot(const std::string& path) const;

  int width() const;
  int height() const;

 private:
  explicit FrontEnd(std::shared_ptr<FrontEndState> state);
  std::shared_ptr<FrontEndState> state_;
};

// Where a world point shows in a width x height picture of the world's camera (as the world
// painter draws it), in pixels from the top-left corner; nothing when it is behind the camera or
// the scene has none. Screenshot tests find things with it.
std::optional<Vec2> ScreenPoint(World& world, Vec3 point, int width, int height);

// Writes RGBA pixels as a PNG file.
bool SavePng(const Picture& picture, const std::string& path);

}  // namespace engine::sdl
