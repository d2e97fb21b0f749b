// The run's hand-over over a loopback backend: the season check at the start, the enciphered end
// report with the final score, the screen each end answer opens, the dropped answer of a
// reloaded scene, and the unsent report kept and sent once more.
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/PlarixNet.h"
#include "core/BuildSettings.h"
#include "devserver/Crypto.h"
#include "engine/Browser.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "run/CheatingWarningUI.h"
#include "run/EndlessGameResultUI.h"
#include "run/EndlessGamingUI.h"
#include "run/Player.h"
#include "run/RunHandOver.h"
#include "tests/run/RunFixture.h"
#include "tests/support/FrameLoop.h"
#include "tests/support/LoopbackServer.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

namespace {

// Turns a form value back into raw text. An escape needs two characters after the percent sign; a
// percent sign too near the end is copied as it stands. Two characters that do not start with a
// hex digit make stoi throw, which fails the test.
std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      // A bare plus means a space in form encoding, so a plus that belongs to base64 text has to
      // arrive as %2B or the token would no longer decode.
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// Builds a backend reply in which success is true for code "0" and false for every other code.
// Both arguments are pasted in unescaped, so data must already be valid JSON: Envelope("0", "777")
// carries the number 777, and Envelope("PC500") carries null with success false.
std::string Envelope(const std::string& code, const std::string& data = "null") {
  return R"({"code":")" + code + R"(","msg":"","success":)" + (code == "0" ? "true" : "false") +
         R"(,"data":)" + data + "}";
}

// Gives each test its own loopback server, reply table and random report key. Tests script the
// replies with Answer, play a run with BeginRanked, StartByFinger and DieWith, wait with
// StepUntil, then read what the server recorded or what the hooks stored in endAnswer and resend.
class HandOver : public RunWorld {
 protected:
  void SetUp() override {
    RunWorld::SetUp();
    ASSERT_TRUE(server.ok());
    server.SetResponder([this](const testsupport::RecordedRequest& rq) {
      // Answer takes the same lock, so a test can swap a reply while the server is looking one up.
      std::lock_guard<std::mutex> lock(mutex);
      // A path with a colon is cut to its last segment, so "/bogsprint/v1/game:end" is looked up
      // as "game:end"; a path without one is looked up whole. A path with no entry in the table
      // gets a 404.
      const std::string path =
          rq.path.substr(rq.path.find(':') == std::string::npos ? 0 : rq.path.rfind('/') + 1);
      auto it = answers.find(path);
      testsupport::Reply r;
      if (it == answers.end()) {
        r.status = 404;
        return r;
      }
      // The word "drop" is a marker and not a body: the connection is closed without a reply,
      // which is how tests play a network failure.
      if (it->second == "drop")
        r.dropConnection = true;
      else
        r.body = it->second;
      return r;
    });
    // The settings are shared by the whole process, so the copy must be taken before the changes
    // below for TearDown to put them back.
    saved = BuildSettings::Current();
    auto& s = BuildSettings::Current();
    s.IsTest = true;
    s.TestServerAddress = server.BaseUrl() + "/bogsprint/v1";
    // The same key and IV go into the settings, where the game takes them from, and into the
    // fixture, where LastReport uses them to decipher what was sent.
    key = *devserver::RandomHex(16);
    iv = *devserver::RandomHex(8);
    s.EndTokenKeyTest = key;
    s.EndTokenIV = iv;
    PlarixApi::PlarixNet::SetToken("bearer-handover-test");
    // These defaults let a run start and end well: a current season, a best score of 777 and an
    // accepted end report. A test that wants a failure overrides one of them before the request is
    // made.
    Answer("season:current", Envelope("0", R"({"id":2})"));
    Answer("season:userScoreTop", Envelope("0", "777"));
    Answer("game:end", Envelope("0", "1"));
    // Reads the member at each call, so a test changes the signed-in account simply by assigning
    // to account.
    RunHandOver::CurrentAccount = [this] { return account; };
    RunHandOver::OnEndAnswer = [this](const RunHandOver::EndAnswer& a) { endAnswer = a; };
    RunHandOver::OnResendAnswer = [this](const RunHandOver::EndAnswer& a) { resend = a; };
  }
  void TearDown() override {
    // The hooks capture this fixture, so they must be gone before it is destroyed.
    RunHandOver::CurrentAccount = nullptr;
    RunHandOver::OnEndAnswer = nullptr;
    RunHandOver::OnResendAnswer = nullptr;
    RunWorld::TearDown();
    // The responder uses mutex and answers, which are declared after server and so are destroyed
    // before it. The server therefore has to be stopped here and not left to its destructor.
    server.Stop();
    BuildSettings::Current() = saved;
  }

