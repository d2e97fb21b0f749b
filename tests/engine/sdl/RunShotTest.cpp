// Screenshots of the real run scene played by the bot, drawn offscreen at 540 x 960.
#ifdef ENDLESS_SDL_TESTS_WITH_RUN
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/EventMgr.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Renderer.h"
#include "engine/Services.h"
#include "engine/physics/Animation.h"
#include "engine/physics/Physics.h"
#include "engine/sdl/FrontEnd.h"
#include "run/EndlessGame.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RaceRoad.h"
#include "run/Register.h"
#include "run/bot/RoadBot.h"
#include "tests/engine/sdl/Pixels.h"

namespace {

using engine::sdl::FrontEnd;
using namespace sdltest;

class RunShot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterRunSceneComponents(); }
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
    engine::Random::Seed(seed_);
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

  uint32_t seed_ = 7;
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
  // and none of the sky at the top (the camera looks down the road: the sky is the top tenth).
  EXPECT_GT(Fraction(pic, {0, 480, 540, 480}, IsAsphalt), 0.35);
  EXPECT_LT(Fraction(pic, {0, 0, 540, 96}, IsAsphalt), 0.02);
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

// Share of the picture taken by its most common colour (channels in steps of 8).
double DominantShare(const engine::Picture& p) {
  std::vector<int> bins(1 << 15, 0);
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    ++bins[(p.rgba[i] >> 3) << 10 | (p.rgba[i + 1] >> 3) << 5 | (p.rgba[i + 2] >> 3)];
  return double(*std::max_element(bins.begin(), bins.end())) / (double(p.rgba.size()) / 4);
}

// A minute of the bot's run on two seeds, every frame looked at: nothing the runner has passed
// fills the view, and the runner is always in sight.
TEST_F(RunShot, SweepOfAMinuteKeepsTheRunnerAndTheRoadInView) {
  for (uint32_t seed : {7u, 11u}) {
    SCOPED_TRACE(seed);
    TearDown();
    seed_ = seed;
    SetUp();
    auto* input = dynamic_cast<engine::ScriptedInput*>(services_->input.get());
    RoadBot bot(*game_, *input);
    int looked = 0, worstFrame = -1, hiddenRunner = 0, firstHidden = -1;
    double worst = 0;
    for (int f = 0; f < 60 * 60; ++f) {
      bot.Act();
      world_->Step(1.f / 60);
      if (game_->State() != EndlessGameState::Runing) continue;
      auto shot = front_->Capture();
      ASSERT_TRUE(shot);
      ++looked;
      double share = DominantShare(*shot);
      if (share > worst) worst = share, worstFrame = f;
      if (Where(*shot, IsShirt).count < 40 && hiddenRunner++ == 0) firstHidden = f;
      if (seed == 7 && f == 600)
        front_->SaveScreenshot(std::string(ENDLESS_SDL_TEST_OUTPUT) + "/run-view-10s.png");
    }
    EXPECT_EQ(looked, 60 * 60) << "the bot ran the whole minute";
    EXPECT_LE(worst, 0.6) << "frame " << worstFrame << " is mostly one colour";
    EXPECT_EQ(hiddenRunner, 0) << "runner out of sight from frame " << firstHidden;
  }
}

// A row of walls: the killing blocks of one chunk at one z.
struct WallRow {
  float z = 0;
  std::vector<engine::GameObject*> blocks;
};

// The rows of walls ahead of the runner, nearest first.
std::vector<WallRow> RowsAhead(EndlessGame& game) {
  const float z = game.Player()->gameObject().position().z;
  std::vector<WallRow> rows;
  for (RoadChunk* chunk : game.raceRoad()->Chunks)
    for (auto* k : chunk->gameObject().GetComponentsInChildren<KillObstacle>()) {
      engine::GameObject& o = k->gameObject();
      if (o.name().rfind("Block", 0) != 0) continue;
      const float bz = o.GetComponent<engine::BoxCollider>()->bounds().min.z;
      if (bz < z + 5) continue;
      auto row = std::find_if(rows.begin(), rows.end(),
                              [&](const WallRow& r) { return std::fabs(r.z - bz) < 0.5f; });
      if (row == rows.end()) row = rows.insert(rows.end(), WallRow{bz, {}});
      row->blocks.push_back(&o);
    }
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.z < b.z; });
  return rows;
}

// At speeds over 300 the next row of walls comes within a second: it must be readable through
// the row in front of it. For the two nearest rows, the second one's own pixels (what it adds
// with the first row away) must still change the picture with the first row in place.
TEST_F(RunShot, AtSpeedsOverThreeHundredTheRowBehindTheNearestWallsStaysReadable) {
  auto* input = dynamic_cast<engine::ScriptedInput*>(services_->input.get());
  RoadBot bot(*game_, *input);
  auto render = [&] {
    services_->renderer->Render(*world_);
    return *front_->Capture();
  };
  auto show = [](const WallRow& row, bool on) {
    for (auto* b : row.blocks) b->SetActive(on);
  };
  int checked = 0, worstFrame = -1;
  double worst = 1;
  for (int f = 0; f < 12 * 60; ++f) {
    bot.Act();
    if (f == 1) game_->Player()->deltaTimeSpeed = 310;
    world_->Step(1.f / 60);
    if (game_->State() != EndlessGameState::Runing) break;
    if (f < 60 || f % 20 != 0) continue;
    const std::vector<WallRow> rows = RowsAhead(*game_);
    const float z = game_->Player()->gameObject().position().z;
    if (rows.size() < 2 || rows[0].z > z + 150 || rows[1].z > z + 250) continue;
    const engine::Picture full = render();
    show(rows[1], false);
    const engine::Picture withoutSecond = render();
    show(rows[0], false);
    const engine::Picture neither = render();
    show(rows[1], true);
    const engine::Picture onlySecond = render();
    show(rows[0], true);
    // the second row's own pixels, and how many of them still show with the first row there
    int own = 0, shown = 0;
    for (size_t i = 0; i + 3 < full.rgba.size(); i += 4) {
      auto differs = [i](const engine::Picture& a, const engine::Picture& b) {
        return std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 1] - b.rgba[i + 1]) +
                   std::abs(a.rgba[i + 2] - b.rgba[i + 2]) >
               24;
      };
      if (!differs(onlySecond, neither)) continue;
      ++own;
      shown += differs(full, withoutSecond);
    }
    if (own < 200) continue;  // too far or too small to count
    ++checked;
    const double readable = double(shown) / own;
    if (readable < worst) {
      worst = readable, worstFrame = f;
      front_->SaveScreenshot(std::string(ENDLESS_SDL_TEST_OUTPUT) + "/run-rows-at-speed.png");
    }
  }
  EXPECT_GT(game_->Player()->Speed, 300.f);
  EXPECT_GE(checked, 10) << "rows enough were looked at";
  EXPECT_GE(worst, 0.75) << "at frame " << worstFrame << " the second row shows " << worst;
}

}  // namespace
#endif
