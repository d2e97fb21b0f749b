// Opening each screen of the way into a run from its resource, as the screen manager does: the
// layout template copied under the manager's canvas and laid out once (every element's screen
// rectangle, as drawing and the pointer need it). Goal: under 2 ms each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/AppInit.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Register.h"
#include "run/Register.h"
#include "screens/Register.h"
#include "ui/UIRoot.h"

namespace {

// A headless world with one canvas root, under which the layouts are copied. The world gets a raw
// pointer to the services, so they are created before it and released after it.
struct Screens {
  std::filesystem::path dir;
  std::unique_ptr<engine::Services> services;
  std::unique_ptr<engine::World> world;
  engine::GameObject* root = nullptr;

  Screens() {
    // Google Benchmark may call a benchmark function several times while it settles on an
    // iteration count, and each call builds a new Screens; the flag keeps registration to once per
    // process.
    static bool registered = false;
    if (!registered) {
      registered = true;
      engine::RegisterPhysicsComponents();
      engine::ui::RegisterUiComponents();
      RegisterCoreComponents();
      RegisterRunComponents();
      RegisterScreenComponents();
    }
    dir = std::filesystem::temp_directory_path() /
          ("endless-screens-bench-" + std::to_string(::getpid()));
    services = std::make_unique<engine::Services>(engine::Services::Headless(dir));
    world = std::make_unique<engine::World>(services.get());
    root = engine::GameObject::Create("UIRoot");
    root->AddComponent<engine::ui::Canvas>();
    root->AddComponent<engine::ui::RectTransform>();
  }
  ~Screens() {
    // Both are released by hand so that they are gone before their directory is removed. A failed
    // removal lands in the error code instead of throwing out of a destructor.
    world.reset();
    services.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void OpenScreen(benchmark::State& state, const char* path) {
  Screens s;
  std::size_t elements = 0;
  for (auto _ : state) {
    engine::GameObject* screen = engine::GameObject::Instantiate(path, s.root);
    if (!screen) {
      state.SkipWithError("missing layout");
      return;
    }
    // Collecting the elements belongs to the timed work: it is the layout pass, not just a count
    // for the report.
    elements = engine::ui::CollectElements(*s.world).size();
    benchmark::DoNotOptimize(elements);
    // Teardown is kept off the clock. The copy has to go before the next pass, or CollectElements
    // would walk a growing pile of screens.
    state.PauseTiming();
    engine::GameObject::DestroyImmediate(screen);
    state.ResumeTiming();
  }
  state.counters["elements"] = double(elements);
}

}  // namespace

// The second argument only names the case, giving OpenScreen/PlarixLoginUI in the report; the
// string is the resource path handed to the function.
BENCHMARK_CAPTURE(OpenScreen, PlarixLoginUI, "UI/PlarixLoginUI")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenScreen, PlarixMainUI, "UI/PlarixMainUI")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenScreen, GameMainUI, "UI/GameMainUI")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenScreen, PlayCheckUI, "UI/PlayCheckUI")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenScreen, FreeMurboUI, "UI/FreeMurboUI")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenScreen, SettingUI, "UI/SettingUI")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenScreen, GuideUI, "UI/GuideUI")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenScreen, StopRacingWarningUI, "UI/StopRacingWarningUI")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
