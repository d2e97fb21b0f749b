/*
 * Opens an SDL window or an offscreen surface, hands its services to the engine, and then drives
 * the game's frames from SDL events and the performance counter. Both ways of opening fill one
 * shared state object, and the installed renderer, input and audio services keep parts of it
 * alive. In window mode a frame runs through PumpEvents, which updates focus, size and input, then
 * Pace for the step time, and the renderer service draws the world and presents it. Offscreen
 * there are no events to pump, and the drawn pixels are read straight from the surface. Picture
 * size, pause flags and the pacing clock live in the shared state, so a change in PumpEvents
 * reaches drawing, input and Pace.
 */
#include "engine/sdl/FrontEnd.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Renderer.h"
#include "engine/sdl/Draw.h"
#include "engine/sdl/MixerAudio.h"
#include "engine/sdl/SdlInput.h"
#include "engine/ui/Widgets.h"

namespace engine::sdl {

// Held through shared_ptr by FrontEnd and by the renderer service. A half-built one is also what a
// failed open drops, so the destructor has to cope with any member still being null.
struct FrontEndState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;  // offscreen target
  // Set once SDL_InitSubSystem has succeeded and left false offscreen; the destructor and the
  // clipboard both rely on it.
  bool video = false;
  // Size of the picture the game is drawn in, in pixels; in a wide window this is narrower than
  // the window's output.
  int width = 0, height = 0;
  // Factor from SDL's pointer coordinates to picture pixels, passed on to SdlInput.
  float pixelsPerPoint = 1;
  WindowOptions options;
  std::unique_ptr<TextureCache> textures;
  std::unique_ptr<TextCache> text;
  WorldPainter worldPainter;
  UiPainter uiPainter;
  std::shared_ptr<SdlInput> input;
  std::shared_ptr<MixerAudio> audio;
  bool minimized = false, unfocused = false, quit = false;
  // Only a window that had the keyboard focus stands still when it loses it: a window that never
  // got it (no window manager, or one that keeps new windows in the background) would never
  // start otherwise.
  bool hadFocus = false;
  bool textInput = false;
  bool resetPace = true;
  uint64_t lastTick = 0;

  // The order matters: the caches were built on the renderer, so they go while it still exists,
  // and a software renderer goes before the surface it draws into. Left to the automatic member
  // destruction, the caches would be freed after this body, when the renderer is already gone.
  ~FrontEndState() {
    text.reset();
    textures.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    if (window) SDL_DestroyWindow(window);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  bool paused() const { return minimized || unfocused; }

  // Derives the picture size and pointer scale from the renderer's real output, then tells the
  // input. On a display with two pixels per point, a 540 x 960 window gives 1080 x 1920 and a
  // scale of 2. An output of 1920 x 1080 gives a 608 x 1080 picture and a scale of 1, because SDL
  // already reports the pointer in logical pixels.
  void MeasureOutput() {
    int w = 0, h = 0;
    // A failed query or an empty output keeps the last known size.
    if (renderer && SDL_GetRendererOutputSize(renderer, &w, &h) == 0 && w > 0 && h > 0) {
      width = w;
      height = h;
    }
    if (window) {
      int pw = 0, ph = 0;
      SDL_GetWindowSize(window, &pw, &ph);
      pixelsPerPoint = pw > 0 ? float(width) / float(pw) : 1;
      // A window wider than a phone draws the game at a phone's shape in its middle: the layouts
      // are made for portrait screens and would overlap in a landscape one. SDL maps the pointer
      // into that picture, in its pixels.
      const auto [pictureW, pictureH] = PhonePicture(width, height);
      if (pictureW != width) {
        SDL_RenderSetLogicalSize(renderer, pictureW, pictureH);
        width = pictureW;
        pixelsPerPoint = 1;
      } else {
        // Turns the logical size off again, which matters when a wide window has been made narrow.
        SDL_RenderSetLogicalSize(renderer, 0, 0);
      }
    }
    if (input) input->SetScreen(width, height, pixelsPerPoint);
  }

  // The world goes first and the UI is blended over it. Resetting the clip keeps a rectangle left
  // from the previous frame from cutting this one.
  void Render(World& world) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    worldPainter.Draw(renderer, world, width, height, *textures);
    uiPainter.Draw(renderer, world, width, height, *textures, *text);
    if (window) SDL_RenderPresent(renderer);
  }
};

std::pair<int, int> PhonePicture(int width, int height) {
  // The widest phone shape the layouts are made for: the 1080 x 1920 reference canvas.
  constexpr int kW = 9, kH = 16;
  // Compares the two ratios by cross-multiplying, so nothing is rounded, and in 64 bits, so large
  // sizes cannot overflow. 1080 x 1920 gives 17280 on both sides and counts as fitting.
  if (int64_t(width) * kH <= int64_t(height) * kW) return {width, height};
  // Adding half the divisor rounds to the nearest pixel: for height 1080, (9720 + 8) / 16 = 608. A
  // height of 0 would give width 0, which is raised to 1.
  return {std::max(1, int((int64_t(height) * kW + kH / 2) / kH)), height};
}