  void Answer(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex);
    answers[path] = body;
  }
  // Waiting has to step the world, since the game handles answers as it runs. The limit of 600
  // turns an answer that never comes into a failed assertion instead of a hang.
  bool StepUntil(const std::function<bool()>& done) {
    return testsupport::StepUntil(*world, done, 600);
  }
  std::vector<testsupport::RecordedRequest> RequestsTo(const std::string& endpoint) const {
    std::vector<testsupport::RecordedRequest> out;
    // Matches by ending, so callers pass "/game:end" without the base path. Requests pile up over
    // a whole test unless ClearRequests is called, so counts include earlier runs.
    for (auto& r : server.requests())
      if (r.path.ends_with(endpoint)) out.push_back(r);
    return out;
  }

  // A ranked run in a fresh scene, as the pre-run check leaves it: HUD open, record installed.
  EndlessGame* BeginRanked(const std::string& gameToken = "game-token-1") {
    game = LoadRun();
    if (!game) return nullptr;
    UIRoot::Instance()->Open<EndlessGamingUI>();
    data = std::make_shared<EndlessGameRunTimeData>();
    data->seasonId = "2";
    data->gameToken = gameToken;
    data->nft = std::make_shared<NftData>();
    data->nft->data.attributes.push_back({"level", "dash", "", "", 0, ""});  // +50%
    data->PropsMap = {{EndlessGamingUI::kHelmetId, 1}};
    // The record is shared, not copied: what a test writes through data is what the game reads,
    // and what the game writes can be checked through data.
    game->RuntimeData = data;
    return game;
  }
  // A fresh press on this scene's touch surface starts the run.
  void StartByFinger() {
    // A pointer still held from an earlier run would not count as a new press, so it is released
    // first and one step lets the scene see that.
    if (input->pointerHeld()) {
      input->Release();
      Steps(1);
    }
    input->Press({540, 900});
    Steps(2);
  }
  // The runner dies at z = disScore + 0.5 with the record's figures set just before, as the last
  // frame left them.
  void DieWith(float time, int64_t disScore, int64_t awards) {
    engine::GameObject& runner = game->Player()->gameObject();
    const engine::Vec3 p = runner.localPosition();
    // The half unit keeps the runner's z clear of a whole number, so that truncating it gives
    // exactly disScore.
    runner.SetLocalPosition({p.x, p.y, float(disScore) + 0.5f});
    data->Time = time;
    data->DisScore = disScore;
    data->totalAwardsScore = awards;
    data->awardsCount = static_cast<int32_t>(awards);
    // No step runs between setting the figures and the kill, so no frame can move the time or the
    // scores on before the run ends.
    game->Player()->Kill();
  }
  // Undoes the sending: takes the form value after the first equals sign, percent-decodes it, then
  // base64, then AES-CBC. With no request, or when a decoding step fails, the result is null, and
  // text that is not JSON gives a discarded value; neither is an object, so callers check
  // is_object() first.
  nlohmann::json LastReport() const {
    auto ends = RequestsTo("/game:end");
    if (ends.empty()) return nullptr;
    const std::string body = ends.back().body;
    const std::string token = PercentDecode(body.substr(body.find('=') + 1));
    auto cipher = devserver::Base64Decode(token);
    if (!cipher) return nullptr;
    auto plain = devserver::AesCbcDecrypt(*cipher, key, iv);
    return plain ? nlohmann::json::parse(*plain, nullptr, false) : nlohmann::json();
  }
  std::string LastEndToken() const {
    auto ends = RequestsTo("/game:end");
    return ends.empty() ? ""
                        : PercentDecode(ends.back().body.substr(ends.back().body.find('=') + 1));
  }
  std::optional<std::string> Kept() const {
    return services->preferences->GetString(RunHandOver::kUnsentReportKey);
  }

