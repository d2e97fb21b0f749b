// The cost of drawing one frame of the bot-played run offscreen at 540 x 960 with SDL's
// software renderer: the 3D world and the UI, without stepping the game.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <memory>

#include "core/EventMgr.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Renderer.h"
#include "engine/Services.h"
#include "engine/physics/Physics.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Register.h"
#include "run/EndlessGame.h"
#include "run/EndlessGamingUI.h"
#include "run/Register.h"
#include "run/bot/RoadBot.h"
#include "ui/UIRoot.h"

// Plays the run for a short while, then times Render alone on the world as it stands at that
// point.
static void DrawSandboxFrame(benchmark::State& state, bool hud) {
  engine::RegisterPhysicsComponents();
  engine::ui::RegisterUiComponents();
  RegisterRunComponents();
  auto dir =
      std::filesystem::temp_directory_path() / ("endless-sdl-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    engine::Services services = engine::Services::Headless(dir);
    auto front = engine::sdl::FrontEnd::OpenOffscreen(540, 960);
    if (!front) {
      state.SkipWithError("no software renderer");
      return;
    }
    front->Install(services);
    engine::World world(&services);
    world.SetFixedStep(1.f / 60);
    // A fixed seed, set before the scene loads, makes the random draws repeat from one run to the
    // next.
    engine::Random::Seed(7);
    world.LoadScene("EndLess");
    world.Step(1.f / 60);
    auto* game = world.FindObjectOfType<EndlessGame>();
    if (!game) {
      state.SkipWithError("no run scene");
      return;
    }
    if (hud) UIRoot::Instance()->Open<EndlessGamingUI>();
    game->RuntimeData = std::make_shared<EndlessGameRunTimeData>();
    // Starts the run on the first move event that arrives in the Ready state; the check makes
    // later moves do nothing here.
    int id = EventMgr<GameEvent>::Add(GameEvent::GamingInputMove, [game](std::any) {
      if (game->State() == EndlessGameState::Ready) game->StartGame();
    });
    RoadBot bot(*game, *dynamic_cast<engine::ScriptedInput*>(services.input.get()));
    // 120 steps of 1/60 s are two seconds of play. The bot acts before each step so that the step
    // can see its input.
    for (int i = 0; i < 120; ++i) {
      bot.Act();
      world.Step(1.f / 60);
    }
    for (auto _ : state) services.renderer->Render(world);
    // The handler holds a raw pointer to a game that belongs to this world, while EventMgr is
    // reached through static calls, so it must be removed before the block ends.
    EventMgr<GameEvent>::Remove(id);
  }
  // The block has closed by now, so the world, front end and services are gone before their
  // directory is deleted.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
static void BM_DrawSandboxFrame(benchmark::State& state) {
  DrawSandboxFrame(state, false);
}
// The same frame with the HUD drawn over it.
static void BM_DrawSandboxFrameWithHud(benchmark::State& state) {
  DrawSandboxFrame(state, true);
}
BENCHMARK(BM_DrawSandboxFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSandboxFrameWithHud)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
