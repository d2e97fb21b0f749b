// Offscreen screenshots at 540 x 960, as a player sees them: the HUD's read-outs mid-run, the
// result panel's final score after a ranked bot run against the reference backend, the death
// with its killer picked out, the hints, the prop buttons, the score pop-ups and a slide board.
// Each picture is kept beside the test binary (ENDLESS_SHOT_OUTPUT).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/BuildSettings.h"
#include "devserver/Crypto.h"
#include "devserver/Service.h"
#include "engine/Preferences.h"
#include "engine/Renderer.h"
#include "engine/physics/Animation.h"
#include "engine/physics/Physics.h"
#include "engine/platform/CurlHttp.h"
#include "engine/sdl/FrontEnd.h"
#include "run/EndlessGameResultUI.h"
#include "run/EndlessGamingUI.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RaceRoad.h"
#include "run/RunHandOver.h"
#include "run/bot/Sandbox.h"
#include "tests/support/TempDir.h"
#include "ui/UIRoot.h"

namespace {

// Measures what is visibly on screen by drawing into an offscreen picture and counting the pixels
// of a text's colour inside that text's rectangle. The fixture owns the services, front end and
// world; each test creates the session on that world, moves it on with Frame or FramesUntil, then
// passes Capture's picture to Share. Each share is compared with one from a picture where the text
// should be missing, so a background of similar colour cannot pass for the text. The ranked test
// also runs the backend in this process and points the global build settings at it.
struct Px {
  int r, g, b;
};

class Shot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    services = std::make_unique<engine::Services>(engine::Services::Headless(dir.path()));
    front = engine::sdl::FrontEnd::OpenOffscreen(540, 960);
    ASSERT_TRUE(front);
    front->Install(*services);
    world = std::make_unique<engine::World>(services.get());
    world->SetFixedStep(1.f / 60);
  }
  void TearDown() override {
    session.reset();
    world.reset();
    services.reset();
    front.reset();
  }
  void Frame() {
    auto* curl = dynamic_cast<engine::CurlHttpClient*>(services->http.get());
    if (curl && curl->inFlight() > 0) curl->WaitForActivity(10);
    session->BeforeFrame();
    world->Step(1.f / 60);
    session->AfterFrame();
  }
  bool FramesUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  engine::Picture Capture() {
    services->renderer->Render(*world);
    auto shot = front->Capture();
    EXPECT_TRUE(shot);
    return shot.value_or(engine::Picture{});
  }
  // The fraction of a text's rectangle drawn in colours the predicate accepts.
  template <class F>
  static double Share(const engine::Picture& p, const engine::ui::Text& text, F pred) {
    const engine::Rect r = text.gameObject().GetComponent<engine::ui::RectTransform>()->WorldRect();
    int hit = 0, n = 0;
    const int top = p.height - int(r.y + r.height);
    for (int y = std::max(0, top); y < std::min(p.height, top + int(r.height)); ++y)
      for (int x = std::max(0, int(r.x)); x < std::min(p.width, int(r.x + r.width)); ++x, ++n) {
        const uint8_t* c = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
        hit += pred(Px{c[0], c[1], c[2]}) ? 1 : 0;
      }
    return n ? double(hit) / n : 0;
  }
  static bool Gold(Px c) { return c.r > 200 && c.g > 150 && c.g < 225 && c.b < 90; }
  static bool Saturated(Px c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 24; }
  // A rectangle in picture pixels, top-left origin.
  struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool Overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  };
  // Where a world box shows (its eight corners projected).
  Box OnScreen(const engine::Bounds& b) const {
    Box out;
    for (int i = 0; i < 8; ++i) {
      engine::Vec3 c{i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y,
                     i & 4 ? b.max.z : b.min.z};
      if (auto p = engine::sdl::ScreenPoint(*world, c, 540, 960)) {
        out.x0 = std::min(out.x0, p->x), out.x1 = std::max(out.x1, p->x);
        out.y0 = std::min(out.y0, p->y), out.y1 = std::max(out.y1, p->y);
      }
    }
    return out;
  }
  // Where a UI element shows.
  static Box OnScreen(const engine::GameObject& ui, int height = 960) {
    const engine::Rect r = ui.GetComponent<engine::ui::RectTransform>()->WorldRect();
    return {r.x, float(height) - (r.y + r.height), r.x + r.width, float(height) - r.y};
  }
  template <class F>
  static double Share(const engine::Picture& p, const Box& b, F pred) {
    int hit = 0, n = 0;
    for (int y = std::max(0, int(b.y0)); y < std::min(p.height, int(b.y1)); ++y)
      for (int x = std::max(0, int(b.x0)); x < std::min(p.width, int(b.x1)); ++x, ++n) {
        const uint8_t* c = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
        hit += pred(Px{c[0], c[1], c[2]}) ? 1 : 0;
      }
    return n ? double(hit) / n : 0;
  }
  void Keep(const char* name) {
    front->SaveScreenshot(std::string(ENDLESS_SHOT_OUTPUT) + "/" + name);
  }
  EndlessGame* Game() const { return world->FindObjectOfType<EndlessGame>(); }
  static bool White(Px c) { return c.r > 220 && c.g > 220 && c.b > 220; }

  // Declared first and so destroyed last, after everything that may keep files in it.
  testsupport::TempDir dir;
  std::unique_ptr<engine::Services> services;
  std::unique_ptr<engine::sdl::FrontEnd> front;
  std::unique_ptr<engine::World> world;
  std::unique_ptr<SandboxSession> session;
};

