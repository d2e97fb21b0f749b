// Screenshots of the real run scene played by the bot, drawn offscreen at 540 x 960.
#ifdef ENDLESS_SDL_TESTS_WITH_RUN
#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <memory>

#include "core/EventMgr.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Services.h"
#include "engine/physics/Animation.h"
#include "engine/physics/Physics.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Register.h"
#include "run/EndlessGame.h"
#include "run/Player.h"
#include "run/Register.h"
#include "run/bot/RoadBot.h"
#include "tests/engine/sdl/Pixels.h"

namespace {

using engine::sdl::FrontEnd;
using namespace sdltest;

class RunShot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine::RegisterPhysicsComponents();
    engine::ui::RegisterUiComponents();
    RegisterRunComponents();
  }
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("endless-sdl-shot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    services_ = std::make_unique<engine::Services>(engine::Services::Headless(dir_));
    front_ = FrontEnd::OpenOffscreen(540, 960);
    ASSERT_TRUE(front_);
    front_->Install(*services_);
    world_ = std::make_unique<engine::World>(services_.get());
    world_->SetFixedStep(1.f / 60);
    engine::Random::Seed(7);
    ASSERT_TRUE(world_->LoadScene("EndLess"));
    world_->Step(1.f / 60);
    game_ = world_->FindObjectOfType<EndlessGame>();
    ASSERT_NE(game_, nullptr);
    game_->RuntimeData = std::make_shared<EndlessGameRunTimeData>();
    startId_ = EventMgr<GameEvent>::Add(GameEvent::GamingInputMove, [this](std::any) {
      if (game_->State() == EndlessGameState::Ready) game_->StartGame();
    });
  }
  void TearDown() override {
    EventMgr<GameEvent>::Remove(startId_);
    world_.reset();
    services_.reset();
    front_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Plays `frames` frames with the bot and returns the last picture.
  engine::Picture Play(int frames) {
    auto* input = dynamic_cast<engine::ScriptedInput*>(services_->input.get());
    RoadBot bot(*game_, *input);
    for (int i = 0; i < frames; ++i) {
      bot.Act();
      world_->Step(1.f / 60);
    }
    auto shot = front_->Capture();
    EXPECT_TRUE(shot);
    return shot.value_or(engine::Picture{});
  }

  std::filesystem::path dir_;
  std::unique_ptr<engine::Services> services_;
  std::unique_ptr<FrontEnd> front_;
  std::unique_ptr<engine::World> world_;
  EndlessGame* game_ = nullptr;
  int startId_ = 0;
};

TEST_F(RunShot, ShowsTheRoadBelowAndTheRunnerNearTheCentre) {
  engine::Picture pic = Play(90);
  ASSERT_EQ(pic.width, 540);
  ASSERT_EQ(pic.height, 960);
  front_->SaveScreenshot(std::string(ENDLESS_SDL_TEST_OUTPUT) + "/run.png");
  EXPECT_EQ(game_->State(), EndlessGameState::Runing);

  // Not blank: many distinct colours.
  EXPECT_GT(DistinctColours(pic), 200);
  // The road (grey asphalt, low saturation and mid brightness) covers much of the lower half
  // and none of the sky at the top.
  EXPECT_GT(Fraction(pic, {0, 480, 540, 480}, IsAsphalt), 0.35);
  EXPECT_LT(Fraction(pic, {0, 0, 540, 240}, IsAsphalt), 0.02);
  // The runner's shirt colour sits in the middle band of the picture.
  Box runner = Where(pic, IsShirt);
  ASSERT_GT(runner.count, 50);
  EXPECT_NEAR(runner.cx, 270, 80);
  EXPECT_NEAR(runner.cy, 520, 150);
}

TEST_F(RunShot, ColourGradingTurnsTheWorldGrey) {
  Play(30);
  engine::Picture coloured = *front_->Capture();
  EXPECT_GT(Fraction(coloured, {0, 0, 540, 960}, IsSaturated), 0.2);

  auto* volume = world_->FindObjectOfType<engine::PostProcessVolume>();
  ASSERT_NE(volume, nullptr);
  volume->profile.colorGrading.active = true;
  volume->profile.colorGrading.saturation = -100;
  world_->Step(1.f / 60);
  engine::Picture grey = *front_->Capture();
  front_->SaveScreenshot(std::string(ENDLESS_SDL_TEST_OUTPUT) + "/run-grey.png");
  EXPECT_EQ(Fraction(grey, {0, 0, 540, 960}, IsSaturated), 0.0);
  // Still a picture, not a blank grey: the road and the sky differ in brightness.
  EXPECT_GT(DistinctColours(grey), 20);
}

}  // namespace
#endif