namespace {

// Shares the state, so the SDL renderer outlives the FrontEnd if the services do.
class SdlRenderer : public Renderer {
 public:
  explicit SdlRenderer(std::shared_ptr<FrontEndState> s) : state_(std::move(s)) {}
  void Render(World& world) override { state_->Render(world); }

 private:
  std::shared_ptr<FrontEndState> state_;
};

// The services own their input and audio; these keep the front end's objects alive for as long
// as either side needs them.
class InputProxy : public Input {
 public:
  explicit InputProxy(std::shared_ptr<SdlInput> in) : in_(std::move(in)) {}
  void NewFrame() override { in_->NewFrame(); }
  Vec2 pointerPosition() const override { return in_->pointerPosition(); }
  int touchCount() const override { return in_->touchCount(); }
  bool pointerDown() const override { return in_->pointerDown(); }
  bool pointerUp() const override { return in_->pointerUp(); }
  bool pointerHeld() const override { return in_->pointerHeld(); }
  bool backPressed() const override { return in_->backPressed(); }

 private:
  std::shared_ptr<SdlInput> in_;
};

// Passes on source creation alone; pausing and the per-frame Sync are done by PumpEvents through
// the state's own pointer.
class AudioProxy : public Audio {
 public:
  explicit AudioProxy(std::shared_ptr<MixerAudio> a) : a_(std::move(a)) {}
  std::unique_ptr<AudioSource> CreateSource() override { return a_->CreateSource(); }

 private:
  std::shared_ptr<MixerAudio> a_;
};

}  // namespace

FrontEnd::FrontEnd(std::shared_ptr<FrontEndState> state) : state_(std::move(state)) {}
FrontEnd::~FrontEnd() = default;

// Builds the state step by step; any early return drops it, and its destructor releases what had
// been made so far.
std::unique_ptr<FrontEnd> FrontEnd::OpenWindow(const WindowOptions& options) {
  auto st = std::make_shared<FrontEndState>();
  st->options = options;
  // A driver named in SDL_VIDEODRIVER is the caller's choice (tests use "offscreen"). Without
  // one, SDL falls back to drivers that show nothing; a window the player cannot see is a
  // failure, not a game played blind.
#ifdef __EMSCRIPTEN__
  // In a browser the page's canvas is the display, and SDL has that one driver.
  const bool driverChosen = true;
  const char* x11 = nullptr;
  const char* wayland = nullptr;
#else
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  // A variable that is set but empty counts as no choice, here and for the two display variables.
  const bool driverChosen = chosen && *chosen;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!driverChosen && !(x11 && *x11) && !(wayland && *wayland)) {
    Log::Error("no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    return nullptr;
  }
#endif
  if (!driverChosen) {
    // Only the display servers the session names: probing the others prints their own errors.
    std::string drivers = wayland && *wayland ? "wayland" : "";
    // With both servers named the list is "wayland,x11", and SDL tries them in that order.
    if (x11 && *x11) drivers += drivers.empty() ? "x11" : ",x11";
    // Must come before the video subsystem starts, which reads the hint. The override priority
    // lets it win over an SDL_VIDEODRIVER that is set but empty.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  }
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches arrive as touches, not also as mice
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Log::Error(std::string("no display (") + SDL_GetError() + ")");
    return nullptr;
  }
  st->video = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driverChosen &&
      (!driver || std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
    Log::Error(std::string("no display (SDL found only its '") + (driver ? driver : "none") +
               "' video driver)");
    return nullptr;
  }
  // High DPI lets the output have more pixels than the window has points, which is why
  // MeasureOutput works out a scale.
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
  st->window =
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       std::max(1, options.width), std::max(1, options.height), flags);
  if (!st->window) {
    Log::Error(std::string("No window: ") + SDL_GetError());
    return nullptr;
  }
  SDL_SetWindowMinimumSize(st->window, 180, 320);
  // The window may already have the focus here, before any focus event has been handled.
  st->hadFocus = (SDL_GetWindowFlags(st->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  st->renderer = SDL_CreateRenderer(st->window, -1, SDL_RENDERER_ACCELERATED);
  if (!st->renderer) st->renderer = SDL_CreateRenderer(st->window, -1, SDL_RENDERER_SOFTWARE);
  if (!st->renderer) {
    Log::Error(std::string("No renderer: ") + SDL_GetError());
    return nullptr;
  }
  st->textures = std::make_unique<TextureCache>(st->renderer);
  st->text = std::make_unique<TextCache>(st->renderer);
  // Created before MeasureOutput, which gives it the screen size and scale it needs to convert
  // pointer positions.
  if (options.realInput) st->input = std::make_shared<SdlInput>();
  st->MeasureOutput();
  if (options.audio) {
    // A null result stays null, and Install then leaves the caller's audio in place.
    st->audio = std::shared_ptr<MixerAudio>(MixerAudio::Open());
  }
  // SDL can start with text input on; stopping it matches textInput being false, since PumpEvents
  // acts only on a change.
  SDL_StopTextInput();
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<FrontEnd>(new FrontEnd(st));
}

// Leaves window null and video false, which makes PumpEvents return at once and CopyToClipboard
// refuse.
std::unique_ptr<FrontEnd> FrontEnd::OpenOffscreen(int width, int height) {
  auto st = std::make_shared<FrontEndState>();
  st->surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32,
                                               SDL_PIXELFORMAT_RGBA32);
  if (!st->surface) {
    Log::Error(std::string("No offscreen surface: ") + SDL_GetError());
    return nullptr;
  }
  st->renderer = SDL_CreateSoftwareRenderer(st->surface);
  if (!st->renderer) {
    Log::Error(std::string("No software renderer: ") + SDL_GetError());
    return nullptr;
  }
  // Taken from the surface, since the requested size may have been raised to 1.
  st->width = st->surface->w;
  st->height = st->surface->h;
  st->textures = std::make_unique<TextureCache>(st->renderer);
  st->text = std::make_unique<TextCache>(st->renderer);
  return std::unique_ptr<FrontEnd>(new FrontEnd(st));
}