TEST_F(Shot, TheHudShowsTheRunsTimeAndScoreMidRun) {
  SandboxOptions o;
  o.seed = 2;
  o.bot = true;
  session = std::make_unique<SandboxSession>(*world, o);
  ASSERT_TRUE(session->ok());
  // 250 frames are about 4.17 seconds, so the clock reads 00:04 even if the run begins up to ten
  // frames late.
  FramesUntil([] { return false; }, 4 * 60 + 10);
  ASSERT_FALSE(session->runEnded());
  auto* hud = UIRoot::Instance()->FindUI<EndlessGamingUI>();
  ASSERT_NE(hud, nullptr);
  auto data = world->FindObjectOfType<EndlessGame>()->GetRunTimeData<EndlessGameRunTimeData>();
  EXPECT_EQ(hud->TimeText->text, RunHandOver::MinutesSeconds(data->Time));
  EXPECT_EQ(hud->TimeText->text, "00:04");
  EXPECT_EQ(hud->ScoreText->text, std::to_string(data->DisScore + data->totalAwardsScore));
  EXPECT_GT(data->DisScore, 300);

  const engine::Picture shown = Capture();
  const double gold = Share(shown, *hud->ScoreText, Gold);
  const double white = Share(shown, *hud->TimeText, White);
  // The same frame without the HUD: the precondition that the figures come from its texts.
  hud->gameObject().SetActive(false);
  const engine::Picture bare = Capture();
  EXPECT_GT(gold, 0.05);
  EXPECT_GT(white, 0.05);
  // The limit is relative because the scene may hold some gold of its own: a share of 0.10 with
  // the HUD allows less than 0.02 without it.
  EXPECT_LT(Share(bare, *hud->ScoreText, Gold), gold / 5);
  EXPECT_LT(Share(bare, *hud->TimeText, White), white / 5);
  hud->gameObject().SetActive(true);
}

