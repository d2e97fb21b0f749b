// The ranked sandbox end to end against the real reference backend on loopback: a throwaway
// wallet logs in, starts a game, the bot plays with the HUD, the real end report is judged, and
// the answer opens its screen; a tampered run is refused; an end report that met a stopped
// backend is kept and accepted once when it is back.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "backend/Plarix.h"
#include "backend/PlarixNet.h"
#include "core/BuildSettings.h"
#include "core/EventMgr.h"
#include "devserver/Crypto.h"
#include "devserver/Db.h"
#include "devserver/Service.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "engine/platform/CurlHttp.h"
#include "run/CheatingWarningUI.h"
#include "run/EndlessGameResultUI.h"
#include "run/RunHandOver.h"
#include "run/bot/RankedSandbox.h"
#include "run/bot/Sandbox.h"
#include "tests/run/RunFixture.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

namespace {

using namespace PlarixApi;

class RankedSandboxRun : public RunWorld {
 protected:
  void SetUp() override {
    RunWorld::SetUp();
    saved = BuildSettings::Current();
    settings.dbPath = (dir.path() / "server.db").string();
    settings.endTokenKeyTest = *devserver::RandomHex(16);
    settings.endTokenKeyProduction = *devserver::RandomHex(16);
    settings.endTokenIV = *devserver::RandomHex(8);
    settings.threads = 4;
    // The bot's runs go faster than real time.
    settings.checkWallClock = false;
    ASSERT_TRUE(StartService(0));
    auto& s = BuildSettings::Current();
    s.IsTest = true;
    s.TestServerAddress = "http://127.0.0.1:" + std::to_string(port) + "/bogsprint/v1";
    s.ProductionServerAddress = "http://127.0.0.1:" + std::to_string(port) + "/api/v1";
    s.EndTokenKeyTest = settings.endTokenKeyTest;
    s.EndTokenKeyProduction = settings.endTokenKeyProduction;
    s.EndTokenIV = settings.endTokenIV;
  }
  void TearDown() override {
    session.reset();
    RunWorld::TearDown();
    service.reset();
    BuildSettings::Current() = saved;
    Plarix::MurboConfigListResultDatas.clear();
  }
  bool StartService(int onPort) {
    service = std::make_unique<devserver::Service>(settings);
    std::string error;
    if (!service->Open(onPort == 0, error)) return false;
    auto bound = service->Start(onPort);
    if (!bound) return false;
    port = *bound;
    return true;
  }

  // One frame of the driver, waiting on the sockets while a request is out.
  void Frame() {
    auto* curl = dynamic_cast<engine::CurlHttpClient*>(world->services().http.get());
    if (curl && curl->inFlight() > 0) curl->WaitForActivity(10);
    session->BeforeFrame();
    world->Step(kDt);
    session->AfterFrame();
  }
  bool FramesUntil(const std::function<bool()>& done, int maxFrames = 1200) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  // A ranked bot run of `seconds`, then the end (as when the budget is spent).
  void PlayRanked(float seconds) {
    SandboxOptions o;
    o.seed = 7;
    o.bot = true;
    o.ranked = true;
    session = std::make_unique<SandboxSession>(*world, o);
    ASSERT_TRUE(session->ok());
    ASSERT_TRUE(FramesUntil([&] { return session->running() || session->over(); }))
        << session->Result().error;
    ASSERT_TRUE(session->running()) << session->Result().error;
    FramesUntil([&] { return session->runEnded(); }, int(seconds * 60));
    if (!session->runEnded()) session->EndRun();
  }
  std::vector<SeasonRankData> Leaderboard() {
    SeasonRankRquest rq;
    rq.seasonId = "2";
    rq.pageSize = 100;
    std::shared_ptr<SeasonRankResult> out;
    bool called = false;
    Plarix::Instance()->Rquest<SeasonRankResult>(rq, [&](std::shared_ptr<SeasonRankResult> r) {
      called = true;
      out = std::move(r);
    });
    FramesUntil([&] { return called; });
    return Plarix::isSuccess(out) ? out->data : std::vector<SeasonRankData>{};
  }
  int64_t BoardScoreOf(const std::string& wallet) {
    for (const auto& row : Leaderboard())
      if (devserver::SameAddress(row.wallet, wallet)) return row.topScore;
    return -1;
  }
  int64_t StoredRuns() {
    return service->WithDb([](devserver::Db& db) {
      devserver::Stmt q(db, "SELECT COUNT(*) FROM runs");
      return q.Step() ? q.Int(0) : -1;
    });
  }