  testsupport::LoopbackServer server;
  std::mutex mutex;
  std::map<std::string, std::string> answers;
  BuildSettings saved;
  std::string key, iv;
  std::string account = "0x00000000000000000000000000000000000000aa";
  EndlessGame* game = nullptr;
  std::shared_ptr<EndlessGameRunTimeData> data;
  // Filled by the hooks: endAnswer for a run's own report, resend for a kept report sent again.
  // Reset them before waiting a second time, or the wait ends at once on the old value.
  std::optional<RunHandOver::EndAnswer> endAnswer, resend;
};

TEST(FinalScore, BonusRaisesTheSumInSinglePrecision) {
  EXPECT_EQ(RunHandOver::FinalScore(0.5f, 1000, 37), 1555);
  EXPECT_EQ(RunHandOver::FinalScore(0.0f, 1000, 37), 1037);
  EXPECT_EQ(RunHandOver::FinalScore(1.8f, 3, 0), 8);  // 8.4 truncated
  // Past int64's range the score saturates instead of overflowing the cast.
  EXPECT_EQ(RunHandOver::FinalScore(1e30f, 1000, 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(RunHandOver::FinalScore(-1e30f, 1000, 0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(RunHandOver::FinalScore(std::numeric_limits<float>::quiet_NaN(), 1000, 0), 0);
  EXPECT_EQ(RunHandOver::Milliseconds(65.4f), 65400);
  EXPECT_EQ(RunHandOver::Milliseconds(12.3456f), 12345);
}

TEST_F(HandOver, TheEndReportCarriesTheRunAndTheFinalScore) {
  engine::LogCapture log;
  ASSERT_TRUE(BeginRanked());
  StartByFinger();
  // The time is set right before the click, with no step between, so the helmet's useTime must be
  // 12345. DieWith then moves the time to 65.4, which shows that the report keeps the moment of
  // use apart from the run time.
  data->Time = 12.3456f;
  UIRoot::Instance()->FindUI<EndlessGamingUI>()->HelmetBtn->Click();
  DieWith(65.4f, 1000, 37);
  // The HUD closes and the picture greys at once.
  Steps(1);
  EXPECT_EQ(UIRoot::Instance()->FindUI<EndlessGamingUI>(), nullptr);
  ASSERT_TRUE(StepUntil([&] { return endAnswer.has_value(); }));
  const nlohmann::json report = LastReport();
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["seasonId"], "2");
  EXPECT_EQ(report["gameToken"], "game-token-1");
  EXPECT_EQ(report["runTime"], 65400);
  EXPECT_EQ(report["totalScore"], 1555);
  EXPECT_EQ(report["distanceScore"], 1000);
  EXPECT_EQ(report["totalAwardsScore"], 37);
  EXPECT_EQ(report["distance"], 1000);  // the runner's z, 1000.5, truncated
  EXPECT_EQ(report["props"], nlohmann::json::parse(R"([{"propsId":"20002","useTime":12345}])"));
  EXPECT_EQ(endAnswer->finalScore, 1555);
  // Neither the end token nor the bearer token reaches the log.
  EXPECT_FALSE(log.Contains(LastEndToken()));
  EXPECT_FALSE(log.Contains("bearer-handover-test"));
}

TEST_F(HandOver, EachEndAnswerOpensItsScreen) {
  struct Case {
    const char* answer;
    const char* screen;
    std::string_view tip;  // empty: no tip
  };
  const Case cases[] = {
      {"0", "result", ""},
      {"PG066", "cheating", ""},
      {"PC500", "tip", NormalTipUI::kServerBusy},
      {"drop", "tip", NormalTipUI::kNetworkAbnormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Without this the answer of the previous case would satisfy the wait below before the new
    // report is even sent.
    endAnswer.reset();
    Answer("game:end", std::string(c.answer) == "drop" ? "drop" : Envelope(c.answer, "1"));
    ASSERT_TRUE(BeginRanked());
    StartByFinger();
    DieWith(20, 1000, 37);
    ASSERT_TRUE(StepUntil([&] { return endAnswer.has_value(); }));
    EXPECT_EQ(endAnswer->screen, c.screen);
    Steps(1);
    UIRoot* root = UIRoot::Instance();
    EXPECT_EQ(root->FindUI<EndlessGameResultUI>() != nullptr, std::string(c.screen) == "result");
    EXPECT_EQ(root->FindUI<CheatingWarningUI>() != nullptr, std::string(c.screen) == "cheating");
    NormalTipUI* tip = root->FindUI<NormalTipUI>();
    // Has to be an assert, since the lines below use the tip. Cases without a tip stop at the next
    // line, and only the tip cases go on to check the text and the reload.
    ASSERT_EQ(tip != nullptr, !c.tip.empty());
    if (!tip) continue;
    EXPECT_EQ(tip->TipsText->text, c.tip);
    EXPECT_FALSE(tip->JoinBtn->gameObject().activeSelf());
    // Its dismissal loads a new run scene.
    EndlessGame* before = game;
    tip->BackBtn->Click();
    Steps(2);
    EXPECT_NE(world->FindObjectOfType<EndlessGame>(), before);
    EXPECT_EQ(world->FindObjectOfType<EndlessGame>()->State(), EndlessGameState::Ready);
  }
}

// The death stays in sight (the grey picture with the killer picked out, the fall) for a moment
// before the answer's screen covers it, however fast the backend answers.
TEST_F(HandOver, TheAnswersScreenWaitsUntilTheDeathHasBeenInSight) {
  struct Case {
    const char* answer;
    const char* screen;
  };
  for (const Case& c : {Case{"0", "result"}, Case{"PG066", "cheating"}, Case{"PC500", "tip"}}) {
    SCOPED_TRACE(c.answer);
    endAnswer.reset();
    Answer("game:end", Envelope(c.answer, "1"));
    ASSERT_TRUE(BeginRanked());
    StartByFinger();
    const size_t reportsBefore = RequestsTo("/game:end").size();
    DieWith(20, 1000, 37);
    const double diedAt = world->time().time;
    ASSERT_TRUE(StepUntil([&] { return RequestsTo("/game:end").size() > reportsBefore; }));
    Steps(30);  // the backend has answered by now
    EXPECT_FALSE(endAnswer.has_value());
    UIRoot* root = UIRoot::Instance();
    EXPECT_EQ(root->FindUI<EndlessGameResultUI>(), nullptr);
    EXPECT_EQ(root->FindUI<CheatingWarningUI>(), nullptr);
    EXPECT_EQ(root->FindUI<NormalTipUI>(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return endAnswer.has_value(); }));
    EXPECT_EQ(endAnswer->screen, c.screen);
    EXPECT_GE(world->time().time - diedAt, 1.5 - 1e-6);
    EXPECT_LT(world->time().time - diedAt, 1.6);
    if (NormalTipUI* tip = root->FindUI<NormalTipUI>()) tip->Close();
  }
}

TEST_F(HandOver, TheResultPanelCountsUpToTheFinalScore) {
  ASSERT_TRUE(BeginRanked());
  StartByFinger();
  DieWith(125.7f, 1000, 37);
  ASSERT_TRUE(StepUntil([&] { return endAnswer.has_value(); }));
  auto* result = UIRoot::Instance()->FindUI<EndlessGameResultUI>();
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->ResultObj->activeSelf());  // the intro plays first
  EXPECT_EQ(result->ScoreText->text, "1000");
  EXPECT_EQ(result->PropScoreText->text, "37");
  EXPECT_EQ(result->MarkUpText->text, "+50%");
  // 125.7 s is shown as whole seconds, 2 * 60 + 5, with the fraction dropped.
  EXPECT_EQ(result->RunTimeText->text, "02:05");
  Steps(int(2.3f * 60));
  ASSERT_TRUE(result->ResultObj->activeSelf());
  // The leading zero lets a still empty text parse as 0, where stoll would throw; it does not
  // change a number, as "0812" is read as 812.
  const int64_t midway = std::stoll("0" + result->TotalScoreText->text);
  EXPECT_LT(midway, 1555);
  // The total must still be below 1555 at the midway check and must stand exactly on it after
  // these further steps.
  Steps(70);
  EXPECT_EQ(result->TotalScoreText->text, "1555");
}

TEST_F(HandOver, TheNewRecordTagAndTheBonusText) {
  struct Case {
    int64_t best;
    const char* level;  // the NFT's quality: "" none
    bool tag;
    const char* markUp;
  };
  // Final score 1037 without a bonus, 1555 with +50%.
  const Case cases[] = {{1037, "", false, "+0%"},
                        {1036, "", true, "+0%"},
                        {0, "", true, "+0%"},
                        {1555, "dash", false, "+50%"},
                        {1554, "dash", true, "+50%"}};
  ASSERT_TRUE(BeginRanked());
  auto* result = UIRoot::Instance()->Open<EndlessGameResultUI>();
  ASSERT_NE(result, nullptr);
  // One panel serves all the cases, so Set must also switch off a tag and replace a bonus text
  // left by the case before.
  for (const Case& c : cases) {
    EndlessGameRunTimeData d;
    d.BestScore = c.best;
    d.DisScore = 1000;
    d.totalAwardsScore = 37;
    if (*c.level) {
      d.nft = std::make_shared<NftData>();
      d.nft->data.attributes.push_back({"level", c.level, "", "", 0, ""});
    }
    result->Set(d);
    EXPECT_EQ(result->NewRecordTag->gameObject().activeSelf(), c.tag) << c.best << c.level;
    EXPECT_EQ(result->MarkUpText->text, c.markUp);
  }
}

// The tip lies over the road: the run stands until the player has read it, then goes on.
TEST_F(HandOver, TheSeasonAnswerAtTheStartHoldsTheRunUntilItsTipIsRead) {
  struct Case {
    const char* answer;
    std::string_view tip;
    bool join;
  };
  const Case cases[] = {{"PG065", NormalTipUI::kSeasonNotStarted, true},
                        {"PG064", NormalTipUI::kSeasonNotStarted, true},
                        {"PC500", NormalTipUI::kServerBusy, false},
                        {"drop", NormalTipUI::kServerBusy, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Answer("season:current", std::string(c.answer) == "drop" ? "drop" : Envelope(c.answer));
    ASSERT_TRUE(BeginRanked());
    // A rocket keeps the runner alive while the tip comes.
    data->PropsMap[EndlessGamingUI::kRocketId] = 1;
    StartByFinger();
    UIRoot::Instance()->FindUI<EndlessGamingUI>()->RocketBtn->Click();
    ASSERT_TRUE(StepUntil([&] { return UIRoot::Instance()->FindUI<NormalTipUI>() != nullptr; }));
    NormalTipUI* tip = UIRoot::Instance()->FindUI<NormalTipUI>();
    EXPECT_EQ(tip->TipsText->text, c.tip);
    EXPECT_EQ(tip->JoinBtn->gameObject().activeSelf(), c.join);
    EXPECT_EQ(game->State(), EndlessGameState::Runing);
    const float z = game->Player()->gameObject().position().z;
    Steps(10);
    EXPECT_EQ(game->Player()->gameObject().position().z, z) << "held while the tip is up";
    tip->BackBtn->Click();
    Steps(10);
    EXPECT_GT(game->Player()->gameObject().position().z, z) << "on its way after OK";
    // The end report is still sent.
    const size_t ends = RequestsTo("/game:end").size();
    endAnswer.reset();
    game->GameFailed();
    ASSERT_TRUE(StepUntil([&] { return endAnswer.has_value(); }));
    EXPECT_EQ(RequestsTo("/game:end").size(), ends + 1);
    if (auto* after = UIRoot::Instance()->FindUI<NormalTipUI>()) after->BackBtn->Click();
  }
}

TEST_F(HandOver, TheBestScoreAnswerOfAReloadedSceneIsDropped) {
  for (bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "reloaded" : "kept");
    engine::LogCapture log;
    // Otherwise the season request of the first pass would end the second pass's wait too early.
    server.ClearRequests();
    ASSERT_TRUE(BeginRanked());
    StartByFinger();
    if (reload) {
      ASSERT_TRUE(world->LoadScene("EndLess"));
    }
    // Both season answers have come (or would have) by the time the request count settles.
    ASSERT_TRUE(StepUntil([&] { return !RequestsTo("/season:current").empty(); }));
    Steps(30);
    auto now = world->FindObjectOfType<EndlessGame>();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now != game, reload);
    if (!reload) {
      ASSERT_TRUE(StepUntil([&] { return data->BestScore == 777; }));
      EXPECT_TRUE(log.Contains("最高分:777"));
    } else {
      // The test's own shared pointer keeps the old record alive after its scene is gone, so an
      // answer wrongly written to it would show up as 777 here.
      EXPECT_EQ(data->BestScore, 0);
      // Searches for the words without a number, so a logged best score of any value fails the
      // test.
      EXPECT_FALSE(log.Contains("最高分"));
    }
  }
}

// Follows one report through four scene loads: another account's, which sends nothing; the owner's
// with no answer; the owner's with an answer; and a last one with nothing left to send. Each new
// scene is what gives a kept report its chance to go out.
TEST_F(HandOver, AnUnansweredReportIsKeptAndSentOnceMoreForTheSameAccount) {
  engine::LogCapture log;
  Answer("game:end", "drop");
  ASSERT_TRUE(BeginRanked());
  StartByFinger();
  DieWith(30, 2000, 3);
  ASSERT_TRUE(StepUntil([&] { return endAnswer.has_value(); }));
  ASSERT_FALSE(endAnswer->answered);
  const std::string endToken = LastEndToken();
  // With an empty token the comparison and the log checks at the end would prove nothing.
  ASSERT_FALSE(endToken.empty());
  ASSERT_TRUE(Kept().has_value());
  // The kept text names the account it belongs to, which is what lets the next scene tell the
  // owner from someone else.
  EXPECT_NE(Kept()->find(account), std::string::npos);

  // Another account's ready world leaves it alone.
  const std::string mine = account;
  account = "0x00000000000000000000000000000000000000bb";
  // Dismissing the network tip loads a new run scene, now under the other account. The 30 steps
  // leave time for a wrong resend to reach the server.
  UIRoot::Instance()->FindUI<NormalTipUI>()->BackBtn->Click();
  Steps(30);
  EXPECT_EQ(RequestsTo("/game:end").size(), 1u);
  EXPECT_TRUE(Kept().has_value());

  // Still no answer for the owner: it stays kept.
  account = mine;
  ASSERT_TRUE(world->LoadScene("EndLess"));
  ASSERT_TRUE(StepUntil([&] { return resend.has_value(); }));
  EXPECT_FALSE(resend->answered);
  EXPECT_EQ(RequestsTo("/game:end").size(), 2u);
  EXPECT_TRUE(Kept().has_value());

  // The backend answers: the same end token again, once, and the kept report is gone.
  resend.reset();
  Answer("game:end", Envelope("0", "1"));
  ASSERT_TRUE(world->LoadScene("EndLess"));
  ASSERT_TRUE(StepUntil([&] { return resend.has_value(); }));
  EXPECT_TRUE(resend->answered);
  EXPECT_EQ(resend->code, "0");
  EXPECT_EQ(LastEndToken(), endToken);
  EXPECT_FALSE(Kept().has_value());
  ASSERT_TRUE(world->LoadScene("EndLess"));
  Steps(30);
  // Three in all: the run's own report, the resend that was dropped and the resend that was
  // answered. The last scene load adds none.
  EXPECT_EQ(RequestsTo("/game:end").size(), 3u);

  EXPECT_FALSE(log.Contains(endToken));
  // The token must not slip into the log in hex form either.
  EXPECT_FALSE(log.Contains(devserver::ToHex(endToken)));
}

}  // namespace