bool FrontEnd::CopyToClipboard(const std::string& text) const {
  if (!state_->video) {
    Log::Warning("no clipboard without a window");
    return false;
  }
  if (SDL_SetClipboardText(text.c_str()) != 0) {
    Log::Warning(std::string("the clipboard refused the text (") + SDL_GetError() + ")");
    return false;
  }
  return true;
}

// The size written here is a snapshot; in window mode PumpEvents refreshes it on each call. A null
// input or audio leaves the service already in the set untouched.
void FrontEnd::Install(Services& services) {
  services.renderer = std::make_unique<SdlRenderer>(state_);
  services.screenWidth = state_->width;
  services.screenHeight = state_->height;
  if (state_->input) services.input = std::make_unique<InputProxy>(state_->input);
  if (state_->audio) services.audio = std::make_unique<AudioProxy>(state_->audio);
}

// Drains the event queue first and then applies the results once: size, pause change, text input,
// audio volumes.
bool FrontEnd::PumpEvents(World& world) {
  FrontEndState& st = *state_;
  if (!st.window) return !st.quit;
  // Remembered before any event is handled, so that a change of pause state can be spotted after
  // the loop.
  bool wasPaused = st.paused();
#ifndef __EMSCRIPTEN__  // a browser calls each frame itself; a wait would block its page
  // With a null event pointer the event stays queued, and the loop below still receives it.
  if (wasPaused) SDL_WaitEventTimeout(nullptr, 50);
#endif
  SDL_Event e;
  bool resized = false;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        st.quit = true;
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            st.minimized = true;
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_SHOWN:
            st.minimized = false;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            st.unfocused = st.hadFocus;
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            st.unfocused = false;
            st.hadFocus = true;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Only noted here, so a burst of size events costs one measurement after the loop.
            resized = true;
            break;
          case SDL_WINDOWEVENT_CLOSE:
            st.quit = true;
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
        if (IsBackKey(e.key.keysym.sym)) {
          // The player's Back goes to the game; a window a bot plays in has no player, so
          // there it stops the program.
          if (!st.input) st.quit = true;
        } else if (ui::InputField* field = ui::InputField::Focused()) {
          if (e.key.keysym.sym == SDLK_BACKSPACE) field->Backspace();
          if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) field->Submit();
          continue;  // typing does not steer the runner
        }
        break;
      case SDL_TEXTINPUT:
        if (ui::InputField* field = ui::InputField::Focused()) field->TypeText(e.text.text);
        continue;
      // Key releases pass through here even while a text field has the focus, so a direction key
      // held when typing began is still let go in OnEvent.
      default:
        break;
    }
    if (st.input) st.input->OnEvent(e);
  }
  if (resized) st.MeasureOutput();
  world.services().screenWidth = st.width;
  world.services().screenHeight = st.height;
  bool nowPaused = st.paused();
  // Acts only on the change. Resetting the input lifts whatever was held, as its release may go to
  // another window and never arrive here. The pace reset stays pending until the next Pace call,
  // so the time spent paused is not counted as a frame.
  if (nowPaused != wasPaused) {
    if (st.audio) st.audio->SetPaused(nowPaused);
    if (nowPaused && st.input) st.input->Reset();
    st.resetPace = true;
  }
  // Text input follows the focused field, so it is switched only when a field gains or loses the
  // focus.
  bool wantText = ui::InputField::Focused() != nullptr;
  if (wantText != st.textInput) {
    wantText ? SDL_StartTextInput() : SDL_StopTextInput();
    st.textInput = wantText;
  }
  if (st.audio) st.audio->Sync();
  return !st.quit;
}