  devserver::ServerSettings settings;
  std::unique_ptr<devserver::Service> service;
  int port = 0;
  BuildSettings saved;
  std::unique_ptr<SandboxSession> session;
};

TEST_F(RankedSandboxRun, TheBotRunIsAcceptedAndRankedWithItsFinalScore) {
  engine::LogCapture log;
  PlayRanked(25);
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }));
  SandboxResult r = session->Result();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.code, "0");
  EXPECT_EQ(r.screen, "result");
  EXPECT_GT(r.DisScore, 1000);
  // The panel shows the run as reported, raised by the demo NFT's +50% from the backend's
  // configuration.
  auto* result = UIRoot::Instance()->FindUI<EndlessGameResultUI>();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->MarkUpText->text, "+50%");
  const int64_t distance = std::stoll(result->ScoreText->text);
  const int64_t pickups = std::stoll(result->PropScoreText->text);
  EXPECT_EQ(r.finalScore, RunHandOver::FinalScore(0.5f, distance, pickups));
  EXPECT_EQ(result->finalScore(), r.finalScore);
  EXPECT_EQ(BoardScoreOf(session->wallet()), r.finalScore);
  EXPECT_EQ(StoredRuns(), 1);
  // No bearer token reaches the log.
  EXPECT_FALSE(log.Contains(PlarixNet::GetToken()));
  EXPECT_FALSE(PlarixNet::GetToken().empty());
}

TEST_F(RankedSandboxRun, NextOnTheResultScreenStartsAnotherRankedRun) {
  PlayRanked(5);
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }));
  ASSERT_EQ(session->Result().screen, "result");
  auto* result = UIRoot::Instance()->FindUI<EndlessGameResultUI>();
  ASSERT_TRUE(FramesUntil([&] { return result->revealed(); }, 200));
  EndlessGame* before = world->FindObjectOfType<EndlessGame>();
  result->NextBtn->Click();
  ASSERT_TRUE(FramesUntil(
      [&] { return world->FindObjectOfType<EndlessGame>() != before && session->running(); }));
  EXPECT_FALSE(session->over());
  EXPECT_EQ(UIRoot::Instance()->FindUI<EndlessGameResultUI>(), nullptr);
}

// The backend gone when the run would start: the busy notice; its OK tries again, and with the
// backend back the ranked run begins instead of leaving the player on an empty road.
TEST_F(RankedSandboxRun, OkOnTheFailureNoticeTriesAgainOnceTheBackendIsBack) {
  const int onPort = port;
  service->Stop();
  service.reset();
  SandboxOptions o;
  o.seed = 7;
  o.ranked = true;
  session = std::make_unique<SandboxSession>(*world, o);
  ASSERT_TRUE(session->ok());
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }));
  EXPECT_FALSE(session->running());
  auto* tip = UIRoot::Instance()->FindUI<NormalTipUI>();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->TipsText->text, NormalTipUI::kServerBusy);
  ASSERT_TRUE(StartService(onPort));
  tip->BackBtn->Click();
  ASSERT_TRUE(FramesUntil([&] { return session->running(); })) << session->Result().error;
  EXPECT_FALSE(session->over());
}