namespace {

TEST_F(HandOver, NextAndReplayLandOnThePreRunCheckBackOnTheMenu) {
  int preRunChecks = 0, menus = 0;
  // Both hooks count into locals of this test and TearDown does not clear them, so they are set
  // back to null at the end.
  RunHandOver::OpenPreRunCheck = [&] { ++preRunChecks; };
  RunHandOver::OpenMainMenu = [&] { ++menus; };
  struct Case {
    const char* name;
    std::function<void()> press;
    int preRunChecks;
  };
  // The result screen's buttons take presses once the panel is revealed after the intro.
  auto revealed = [this] {
    auto* result = UIRoot::Instance()->Open<EndlessGameResultUI>();
    result->NextBtn->Click();  // during the intro: nothing
    Steps(1);
    EXPECT_EQ(world->FindObjectOfType<EndlessGame>(), game);
    Steps(int(2.3f * 60));
    EXPECT_TRUE(result->revealed());
    return result;
  };
  // The last column is how many pre-run checks the button must lead to: one for Next and Replay,
  // none for the two Back buttons, which stop at the menu.
  const Case cases[] = {
      {"Next", [&] { revealed()->NextBtn->Click(); }, 1},
      {"Back", [&] { revealed()->BackBtn->Click(); }, 0},
      {"Replay", [] { UIRoot::Instance()->Open<CheatingWarningUI>()->ReplayBtn->Click(); }, 1},
      {"notice Back", [] { UIRoot::Instance()->Open<CheatingWarningUI>()->BackBtn->Click(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BeginRanked());
    // Reset after BeginRanked, because loading that scene may already have called the hooks; only
    // calls caused by the press should count.
    preRunChecks = menus = 0;
    c.press();
    Steps(2);
    EXPECT_NE(world->FindObjectOfType<EndlessGame>(), game);  // "EndLess" was loaded again
    EXPECT_EQ(menus, 1);  // the new world is ready and opens the menu first
    EXPECT_EQ(preRunChecks, c.preRunChecks);
    EXPECT_EQ(UIRoot::Instance()->FindUI<EndlessGameResultUI>(), nullptr);
    EXPECT_EQ(UIRoot::Instance()->FindUI<CheatingWarningUI>(), nullptr);
  }
  // The one-shot handler is gone: a later reload opens no pre-run check.
  preRunChecks = 0;
  ASSERT_TRUE(world->LoadScene("EndLess"));
  Steps(2);
  EXPECT_EQ(preRunChecks, 0);
  RunHandOver::OpenPreRunCheck = nullptr;
  RunHandOver::OpenMainMenu = nullptr;
}

TEST_F(HandOver, JoinOnTheCheatingNoticeOpensTheCommunityLink) {
  ASSERT_TRUE(BeginRanked());
  // Changes the shared settings; TearDown restores them from the saved copy.
  BuildSettings::Current().CommunityLink = "http://127.0.0.1:9/links/community-test";
  UIRoot::Instance()->Open<CheatingWarningUI>()->JoinBtn->Click();
  // The fixture's browser only records what it is asked to open, so the list can be compared
  // whole: exactly one link, and the notice stays open behind it.
  auto* browser = dynamic_cast<engine::RecordingBrowser*>(services->browser.get());
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->opened, std::vector<std::string>{"http://127.0.0.1:9/links/community-test"});
  EXPECT_NE(UIRoot::Instance()->FindUI<CheatingWarningUI>(), nullptr);
}

}  // namespace
