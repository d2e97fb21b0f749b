#include "app/Boot.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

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
#include "run/bot/Sandbox.h"
#include "screens/Register.h"
#include "screens/bot/Autoplay.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/LocalWallet.h"

namespace {

constexpr float kFixedStep = 1.0f / 60.0f;
constexpr int kScreenshotWidth = 540;
constexpr int kScreenshotHeight = 960;
// A finished sandbox run in a window starts again after this many seconds.
constexpr double kRestartDelay = 2.0;

// A folder of its own under the system's temporary folder, removed with everything in it.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    path =
        std::filesystem::temp_directory_path() / ("endless-ranked-" + std::to_string(::getpid()) +
                                                  "-" + std::to_string(std::random_device{}()));
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "endless: %s\n", message.c_str());
  return 1;
}

SandboxOptions SandboxOptionsOf(const AppOptions& options) {
  SandboxOptions s;
  s.seed = options.seed ? *options.seed : std::random_device{}();
  s.bot = options.bot;
  s.ranked = options.ranked;
  if (options.props) s.props = *options.props;
  if (options.seconds)
    s.seconds = float(*options.seconds);
  else if (options.frames)
    s.seconds = float(*options.frames) * kFixedStep;
  return s;
}

}  // namespace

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

int RunGame(const AppOptions& options) {
  BuildSettings& settings = BuildSettings::Current();
  if (!options.settingsFile.empty()) {
    if (!settings.LoadFile(options.settingsFile))
      return Fail("cannot read the settings file " + options.settingsFile);
  } else if (!settings.LoadFromEnvironment()) {
    return Fail("cannot read the settings file named by ENDLESS_SETTINGS");
  }
  if (auto platform = engine::ParsePlatform(options.platform)) settings.platform = *platform;

  const bool offscreen = !options.screenshot.empty();
  const bool window = !options.headless && !offscreen;

  // The headless sandbox is a measurement: it owns its world and prints one JSON line.
  if (options.sandbox && options.headless && !offscreen)
    return RunSandbox(SandboxOptionsOf(options));

  // ENDLESS_RESOURCES points at another resources folder (tools and tests).
  const char* resourcesDir = std::getenv("ENDLESS_RESOURCES");
  // A ranked sandbox logs in as a throwaway account: its token and kept reports stay in a
  // folder of its own, never in the player's.
  std::filesystem::path dataDir = engine::DefaultDataDir();
  std::unique_ptr<TempFolder> rankedDir;
  if ((options.sandbox && options.ranked) || options.autoplay) {
    rankedDir = std::make_unique<TempFolder>();
    dataDir = rankedDir->path;
  }
  engine::Services services = engine::Services::Headless(
      dataDir, resourcesDir && *resourcesDir ? resourcesDir : ENDLESS_RESOURCES_DIR);
  services.platform = settings.platform;

  std::unique_ptr<engine::sdl::FrontEnd> frontEnd;
  if (offscreen) {
    frontEnd = engine::sdl::FrontEnd::OpenOffscreen(kScreenshotWidth, kScreenshotHeight);
    if (!frontEnd) return Fail("cannot start the offscreen renderer");
  } else if (window) {
    engine::sdl::WindowOptions w;
    w.realInput = !options.bot && !options.autoplay;  // a bot keeps its scripted finger
    frontEnd = engine::sdl::FrontEnd::OpenWindow(w);
    if (!frontEnd) return Fail("cannot open a window (no display?); run with --headless");
  }
  if (frontEnd) frontEnd->Install(services);

  // The game's own wallet SDK, unless a driver installed another.
  if (!WalletSDK::Sdk()) wallet::sdk::LocalWallet::Install();
  engine::World world(&services);
  if (!window) world.SetFixedStep(kFixedStep);
  if (options.seed) engine::Random::Seed(*options.seed);
  RegisterAllComponents();

  std::unique_ptr<SandboxSession> sandbox;
  SandboxOptions sandboxOptions = SandboxOptionsOf(options);
  // In a window the bot also moves on from the result screen; a player presses Next.
  sandboxOptions.autoContinue = window && options.bot;
  if (options.sandbox) {
    // The bootstrap scene is skipped here, so its frame rate is set here.
    world.time().targetFrameRate = 60;
    sandbox = std::make_unique<SandboxSession>(world, sandboxOptions);
    if (!sandbox->ok()) return Fail("missing resource: scene EndLess");
  } else {
    const std::string firstScene = "AppInit";
    if (!world.LoadScene(firstScene)) return Fail("missing resource: scene " + firstScene);
  }

  // The autoplay's lines go out as they come, one JSON object each.
  std::unique_ptr<AutoplayDriver> autoplay;
  if (options.autoplay) {
    AutoplayOptions a;
    if (!options.email.empty()) a.email = options.email;
    a.onLine = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
    auto* input = dynamic_cast<engine::ScriptedInput*>(services.input.get());
    if (!input) return Fail("--autoplay needs the scripted finger");
    autoplay = std::make_unique<AutoplayDriver>(world, *input, std::move(a));
  }

  long frame = 0;
  double overSince = -1;
  for (;;) {
    if (options.frames && frame >= *options.frames) break;
    // Real (unscaled) time, so a paused game still ends its budget.
    if (options.seconds && world.time().unscaledTime >= *options.seconds) break;
    float dt = kFixedStep;
    if (window) {
      if (!frontEnd->PumpEvents(world)) break;
      if (frontEnd->paused()) continue;  // minimised or unfocused: the game stands still
      dt = frontEnd->Pace(world.time().targetFrameRate);
    }
    if (sandbox) sandbox->BeforeFrame();
    if (autoplay) {
      if (autoplay->done()) break;
      autoplay->BeforeFrame();
    }
    world.Step(dt);
    ++frame;
    if (!sandbox) continue;
    sandbox->AfterFrame();
    if (window && !sandbox->ranked() && sandbox->over()) {
      // The grey picture stays up a moment, then a new run begins.
      if (overSince < 0) overSince = world.time().unscaledTime;
      if (world.time().unscaledTime - overSince >= kRestartDelay) {
        sandbox.reset();
        sandbox = std::make_unique<SandboxSession>(world, sandboxOptions);
        overSince = -1;
      }
    }
  }

  if (offscreen && !frontEnd->SaveScreenshot(options.screenshot))
    return Fail("cannot write the screenshot " + options.screenshot);
  if (sandbox && !window) std::printf("%s\n", sandbox->Result().ToJson().c_str());
  if (autoplay) std::printf("%s\n", autoplay->Summary().c_str());
  // Settings changed in place must reach the preferences file before the world goes away.
  if (User* user = User::Instance()) user->OnApplicationQuit();
  engine::Log::Info("quit after " + std::to_string(frame) + " frames");
  if (autoplay && !autoplay->ok()) return 1;
  return 0;
}