void FrontEnd::ExpectStart() {
  if (state_->input) state_->input->ExpectStart();
}

bool FrontEnd::paused() const {
  return state_->paused();
}
bool FrontEnd::quitRequested() const {
  return state_->quit;
}
int FrontEnd::width() const {
  return state_->width;
}
int FrontEnd::height() const {
  return state_->height;
}

// Waits for the frame's due time, then measures the time since the previous call. At 60 frames per
// second, a call 10 ms after the last one has about 6.7 ms left: it sleeps 5 ms and spins through
// the rest.
float FrontEnd::Pace(int targetFrameRate) {
  FrontEndState& st = *state_;
  const uint64_t freq = SDL_GetPerformanceFrequency();
  // Rates of 0 or below still need a nominal frame, for the first step and for the cap at the end;
  // 1/60 s stands in.
  float nominal = targetFrameRate > 0 ? 1.f / float(targetFrameRate) : 1.f / 60;
  uint64_t now = SDL_GetPerformanceCounter();
  if (st.resetPace || st.lastTick == 0) {
    st.resetPace = false;
    st.lastTick = now;
    return nominal;
  }
#ifdef __EMSCRIPTEN__
  // The browser paces the frames (its animation frames); a wait here would block its page.
  targetFrameRate = -1;
#endif
  if (targetFrameRate > 0) {
    uint64_t due = st.lastTick + uint64_t(double(freq) * nominal);
    while (now < due) {
      uint64_t ms = (due - now) * 1000 / freq;
      // Sleeps one millisecond short because SDL_Delay may wake late; the remainder is polled on
      // the counter.
      if (ms > 1) SDL_Delay(uint32_t(ms - 1));
      now = SDL_GetPerformanceCounter();
    }
  }
  float dt = float(double(now - st.lastTick) / double(freq));
  // Counts from the actual time rather than the due time, so a late frame is not followed by
  // shorter ones to catch up.
  st.lastTick = now;
  // A stall (a dragged window, a slow disk) is stepped as at most three frames.
  return std::clamp(dt, 0.f, nominal * 3);
}

// Returns tightly packed RGBA rows, four bytes a pixel with the top row first, from the surface
// when there is one and otherwise read back through the renderer.
std::optional<Picture> FrontEnd::Capture() const {
  FrontEndState& st = *state_;
  Picture p;
  p.width = st.width;
  p.height = st.height;
  p.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
  if (st.surface) {
    SDL_LockSurface(st.surface);
    const auto* src = static_cast<const uint8_t*>(st.surface->pixels);
    // Copied row by row because the surface's pitch may be larger than width * 4.
    for (int y = 0; y < p.height; ++y)
      std::memcpy(p.rgba.data() + size_t(y) * size_t(p.width) * 4,
                  src + size_t(y) * size_t(st.surface->pitch), size_t(p.width) * 4);
    SDL_UnlockSurface(st.surface);
    return p;
  }
  if (SDL_RenderReadPixels(st.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, p.rgba.data(),
                           p.width * 4) != 0) {
    Log::Error(std::string("Screenshot not read: ") + SDL_GetError());
    return std::nullopt;
  }
  return p;
}

bool FrontEnd::SaveScreenshot(const std::string& path) const {
  auto p = Capture();
  // Capture logs its own failure, and the short circuit keeps an empty result from being
  // dereferenced.
  return p && SavePng(*p, path);
}

bool SavePng(const Picture& picture, const std::string& path) {
  // The surface below trusts the stated size, so a buffer shorter than width * height * 4 would be
  // read past its end.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() < size_t(picture.width) * size_t(picture.height) * 4) {
    Log::Error("Picture not saved to " + path + ": no pixels");
    return false;
  }
  // The surface borrows the picture's pixels without copying them, so freeing it leaves them
  // alone. The cast is there because SDL takes a non-const pointer; saving only reads.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(picture.rgba.data()),
                                                      picture.width, picture.height, 32,
                                                      picture.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) {
    Log::Error(std::string("Picture not saved to ") + path + ": " + SDL_GetError());
    return false;
  }
  bool ok = IMG_SavePNG(s, path.c_str()) == 0;
  if (!ok) Log::Error("Picture not saved to " + path + ": " + IMG_GetError());
  SDL_FreeSurface(s);
  return ok;
}

}  // namespace engine::sdl
