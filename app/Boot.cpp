#include "app/Boot.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/AppInit.h"
#include "core/BuildSettings.h"
#include "core/User.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Services.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Register.h"
#include "run/Register.h"
#include "run/bot/Sandbox.h"

namespace {

constexpr float kHeadlessStep = 1.0f / 60.0f;

int Fail(const std::string& message) {
  std::fprintf(stderr, "endless: %s\n", message.c_str());
  return 1;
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

  if (options.sandbox && options.headless) {
    SandboxOptions sandbox;
    sandbox.seed = options.seed ? *options.seed : std::random_device{}();
    sandbox.bot = options.bot;
    if (options.seconds)
      sandbox.seconds = float(*options.seconds);
    else if (options.frames)
      sandbox.seconds = float(*options.frames) / 60.0f;
    return RunSandbox(sandbox);
  }

  if (!options.headless) {
    return Fail("this build has no window front end yet; run with --headless");
  }

  // ENDLESS_RESOURCES points at another resources folder (tools and tests).
  const char* resourcesDir = std::getenv("ENDLESS_RESOURCES");
  engine::Services services = engine::Services::Headless(
      engine::DefaultDataDir(),
      resourcesDir && *resourcesDir ? resourcesDir : ENDLESS_RESOURCES_DIR);
  services.platform = settings.platform;
  engine::World world(&services);
  world.SetFixedStep(kHeadlessStep);
  if (options.seed) engine::Random::Seed(*options.seed);
  RegisterAllComponents();

  const std::string firstScene = "AppInit";
  if (!world.LoadScene(firstScene)) return Fail("missing resource: scene " + firstScene);

  long frame = 0;
  for (;;) {
    if (options.frames && frame >= *options.frames) break;
    // Real (unscaled) time, so a paused game still ends its budget.
    if (options.seconds && world.time().unscaledTime >= *options.seconds) break;
    world.Step(kHeadlessStep);
    ++frame;
  }
  // Settings changed in place must reach the preferences file before the world goes away.
  if (User* user = User::Instance()) user->OnApplicationQuit();
  engine::Log::Info("quit after " + std::to_string(frame) + " frames");
  return 0;
}
