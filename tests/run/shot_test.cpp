// Offscreen screenshots at 540 x 960, as a player sees them: the HUD's read-outs mid-run and the
// result panel's final score after a ranked bot run against the reference backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/BuildSettings.h"
#include "devserver/Crypto.h"
#include "devserver/Service.h"
#include "engine/Renderer.h"
#include "engine/platform/CurlHttp.h"
#include "engine/sdl/FrontEnd.h"
#include "run/EndlessGameResultUI.h"
#include "run/EndlessGamingUI.h"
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
    // The front end is installed into the services before the world receives its pointer to them.
    front->Install(*services);
    world = std::make_unique<engine::World>(services.get());
    world->SetFixedStep(1.f / 60);
  }
  void TearDown() override {
    // The order matters: the session uses the world and the world keeps a raw pointer to the
    // services. The members' own destruction order would release the front end before the services
    // it was installed into, so the resets are written out.
    session.reset();
    world.reset();
    services.reset();
    front.reset();
  }
  void Frame() {
    auto* curl = dynamic_cast<engine::CurlHttpClient*>(services->http.get());
    // Simulated frames take almost no real time, so without this wait a frame limit could run out
    // before a pending request is answered. With another kind of HTTP client the cast gives null
    // and there is no wait.
    if (curl && curl->inFlight() > 0) curl->WaitForActivity(10);
    // Frame needs an existing session; a test must create one before its first call.
    session->BeforeFrame();
    world->Step(1.f / 60);
    session->AfterFrame();
  }
  // The condition is tested before each frame and once more after the last, so success on the
  // final frame still counts. A condition that is always false simply runs maxFrames frames.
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
    // A failed capture is recorded but does not stop the test; an empty picture is returned
    // instead.
    EXPECT_TRUE(shot);
    return shot.value_or(engine::Picture{});
  }
  // The fraction of a text's rectangle drawn in colours the predicate accepts.
  template <class F>
  static double Share(const engine::Picture& p, const engine::ui::Text& text, F pred) {
    const engine::Rect r = text.gameObject().GetComponent<engine::ui::RectTransform>()->WorldRect();
    int hit = 0, n = 0;
    // The rectangle's y grows upwards from the bottom while picture rows count from the top. In a
    // picture 960 high, y = 800 with height 60 gives top = 960 - 860 = 100, so rows 100 to 159 are
    // read.
    const int top = p.height - int(r.y + r.height);
    for (int y = std::max(0, top); y < std::min(p.height, top + int(r.height)); ++y)
      for (int x = std::max(0, int(r.x)); x < std::min(p.width, int(r.x + r.width)); ++x, ++n) {
        const uint8_t* c = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
        hit += pred(Px{c[0], c[1], c[2]}) ? 1 : 0;
      }
    // A rectangle wholly outside the picture leaves n at 0 and yields 0 instead of a division by
    // zero.
    return n ? double(hit) / n : 0;
  }
  // The limits on green and blue keep white pixels from counting as gold.
  static bool Gold(Px c) { return c.r > 200 && c.g > 150 && c.g < 225 && c.b < 90; }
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
  // Current() gives access to the shared settings, so a copy is kept to put them back at the end.
  BuildSettings saved = BuildSettings::Current();
  devserver::ServerSettings s;
  s.dbPath = (dir.path() / "server.db").string();
  s.endTokenKeyTest = *devserver::RandomHex(16);
  s.endTokenKeyProduction = *devserver::RandomHex(16);
  s.endTokenIV = *devserver::RandomHex(8);
  s.threads = 4;
  devserver::Service service(s);
  std::string error;
  ASSERT_TRUE(service.Open(true, error)) << error;
  // Port 0 asks for a free port; the one returned goes into the address below.
  auto port = service.Start(0);
  ASSERT_TRUE(port);
  auto& b = BuildSettings::Current();
  b.IsTest = true;
  b.TestServerAddress = "http://127.0.0.1:" + std::to_string(*port) + "/bogsprint/v1";
  // The game and the backend must hold the same key and IV; with IsTest set, the test key is the
  // one paired here.
  b.EndTokenKeyTest = s.endTokenKeyTest;
  b.EndTokenIV = s.endTokenIV;

  SandboxOptions o;
  o.seed = 4;
  o.bot = true;
  o.ranked = true;
  session = std::make_unique<SandboxSession>(*world, o);
  // Also stops when the session is over, so a refused start shows up as a wrong screen and its
  // code rather than as a timeout.
  ASSERT_TRUE(FramesUntil([&] { return session->running() || session->over(); }, 1200));
  // The result is ignored on purpose: after at most five seconds of play, EndRun is called whether
  // or not the run ended by itself.
  FramesUntil([&] { return session->runEnded(); }, 5 * 60);
  session->EndRun();
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }, 1200));
  ASSERT_EQ(session->Result().screen, "result") << session->Result().code;
  auto* result = UIRoot::Instance()->FindUI<EndlessGameResultUI>();
  ASSERT_NE(result, nullptr);
  // Taken before the reveal, as the baseline for how much white the rectangle holds without the
  // score.
  const double duringIntro = Share(Capture(), *result->TotalScoreText, White);
  ASSERT_TRUE(FramesUntil([&] { return result->revealed(); }, 3 * 60));
  FramesUntil([] { return false; }, 70);  // the count-up
  EXPECT_EQ(result->TotalScoreText->text, std::to_string(session->Result().finalScore));
  EXPECT_GT(session->Result().finalScore, 300);
  const double revealed = Share(Capture(), *result->TotalScoreText, White);
  EXPECT_GT(revealed, 0.05);
  EXPECT_LT(duringIntro, revealed / 5);

  // The session goes before the backend stops, so it is not left running against a closed server.
  session.reset();
  service.Stop();
  BuildSettings::Current() = saved;
}

}  // namespace