TEST_F(Shot, TheResultPanelShowsTheFinalScoreAfterARankedBotRun) {
  BuildSettings saved = BuildSettings::Current();
  devserver::ServerSettings s;
  s.dbPath = (dir.path() / "server.db").string();
  s.endTokenKeyTest = *devserver::RandomHex(16);
  s.endTokenKeyProduction = *devserver::RandomHex(16);
  s.endTokenIV = *devserver::RandomHex(8);
  s.threads = 4;
  s.checkWallClock = false;  // the bot's run goes faster than real time
  devserver::Service service(s);
  std::string error;
  ASSERT_TRUE(service.Open(true, error)) << error;
  auto port = service.Start(0);
  ASSERT_TRUE(port);
  auto& b = BuildSettings::Current();
  b.IsTest = true;
  b.TestServerAddress = "http://127.0.0.1:" + std::to_string(*port) + "/bogsprint/v1";
  b.EndTokenKeyTest = s.endTokenKeyTest;
  b.EndTokenIV = s.endTokenIV;

  SandboxOptions o;
  o.seed = 4;
  o.bot = true;
  o.ranked = true;
  session = std::make_unique<SandboxSession>(*world, o);
  ASSERT_TRUE(FramesUntil([&] { return session->running() || session->over(); }, 1200));
  FramesUntil([&] { return session->runEnded(); }, 5 * 60);
  session->EndRun();
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }, 1200));
  ASSERT_EQ(session->Result().screen, "result") << session->Result().code;
  auto* result = UIRoot::Instance()->FindUI<EndlessGameResultUI>();
  ASSERT_NE(result, nullptr);
  const double duringIntro = Share(Capture(), *result->TotalScoreText, White);
  ASSERT_TRUE(FramesUntil([&] { return result->revealed(); }, 3 * 60));
  FramesUntil([] { return false; }, 70);  // the count-up
  EXPECT_EQ(result->TotalScoreText->text, std::to_string(session->Result().finalScore));
  EXPECT_GT(session->Result().finalScore, 300);
  const double revealed = Share(Capture(), *result->TotalScoreText, White);
  EXPECT_GT(revealed, 0.05);
  EXPECT_LT(duringIntro, revealed / 5);

  session.reset();
  service.Stop();
  BuildSettings::Current() = saved;
}

// The death: the picture greys, but what killed the runner keeps its colours and flashes in an
// outline while the runner falls; nothing else keeps its colour.
TEST_F(Shot, TheDeathShowsWhatKilledTheRunner) {
  session = std::make_unique<SandboxSession>(*world, SandboxOptions{1, 60, false, {}});
  ASSERT_TRUE(session->ok());
  ASSERT_TRUE(FramesUntil([&] { return session->runEnded(); }, 10 * 60));
  FramesUntil([] { return false; }, 30);  // the fall
  EndlessGame* game = Game();
  engine::GameObject* killer = game->Player()->killer();
  ASSERT_NE(killer, nullptr);
  EXPECT_EQ(session->Result().killedBy, "002/" + killer->name());
  auto* volume = world->FindObjectOfType<engine::PostProcessVolume>();
  ASSERT_NE(volume, nullptr);
  EXPECT_TRUE(volume->profile.colorGrading.active);
  EXPECT_EQ(volume->profile.pickedOut.Get(), killer);
  EXPECT_EQ(game->Player()->AnimCtrl->GetInteger("Ani"), 4) << "the runner lies fallen";

  const Box at = OnScreen(killer->GetComponent<engine::BoxCollider>()->bounds());
  ASSERT_FALSE(at.empty());
  const engine::Picture shown = Capture();
  Keep("death.png");
  // In colour inside its place, its gold outline around it, and nothing else in colour.
  const Box around{at.x0 - 12, at.y0 - 12, at.x1 + 12, at.y1 + 12};
  auto outline = [](Px c) { return c.r > 150 && c.g > 100 && c.g < 220 && c.b < 60; };
  int elsewhere = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      if (x >= around.x0 && x < around.x1 && y >= around.y0 && y < around.y1) continue;
      const uint8_t* c = &shown.rgba[(size_t(y) * size_t(shown.width) + size_t(x)) * 4];
      elsewhere += Saturated(Px{c[0], c[1], c[2]}) ? 1 : 0;
    }
  EXPECT_GT(Share(shown, at, Saturated), 0.3) << "the killer in colour";
  EXPECT_GT(Share(shown, around, outline), 0.1) << "outlined";
  EXPECT_LT(elsewhere, 50) << "and nothing else";
  // Without the picking the killer is as grey as the rest: the colour comes from it.
  volume->profile.pickedOut.Reset();
  EXPECT_LT(Share(Capture(), at, Saturated), 0.01);
}

