#include "app/Boot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "app/SandboxRuns.h"
#include "core/AppInit.h"
#include "core/BuildSettings.h"
#include "core/User.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Services.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Platform.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Register.h"
#include "run/Register.h"
#include "run/RunHandOver.h"
#include "run/bot/Sandbox.h"
#include "screens/Register.h"
#include "screens/bot/Autoplay.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/LocalWallet.h"
#include "wallet/sdk/WalletOverlay.h"

namespace {

constexpr float kFixedStep = 1.0f / 60.0f;
constexpr int kScreenshotWidth = 540;
constexpr int kScreenshotHeight = 960;
// A finished sandbox run in a window starts again after this many seconds (its grey picture
// stays up meanwhile).
constexpr double kRestartDelay = 2.0;

// A budget-less headless sandbox run stops here, as the sandbox tool's default does.
constexpr int64_t kSandboxDefaultFrames = 120 * kFramesPerSecond;

int Fail(const std::string& message) {
  std::fprintf(stderr, "endless: %s\n", message.c_str());
  return 1;
}

// Holds back the log lines of one step: on failure the caller prints one line naming the first
// error; otherwise the lines go on to the log as they would have.
class Replayed {
 public:
  Replayed() = default;
  ~Replayed() {
    if (failed_) return;
    auto lines = capture_->lines();
    capture_.reset();
    for (const auto& line : lines) engine::Log::Write(line.level, line.text);
  }
  Replayed(const Replayed&) = delete;
  Replayed& operator=(const Replayed&) = delete;

  std::string FirstError(const std::string& fallback) {
    failed_ = true;
    for (const auto& line : capture_->lines())
      if (line.level == engine::LogLevel::Error) return line.text;
    return fallback;
  }
  // The first error's cause: its text after "what failed: ", for a caller that names what failed.
  std::string Cause(const std::string& fallback) {
    const std::string error = FirstError(fallback);
    const size_t colon = error.find(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
  }
  // The caller says it all; the lines held back are dropped.
  void Discard() { failed_ = true; }

 private:
  std::unique_ptr<engine::LogCapture> capture_ = std::make_unique<engine::LogCapture>(true);
  bool failed_ = false;
};

SandboxOptions SandboxOptionsOf(const AppOptions& options) {
  SandboxOptions s;
  s.seed = options.seed ? *options.seed : std::random_device{}();
  s.bot = options.bot;
  s.botReactionMs = static_cast<float>(options.botReactionMs);
  s.botFingerSpeed = static_cast<float>(options.botFingerSpeed);
  s.ranked = options.ranked;
  if (options.props) s.props = *options.props;
  if (options.frames) s.seconds = float(*options.frames) * kFixedStep;
  return s;
}

}  // namespace

bool IsPlayersGame(const AppOptions& options) {
  // A ranked sandbox logs in as a throwaway account: its token and kept reports must not
  // replace the player's.
  // The autoplay registers a throwaway e-mail account the same way.
  return !options.headless && options.screenshot.empty() && !options.bot && !options.autoplay &&
         !(options.sandbox && options.ranked);
}

engine::Services ServicesFor(const AppOptions& options, const std::filesystem::path& dataDir,
                             const std::filesystem::path& resourcesDir) {
  if (IsPlayersGame(options)) return engine::Services::Desktop(dataDir, resourcesDir);
  if (!options.profile.empty()) return engine::Services::Headless(options.profile, resourcesDir);
  return engine::Services::InMemory(resourcesDir);
}

void RegisterAllComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterPhysicsComponents();
  engine::ui::RegisterUiComponents();
  RegisterCoreComponents();
  RegisterRunComponents();
  RegisterScreenComponents();
}

namespace {

// Everything one game holds while its frames run. Members go in the order they are built and are
// torn down in reverse: the wallet lets go of its services before the world does, and the world
// before the services and the screen it draws on.
struct Game {
  explicit Game(const AppOptions& o) : options(o) {}
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  ~Game() {
    autoplay.reset();
    sandbox.reset();
    if (walletInstalled) {
      wallet::sdk::WalletOverlay::CopyToClipboard = nullptr;
      WalletSDK::SetCore(nullptr);
    }
  }