// In a window the bot plays on its own: its run ends when its time is up (it rarely dies), the
// result screen shows the reported run, and the bot's Next begins another ranked run.
TEST_F(RankedSandboxRun, TheWindowsBotEndsItsRunAndMovesOnFromTheResultScreen) {
  SandboxOptions o;
  o.seed = 7;
  o.bot = true;
  o.ranked = true;
  o.autoContinue = true;
  o.seconds = 3;
  session = std::make_unique<SandboxSession>(*world, o);
  ASSERT_TRUE(session->ok());
  ASSERT_TRUE(FramesUntil([&] { return session->running(); })) << session->Result().error;
  EXPECT_EQ(session->runsBegun(), 1);
  // Three seconds of running and the end report's answer, nothing from the test.
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }, 3 * 60 + 1200));
  EXPECT_EQ(session->Result().screen, "result");
  EXPECT_NE(UIRoot::Instance()->FindUI<EndlessGameResultUI>(), nullptr);
  EXPECT_EQ(StoredRuns(), 1);
  ASSERT_TRUE(
      FramesUntil([&] { return session->runsBegun() == 2 && session->running(); }, 6 * 60 + 1200));
  EXPECT_EQ(UIRoot::Instance()->FindUI<EndlessGameResultUI>(), nullptr);
  // The bot's first press starts the new run as it started the first.
  EXPECT_TRUE(FramesUntil([&] { return session->Result().state == "Runing"; }, 120));
}

TEST_F(RankedSandboxRun, ATamperedRunGetsTheCheatingNotice) {
  // After the death, before the report: the distance score doubled.
  int tamper = EventMgr<GameEvent>::Add(GameEvent::GameFailed, [](std::any world) {
    auto* game = dynamic_cast<EndlessGame*>(std::any_cast<GameWorld*>(world));
    if (auto data = game ? game->GetRunTimeData<EndlessGameRunTimeData>() : nullptr)
      data->DisScore *= 2;
  });
  PlayRanked(15);
  EventMgr<GameEvent>::Remove(tamper);
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }));
  SandboxResult r = session->Result();
  EXPECT_EQ(r.code, "PG066");
  EXPECT_EQ(r.screen, "cheating");
  EXPECT_NE(UIRoot::Instance()->FindUI<CheatingWarningUI>(), nullptr);
  EXPECT_EQ(UIRoot::Instance()->FindUI<EndlessGameResultUI>(), nullptr);
  EXPECT_EQ(StoredRuns(), 0);
}

TEST_F(RankedSandboxRun, AReportThatMetAStoppedBackendIsAcceptedOnceWhenItIsBack) {
  engine::LogCapture log;
  PlayRanked(10);
  // The run is over, its report not yet sent: the backend goes away first.
  service->Stop();
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }));
  SandboxResult r = session->Result();
  EXPECT_EQ(r.code, "");
  EXPECT_EQ(r.screen, "tip");
  NormalTipUI* tip = UIRoot::Instance()->FindUI<NormalTipUI>();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->TipsText->text, NormalTipUI::kNetworkAbnormal);
  auto kept = services->preferences->GetString(RunHandOver::kUnsentReportKey);
  ASSERT_TRUE(kept);
  const std::string endToken = nlohmann::json::parse(*kept).value("endToken", "");
  ASSERT_FALSE(endToken.empty());

  // Back on the same port and database; the tip's dismissal reloads the run scene, whose ready
  // world sends the kept report once more.
  service.reset();
  ASSERT_TRUE(StartService(port));
  std::optional<RunHandOver::EndAnswer> resend;
  RunHandOver::OnResendAnswer = [&](const RunHandOver::EndAnswer& a) { resend = a; };
  tip->BackBtn->Click();
  ASSERT_TRUE(FramesUntil([&] { return resend.has_value(); }));
  RunHandOver::OnResendAnswer = nullptr;
  EXPECT_TRUE(resend->answered);
  EXPECT_EQ(resend->code, "0");
  EXPECT_FALSE(services->preferences->HasKey(RunHandOver::kUnsentReportKey));
  EXPECT_EQ(StoredRuns(), 1);
  EXPECT_EQ(BoardScoreOf(session->wallet()), r.finalScore);
  // The new run has started; the report is not sent again.
  ASSERT_TRUE(FramesUntil([&] { return session->running(); }));
  session->EndRun();
  ASSERT_TRUE(FramesUntil([&] { return session->over(); }));
  EXPECT_EQ(StoredRuns(), 2);
  EXPECT_FALSE(log.Contains(endToken));
}

}  // namespace