// The up-swipe hint: on a backing, clear of the runner, naming the moves of the platform.
TEST_F(Shot, TheHintsReadOnABackingClearOfTheRunner) {
  struct Case {
    engine::Platform platform;
    const char* shown;  // the hint's text child that shows
    const char* picture;
  };
  for (const Case& c : {Case{engine::Platform::Desktop, "KeysText", "hint-desktop.png"},
                        Case{engine::Platform::Android, "Text", "hint-phone.png"}}) {
    SCOPED_TRACE(c.shown);
    TearDown();
    SetUp();
    services->platform = c.platform;
    services->preferences->DeleteKey("USER_SETTING_DATA");  // a new installation: hints again
    // before the first finger movement: the steering hint
    session = std::make_unique<SandboxSession>(*world, SandboxOptions{1, 60, false, {}});
    auto* hud = UIRoot::Instance()->FindUI<EndlessGamingUI>();
    ASSERT_NE(hud, nullptr);
    ASSERT_TRUE(hud->Guide->activeInHierarchy());
    const Box runner = OnScreen(Game()->Player()->capsuleMover()->bounds());
    ASSERT_FALSE(runner.empty());
    EXPECT_FALSE(OnScreen(*hud->Guide).Overlaps(runner));
    for (const auto& button : {hud->HelmetBtn, hud->MagnetBtn, hud->RocketBtn})
      EXPECT_FALSE(OnScreen(*hud->Guide).Overlaps(OnScreen(button->gameObject())));
    EXPECT_TRUE(hud->Guide->Find(c.shown)->activeSelf());
    // the up-swipe hint, on the second chunk
    ASSERT_TRUE(FramesUntil([&] { return hud->UpGuide->activeSelf(); }, 5 * 60));
    FramesUntil([] { return false; }, 20);
    engine::GameObject* text = hud->UpGuide->Find(c.shown);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->activeSelf());
    EXPECT_FALSE(
        hud->UpGuide->Find(std::string(c.shown) == "Text" ? "KeysText" : "Text")->activeSelf());
    const engine::Picture shown = Capture();
    Keep(c.picture);
    const Box card = OnScreen(*hud->UpGuide);
    EXPECT_FALSE(card.Overlaps(OnScreen(Game()->Player()->capsuleMover()->bounds())));
    // gold letters on a dark backing, whatever the road shows behind it
    const Box words = OnScreen(*text);
    EXPECT_GT(Share(shown, words, Gold), 0.015);
    EXPECT_GT(Share(shown, words, [](Px p) { return std::max({p.r, p.g, p.b}) < 110; }), 0.5);
  }
}

// The prop buttons sit under the runner's feet, where the road is already behind it: nothing on
// the road ahead (from the runner's back on) is under them. One with none left reads dim.
TEST_F(Shot, ThePropButtonsStayOffTheRoadAndAnEmptyOneIsDim) {
  SandboxOptions o{2, 60, true, {}};
  session = std::make_unique<SandboxSession>(*world, o);
  ASSERT_TRUE(session->ok());
  FramesUntil([] { return false; }, 3 * 60);
  ASSERT_FALSE(session->runEnded());
  auto data = Game()->GetRunTimeData<EndlessGameRunTimeData>();
  data->PropsMap[EndlessGamingUI::kMagnetId] = 0;
  FramesUntil([] { return false; }, 2);
  auto* hud = UIRoot::Instance()->FindUI<EndlessGamingUI>();
  ASSERT_NE(hud, nullptr);
  const engine::Picture shown = Capture();
  Keep("props.png");
  const engine::Vec3 r = Game()->Player()->gameObject().position();
  // the road ahead and what stands on it (walls 45 high), in slices from the runner's back on
  for (float z = r.z - 3; z < r.z + 400; z += 10) {
    const Box slice = OnScreen({{-30, 0, z}, {30, 45, z + 10}});
    for (const auto& button : {hud->HelmetBtn, hud->MagnetBtn, hud->RocketBtn})
      EXPECT_FALSE(slice.Overlaps(OnScreen(button->gameObject())))
          << button->gameObject().name() << " over the road " << z - r.z << " ahead";
  }
  auto light = [&](const engine::Ref<engine::ui::Button>& b) {
    return Share(shown, OnScreen(b->gameObject()), [](Px p) { return p.r + p.g + p.b > 450; });
  };
  EXPECT_EQ(hud->MagnetNumText->text, "x0");
  EXPECT_LT(light(hud->MagnetBtn), light(hud->HelmetBtn) / 3) << "the empty one is dim";
}