  AppOptions options;
  bool offscreen = false;
  bool window = false;
  std::unique_ptr<engine::sdl::FrontEnd> frontEnd;
  engine::Services services;
  std::unique_ptr<engine::World> world;
  bool walletInstalled = false;
  std::unique_ptr<SandboxRuns> sandbox;
  std::unique_ptr<AutoplayDriver> autoplay;
  bool measurement = false;
  std::optional<int64_t> budget;
  int64_t frame = 0;
};

// Everything before the first frame; an exit code when the game cannot start.
std::optional<int> Start(Game& g) {
  const AppOptions& options = g.options;
  BuildSettings& settings = BuildSettings::Current();
  {
    // The settings reader logs why a file failed; that reason is the one line printed.
    Replayed read;
    const bool ok = options.settingsFile.empty() ? settings.LoadFromEnvironment()
                                                 : settings.LoadFile(options.settingsFile);
    if (!ok) return Fail(read.FirstError("cannot read the settings file " + options.settingsFile));
  }
  if (auto platform = engine::ParsePlatform(options.platform)) settings.platform = *platform;

  g.offscreen = !options.screenshot.empty();
  g.window = !options.headless && !g.offscreen;

  // The headless ranked sandbox owns its world: it waits on the backend's sockets between
  // frames, ends the run when the time is up and waits for the end report's answer.
  if (options.sandbox && options.ranked && options.headless && !g.offscreen)
    return RunSandbox(SandboxOptionsOf(options));

  if (g.offscreen) {
    Replayed open;
    g.frontEnd = engine::sdl::FrontEnd::OpenOffscreen(kScreenshotWidth, kScreenshotHeight);
    if (!g.frontEnd) return Fail(open.FirstError("cannot start the offscreen renderer"));
  } else if (g.window) {
    engine::sdl::WindowOptions w;
    w.realInput = !options.bot && !options.autoplay;  // a bot keeps its scripted finger
    Replayed open;
    g.frontEnd = engine::sdl::FrontEnd::OpenWindow(w);
    if (!g.frontEnd)
      return Fail("cannot open a window: " + open.FirstError("no usable display") +
                  "; --headless or --screenshot FILE run without one");
  }

  // The stores are opened once the screen is there: a failed start touches none of them.
  // ENDLESS_RESOURCES points at another resources folder (tools and tests).
  const char* resourcesEnv = std::getenv("ENDLESS_RESOURCES");
  const std::filesystem::path resourcesDir =
      resourcesEnv && *resourcesEnv ? resourcesEnv : ENDLESS_RESOURCES_DIR;
  g.services = ServicesFor(options, engine::DefaultDataDir(), resourcesDir);
  g.services.platform = settings.platform;

  if (g.frontEnd) g.frontEnd->Install(g.services);

  g.world = std::make_unique<engine::World>(&g.services);
  engine::World& world = *g.world;
  if (!g.window) world.SetFixedStep(kFixedStep);
  // Our wallet SDK serves WalletSDK; the bootstrap's step initialises it. Both go before the
  // world does, so no wallet call outlives the services it uses.
  wallet::sdk::LocalWallet::Install();
  g.walletInstalled = true;
  if (g.window) {
    engine::sdl::FrontEnd* screen = g.frontEnd.get();
    wallet::sdk::WalletOverlay::CopyToClipboard = [screen](const std::string& text) {
      screen->CopyToClipboard(text);
    };
  }
  if (options.seed) engine::Random::Seed(*options.seed);
  RegisterAllComponents();

  if (options.sandbox) {
    // The sandbox is the run without menus: the screens' hand-over stays out of it.
    RunHandOver::OpenMainMenu = nullptr;
    RunHandOver::OpenPreRunCheck = nullptr;
    // The bootstrap scene is skipped here, so its frame rate is set here.
    world.time().targetFrameRate = 60;
    // Only the window shows one run after another; each new one waits for a fresh press.
    Replayed load;
    SandboxOptions sandboxOptions = SandboxOptionsOf(options);
    // In a window the bot also moves on from the result screen; a player presses Next.
    sandboxOptions.autoContinue = g.window && options.bot;
    // A ranked run goes on from its result screen by itself; an offline one starts again.
    const double restart = g.window && !options.ranked ? kRestartDelay : -1;
    engine::sdl::FrontEnd* screen = g.frontEnd.get();
    g.sandbox = std::make_unique<SandboxRuns>(world, sandboxOptions, restart, [screen] {
      if (screen) screen->ExpectStart();
    });
    if (!g.sandbox->ok()) {
      load.Discard();
      return Fail("missing resource: scene EndLess");
    }
  } else {
    const std::string firstScene = "AppInit";
    Replayed load;
    if (!world.LoadScene(firstScene)) {
      load.Discard();
      return Fail("missing resource: scene " + firstScene);
    }
  }

  // The headless sandbox is a measurement: it ends with its run, and has a budget of its own.
  g.measurement = g.sandbox && !g.frontEnd;
  g.budget = options.frames;
  if (g.measurement && !g.budget) g.budget = kSandboxDefaultFrames;
  // A screenshot is of a moment: without a budget it would never be written.
  if (g.offscreen && !g.budget && !options.autoplay) g.budget = kScreenshotFrames;

  // The autoplay's lines go out as they come, one JSON object each.
  if (options.autoplay) {
    AutoplayOptions a;
    if (!options.email.empty()) a.email = options.email;
    a.onLine = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
    auto* input = dynamic_cast<engine::ScriptedInput*>(g.services.input.get());
    if (!input) return Fail("--autoplay needs the scripted finger");
    g.autoplay = std::make_unique<AutoplayDriver>(world, *input, std::move(a));
  }
  return std::nullopt;
}

// One pass of the frame loop; false once the game is over.
bool Frame(Game& g) {
  if (g.budget && g.frame >= *g.budget) return false;
  float dt = kFixedStep;
  if (g.window) {
    if (!g.frontEnd->PumpEvents(*g.world)) return false;
    if (g.frontEnd->paused()) return true;  // minimised or unfocused: the game stands still
    dt = g.frontEnd->Pace(g.world->time().targetFrameRate);
  }
  if (g.sandbox) g.sandbox->BeforeFrame();
  if (g.autoplay) {
    if (g.autoplay->done()) return false;
    g.autoplay->BeforeFrame();
  }
  g.world->Step(dt);
  ++g.frame;
  if (!g.sandbox) return true;
  g.sandbox->AfterFrame();
  return !(g.measurement && g.sandbox->over());
}

// After the last frame: the screenshot, the settings and the closing lines; the exit code.
int Finish(Game& g) {
  if (g.offscreen) {
    Replayed save;
    if (!g.frontEnd->SaveScreenshot(g.options.screenshot))
      return Fail("cannot write the screenshot " + g.options.screenshot + " (" +
                  save.Cause("unknown error") + ")");
  }
  // Settings changed in place must reach the preferences before the world goes away.
  if (User* user = User::Instance()) user->OnApplicationQuit();
  engine::Log::Info("quit after " + std::to_string(g.frame) + " frames");
  // The run's JSON line is the last line printed, for the tools that read it.
  if (g.sandbox && !g.window) {
    std::printf("%s\n", g.sandbox->Result().ToJson().c_str());
    std::fflush(stdout);
  }
  if (g.autoplay) {
    std::printf("%s\n", g.autoplay->Summary().c_str());
    std::fflush(stdout);
    if (!g.autoplay->ok()) return 1;
  }
  return 0;
}

#ifdef __EMSCRIPTEN__
// The browser calls the frames (its animation frames); the game ends by leaving that loop.
std::unique_ptr<Game> browserGame;

EM_JS(void, endless_frame_done, (double workMs), {
  if (Module["onFrame"]) Module["onFrame"](workMs);
});
EM_JS(void, endless_game_over, (int code), {
  if (Module["onGameOver"]) Module["onGameOver"](code);
});

}  // namespace

// For a driver of the page (screenshots at chosen moments): the frames stop and go on.
extern "C" EMSCRIPTEN_KEEPALIVE void endless_pause() {
  emscripten_pause_main_loop();
}
extern "C" EMSCRIPTEN_KEEPALIVE void endless_resume() {
  emscripten_resume_main_loop();
}

namespace {

void BrowserFrame() {
  const double begun = emscripten_get_now();
  const bool more = Frame(*browserGame);
  endless_frame_done(emscripten_get_now() - begun);
  if (more) return;
  emscripten_cancel_main_loop();
  const int code = Finish(*browserGame);
  browserGame.reset();
  endless_game_over(code);
}
#endif

}  // namespace

int RunGame(const AppOptions& options) {
#ifdef __EMSCRIPTEN__
  browserGame = std::make_unique<Game>(options);
  if (auto code = Start(*browserGame)) {
    browserGame.reset();
    endless_game_over(*code);
    return *code;
  }
  // 0: on the browser's animation frames; false: RunGame returns now, the page keeps running.
  emscripten_set_main_loop(&BrowserFrame, 0, false);
  return 0;
#else
  Game game(options);
  if (auto code = Start(game)) return *code;
  while (Frame(game)) {
  }
  return Finish(game);
#endif
}