// A pick-up's "+N" rises and grows below the score, never over its digits.
TEST_F(Shot, ScorePopUpsRiseClearOfTheDigits) {
  session = std::make_unique<SandboxSession>(*world, SandboxOptions{2, 60, true, {}});
  ASSERT_TRUE(session->ok());
  auto* hud = UIRoot::Instance()->FindUI<EndlessGamingUI>();
  ASSERT_NE(hud, nullptr);
  int popUps = 0, frames = 0;
  for (int f = 0; f < 20 * 60 && popUps < 3; ++f) {
    Frame();
    for (engine::GameObject* child : hud->ScoreText->gameObject().children()) {
      if (!child->activeSelf()) continue;
      ++frames;
      if (frames == 10) {
        Capture();
        Keep("popup.png");
      }
      EXPECT_FALSE(OnScreen(*child).Overlaps(OnScreen(hud->ScoreText->gameObject())))
          << "frame " << f;
    }
    popUps = std::max(popUps, session->Result().awardsCount);
  }
  EXPECT_GE(popUps, 3);
  EXPECT_GT(frames, 20) << "pop-ups were looked at through their flight";
}

// A slide board: the road under it stays open and lit, the board above it is striped.
TEST_F(Shot, TheSlideBoardShowsTheLitGapUnderIt) {
  session = std::make_unique<SandboxSession>(*world, SandboxOptions{3, 60, true, {}});
  ASSERT_TRUE(session->ok());
  engine::GameObject* bar = nullptr;
  ASSERT_TRUE(FramesUntil(
      [&] {
        const float z = Game()->Player()->gameObject().position().z;
        for (RoadChunk* c : Game()->raceRoad()->Chunks)
          for (auto* k : c->gameObject().GetComponentsInChildren<KillObstacle>())
            if (k->ID() == "Bar") {
              const float bz = k->GetComponent<engine::BoxCollider>()->bounds().min.z;
              if (bz > z + 60 && bz < z + 100) bar = &k->gameObject();
            }
        return bar != nullptr;
      },
      30 * 60));
  const engine::Picture shown = Capture();
  Keep("slide.png");
  const engine::Bounds b = bar->GetComponent<engine::BoxCollider>()->bounds();
  ASSERT_GE(b.min.y, 10.f);
  const Box board = OnScreen({{-25, b.min.y + 2, b.min.z}, {25, b.max.y - 2, b.min.z}});
  const Box gap = OnScreen({{-25, 1, b.min.z}, {25, b.min.y - 2, b.min.z}});
  auto stripe = [](Px p) { return (p.r > 150 && p.g < 80 && p.b < 80) || p.r + p.g + p.b > 690; };
  auto lit = [](Px p) { return p.r > 220 && p.g > 190 && p.b > 90 && p.b < 190; };
  EXPECT_GT(Share(shown, board, stripe), 0.4) << "the board";
  EXPECT_LT(Share(shown, gap, stripe), 0.05) << "nothing solid under it";
  EXPECT_GT(Share(shown, gap, lit), 0.1) << "and the light under it";
}

}  // namespace
