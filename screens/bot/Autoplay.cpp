/*
 * Drives the real screens as a state machine that takes at most one Step per frame. BeforeFrame
 * books the time, then either lifts the finger put down by the last Tap or counts the wait and
 * runs the current stage, which looks for its screen, acts on it and calls Go for the next one. A
 * stage that finds nothing yet returns and is asked again until its frame limit ends the drive
 * through Fail. Steps and details pile up on the way, and Summary turns them into JSON. After the
 * run, MenuAgain and Tour alternate until the legs are used up.
 */
#include "screens/bot/Autoplay.h"

#include <nlohmann/json.hpp>

#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Services.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Widgets.h"
#include "run/EndlessGame.h"
#include "run/EndlessGameResultUI.h"
#include "run/EndlessGamingUI.h"
#include "run/RunHandOver.h"
#include "run/bot/RoadBot.h"
#include "screens/FreeMurboUI.h"
#include "screens/GameMainUI.h"
#include "screens/GuideUI.h"
#include "screens/PlarixLoginUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "screens/SettingUI.h"
#include "screens/bot/Shown.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"
#include "wallet/WalletSDK.h"

using screens::ObjectOf;

namespace {

// Frames a step may wait for the screen it expects. Between frames the driver waits on the
// sockets of exchanges in flight, so a headless frame loop does not spin through its budget
// while an answer travels.
constexpr int kScreenFrames = 3000;
constexpr int kResultFrames = 6000;

}  // namespace

AutoplayDriver::AutoplayDriver(engine::World& world, engine::ScriptedInput& input,
                               AutoplayOptions options)
    : _world(world), _input(input), _options(std::move(options)), _tour(MakeAutoplayTour()) {
  // The hook is shared and captures this driver, so only one driver can listen at a time and the
  // destructor has to clear it. The score kept here is what the Result stage compares the counting
  // total with.
  RunHandOver::OnEndAnswer = [this](const RunHandOver::EndAnswer& a) {
    _finalScore = a.finalScore;
    Mark("endReport", a.answered && a.screen == "result");
  };
}

AutoplayDriver::~AutoplayDriver() {
  RunHandOver::OnEndAnswer = nullptr;
}

void AutoplayDriver::Line(const std::string& screen, const std::string& extra) {
  nlohmann::ordered_json j;
  j["screen"] = screen;
  j["frame"] = _world.time().frameCount;
  if (!extra.empty()) j["detail"] = extra;
  if (_options.onLine) _options.onLine(j.dump());
}

void AutoplayDriver::Mark(const std::string& step, bool ok) {
  _steps.emplace_back(step, ok);
}

void AutoplayDriver::Detail(const std::string& key, const std::string& value) {
  _details.emplace_back(key, value);
}

bool AutoplayDriver::Waited(int frames, const std::string& what) {
  // The limit itself is still allowed: with 3000 frames the drive fails once the count reads 3001.
  if (_waited <= frames) return false;
  Fail("no " + what + " in time");
  return true;
}

// One wallet read in flight; the callback may outlive the driver, so it writes here.
struct AutoplayDriver::HoldingsRead {
  std::string key;
  bool done = false;
  std::string text;
};

namespace {

std::string HoldingsText(const NFTsResult* r) {
  return r ? screens::HoldingsText(r->result) : "no answer";
}

}  // namespace

// Meant to be called each frame with the same key: the first call starts the read and returns
// false, later ones poll it, and the call that finds it done files the text and drops the read.
// One more call after true would start a new read, which is why Menu guards it with _menuSeen.
bool AutoplayDriver::Holdings(const std::string& key) {
  if (_holdings && _holdings->key == key) {
    if (!_holdings->done) return false;
    Detail(key, _holdings->text);
    _holdings.reset();
    return true;
  }
  _holdings = std::make_shared<HoldingsRead>();
  _holdings->key = key;
  WalletSDK* wallet = WalletSDK::Instance();
  if (!wallet) {
    _holdings->done = true;
    _holdings->text = "no wallet";
    return false;
  }
  wallet->GetTokensAndNFTs([read = _holdings](std::shared_ptr<NFTsResult> r) {
    read->text = HoldingsText(r.get());
    read->done = true;
  });
  return false;
}

void AutoplayDriver::Fail(const std::string& why) {
  // The first failure is the one reported; later calls change nothing. The stage stays where it
  // was, and BeforeFrame stops stepping because _done is set.
  if (_done) return;
  _failure = why;
  _done = true;
  engine::Log::Error("autoplay: " + why);
}

void AutoplayDriver::Go(Stage next) {
  _stage = next;
  _waited = 0;
}

bool AutoplayDriver::Tap(engine::GameObject* target) {
  if (!target || !target->activeInHierarchy()) return false;
  auto frame = engine::ui::FrameOf(*target);
  if (!frame) return false;
  const engine::Vec2 at{frame->rect.x + frame->rect.width / 2,
                        frame->rect.y + frame->rect.height / 2};
  // The topmost object hit may be a child of the target, such as a button's label, so the walk
  // climbs the parents until it meets the target. If it never does, something else covers the
  // middle and nothing is pressed.
  bool inside = false;
  for (engine::GameObject* o = engine::ui::RaycastTop(_world, at); o && !inside; o = o->parent())
    inside = o == target;
  if (!inside) return false;
  _input.Press(at);
  // Keeps the finger down for one frame: the next BeforeFrame counts this to 0 and releases
  // instead of stepping, so Step does not run again until the frame after that.
  _release = 1;
  return true;
}

std::string AutoplayDriver::Summary() const {
  nlohmann::ordered_json j;
  // A summary taken before the drive is over also reads "failed", since ok() needs _done.
  j["autoplay"] = ok() ? "done" : "failed";
  nlohmann::ordered_json steps = nlohmann::ordered_json::object();
  // A step marked twice keeps only its last outcome, as assignment by name overwrites the earlier
  // value.
  for (const auto& [name, ok] : _steps) steps[name] = ok;
  j["steps"] = steps;
  j["claim"] = _claim;
  j["finalScore"] = _finalScore;
  if (!_details.empty()) {
    nlohmann::ordered_json tour = nlohmann::ordered_json::object();
    for (const auto& [key, value] : _details) tour[key] = value;
    j["tour"] = tour;
  }
  if (!_failure.empty()) j["failure"] = _failure;
  return j.dump();
}

void AutoplayDriver::BeforeFrame() {
  // Comes before the _done check because a frame's time is added by the following call; otherwise
  // the frame that ended the drive would be lost.
  Clock();
  if (_done) return;
  if (_release > 0) {
    // The finger lifts on the frame after it went down: a click.
    if (--_release == 0) _input.Release();
    return;
  }
  ++_waited;
  if (auto* http = _world.services().http.get(); http && http->inFlight() > 0)
    http->WaitForActivity(10);
  Step();
}

void AutoplayDriver::Step() {
  auto timeout = [&](int frames, const char* what) {
    if (_waited > frames) Fail(std::string("no ") + what + " in time");
  };
  switch (_stage) {
    case Stage::Login: {
      auto* login = Shown<PlarixLoginUI>();
      if (!login || !ObjectOf(login->LoginInput) ||
          !login->LoginInput->gameObject().activeInHierarchy())
        return timeout(kScreenFrames, "login screen");
      if (!_typed) {
        Line("PlarixLoginUI");
        if (!Tap(ObjectOf(login->LoginInput))) return Fail("the e-mail field cannot be pressed");
        _typed = true;
        return;
      }
      // The click was released a frame ago, so the field can have the focus by now. A field that
      // already holds text is left as it is.
      if (auto* field = engine::ui::InputField::Focused(); field && field->text().empty())
        field->TypeText(_options.email);  // the keyboard's typing reaches the focused field
      if (!Tap(ObjectOf(login->LoginBtn))) return Fail("the login button cannot be pressed");
      return Go(Stage::Menu);
    }
    case Stage::Menu: {
      if (auto* tip = Shown<NormalTipUI>()) return Fail("tip: " + tip->TipsText->text);
      auto* menu = Shown<GameMainUI>();
      if (!menu || !menu->balanceKnown()) return timeout(kScreenFrames, "main menu balance");
      // The stage is entered again after the offer and after the guide; _menuSeen keeps the wallet
      // read and the login mark to the first visit.
      if (!_menuSeen) {
        if (!Holdings("walletAtStart")) return timeout(kScreenFrames, "wallet holdings");
        _menuSeen = true;
        _waited = 0;  // the offer's and the guide's moment starts now
        Mark("login", true);
        Line("GameMainUI", "balance " + menu->VRTText->text);
      }
      // Offer and guide are looked for on each frame spent here. Once either was dealt with, the
      // 240-frame grace below no longer applies, so a later visit goes on to Start at once when
      // neither is up.
      if (Shown<FreeMurboUI>()) return Go(Stage::Offer);
      if (Shown<GuideUI>()) return Go(Stage::Guide);
      // A new installation gets the offer or the guide; give their answers a moment.
      if (_waited < 240 && _claim == "not offered" && _guidePages == 0) return;
      Mark("menu", true);
      if (!Tap(ObjectOf(menu->StartBtn))) return Fail("Start cannot be pressed");
      return Go(Stage::Check);
    }
    case Stage::Offer: {
      auto* offer = Shown<FreeMurboUI>();
      if (!offer) return Fail("the free NFT offer went away");
      Line("FreeMurboUI");
      if (!Tap(ObjectOf(offer->ClaimBtn))) return Fail("Claim cannot be pressed");
      return Go(Stage::Claiming);
    }
    case Stage::Claiming: {
      auto* offer = Shown<FreeMurboUI>();
      if (!offer) return Fail("the free NFT offer went away");
      const bool success = offer->tipSuccess->activeSelf(), failed = offer->tipFail->activeSelf();
      if (!success && !failed) return timeout(kScreenFrames, "claim answer");
      _claim = success ? "claimed" : "refused";
      // A refused claim is recorded but does not end the drive; ok() looks at the failure text,
      // not at the steps' outcomes.
      Mark("claim", success);
      if (!Tap(ObjectOf(offer->CloseBtn))) return Fail("Close cannot be pressed");
      return Go(Stage::Menu);
    }
    case Stage::Guide: {
      auto* guide = Shown<GuideUI>();
      if (!guide) {
        Mark("guide", true);
        return Go(Stage::Menu);
      }
      if (!_guideSeen) {
        _guideSeen = true;
        Line("GuideUI");
      }
      if (_waited < 40) return;  // each page settles before the next press
      if (++_guidePages > 10) return Fail("the guide does not close");
      if (!Tap(ObjectOf(guide->nextBtn))) return Fail("Next cannot be pressed");
      _waited = 0;
      return;
    }
    // Both visits wait for the same loaded list and selection; they part only at the end, where
    // the first confirms the run and the second goes Back to the menu.
    case Stage::Check:
    case Stage::CheckAgain: {
      if (auto* tip = Shown<NormalTipUI>()) return Fail("tip: " + tip->TipsText->text);
      auto* check = Shown<PlayCheckUI>();
      if (!check || check->loading->gameObject().activeSelf())
        return timeout(kScreenFrames, "pre-run check");
      if (check->NoPanel->activeSelf()) return Fail("no NFT of the collection to run with");
      auto cells = check->ScrollView->Cells();
      if (cells.empty() || !check->selected()) return timeout(kScreenFrames, "NFT list");
      auto* dis = cells.front()->gameObject().Find("DisText");
      Line("PlayCheckUI", check->selected()->name + ": " +
                              (dis ? dis->GetComponent<engine::ui::Text>()->text : ""));
      if (_stage == Stage::CheckAgain) {
        Mark("checkAgain", true);
        if (!Tap(ObjectOf(check->BackBtn))) return Fail("Back cannot be pressed");
        return Go(Stage::MenuAgain);
      }
      if (!Tap(ObjectOf(check->ValiDateBtn))) return Fail("Confirm cannot be pressed");
      return Go(Stage::Confirming);
    }
    case Stage::Confirming: {
      if (auto* tip = Shown<NormalTipUI>()) return Fail("tip: " + tip->TipsText->text);
      if (!Shown<EndlessGamingUI>()) return timeout(kScreenFrames, "HUD");
      auto* game = dynamic_cast<EndlessGame*>(GameWorld::Instance());
      if (!game || !game->GetRunTimeData<EndlessGameRunTimeData>())
        return timeout(kScreenFrames, "run record");
      Mark("start", true);
      Line("EndlessGamingUI");
      {
        std::string props;
        for (const auto& [id, count] : game->GetRunTimeData<EndlessGameRunTimeData>()->PropsMap)
          props += (props.empty() ? "" : ", ") + std::to_string(id) + " x" + std::to_string(count);
        Detail("props", props.empty() ? "none" : props);
      }
      _roadBot = std::make_unique<RoadBot>(*game, _input);
      // Negative means the clock has not started. Running sets it on the first frame seen in the
      // Runing state, so time before that does not count against maxRunSeconds.
      _runStart = -1;
      return Go(Stage::Running);
    }
    case Stage::Running: {
      auto* game = dynamic_cast<EndlessGame*>(GameWorld::Instance());
      // A game that is gone counts as ended too, just like one in the Failed state.
      if (game && game->State() != EndlessGameState::Failed) {
        if (game->State() == EndlessGameState::Runing && _runStart < 0)
          _runStart = float(_world.time().time);
        // With the default limit of 40 and a start at 12.5, the bot acts up to 52.5; from then on
        // the finger is only kept lifted until the run fails.
        const bool tooLong =
            _runStart >= 0 && float(_world.time().time) - _runStart > _options.maxRunSeconds;
        if (!tooLong)
          _roadBot->Act();
        else
          _input.Release();
        return;
      }
      _input.Release();
      _roadBot.reset();
      Mark("run", true);
      return Go(Stage::Result);
    }
    case Stage::Result: {
      auto* result = Shown<EndlessGameResultUI>();
      if (auto* tip = Shown<NormalTipUI>()) return Fail("tip: " + tip->TipsText->text);
      if (!result || !ObjectOf(result->NextBtn) ||
          !result->NextBtn->gameObject().activeInHierarchy())
        return timeout(kResultFrames, "result screen");
      // The total counts up; the line reports it once it has arrived.
      if (result->TotalScoreText->text != std::to_string(_finalScore) && _waited < 600) return;
      // After 600 frames whatever total stands there is reported, so a mismatch shows in the line
      // and does not stop the drive.
      Line("EndlessGameResultUI", "total " + result->TotalScoreText->text);
      Mark("result", true);
      if (!Tap(ObjectOf(result->NextBtn))) return Fail("Next cannot be pressed");
      return Go(Stage::CheckAgain);
    }
    case Stage::MenuAgain: {
      auto* menu = Shown<GameMainUI>();
      if (!menu) return timeout(kScreenFrames, "main menu after Back");
      if (_waited < 10) return;
      // This stage and Tour take turns: with five legs the driver passes here six times, and the
      // sixth pass goes on to the wallet and Settings.
      if (_leg < _tour.size()) {
        Line("GameMainUI", "balance " + menu->VRTText->text);
        return Go(Stage::Tour);
      }
      if (!Holdings("walletAtEnd")) return timeout(kScreenFrames, "wallet holdings at the end");
      Line("GameMainUI", "balance " + menu->VRTText->text);
      if (!Tap(ObjectOf(menu->SettingBtn))) return Fail("Settings cannot be pressed");
      return Go(Stage::Settings);
    }
    case Stage::Tour: {
      // A leg can fail the drive whatever it returns, so _done is checked before the next leg is
      // taken.
      if (!_tour[_leg]->Step(*this) || _done) return;
      ++_leg;
      return Go(Stage::MenuAgain);
    }
    case Stage::Settings: {
      auto* settings = Shown<SettingUI>();
      if (!settings) return timeout(kScreenFrames, "settings");
      Line("SettingUI");
      if (!Tap(ObjectOf(settings->SignOutBtn))) return Fail("Sign out cannot be pressed");
      return Go(Stage::SigningOut);
    }
    case Stage::SigningOut: {
      auto* login = Shown<PlarixLoginUI>();
      if (_world.sceneName() != "AppInit" || !login ||
          !login->LoginInput->gameObject().activeInHierarchy())
        return timeout(kScreenFrames, "login screen after sign-out");
      Mark("signOut", true);
      Line("PlarixLoginUI");
      _done = true;
      return Go(Stage::Done);
    }
    case Stage::Done:
      return;
  }
}

void AutoplayDriver::Clock() {
  const auto now = std::chrono::steady_clock::now();
  // The first call has no earlier time and only starts the clock. If a frame begins in Login at
  // 10.0 s and the next call comes at 10.2 s, 0.2 s go to Login even when that frame moved on to
  // Menu.
  if (_clockAt)
    _stageSeconds[_clockStage] += std::chrono::duration<double>(now - *_clockAt).count();
  _clockAt = now;
  _clockStage = _stage;
}

std::map<std::string, double> AutoplayDriver::StageSeconds() const {
  static const std::map<Stage, const char*> kNames = {{Stage::Login, "Login"},
                                                      {Stage::Menu, "Menu"},
                                                      {Stage::Offer, "Offer"},
                                                      {Stage::Claiming, "Claiming"},
                                                      {Stage::Guide, "Guide"},
                                                      {Stage::Check, "Check"},
                                                      {Stage::Confirming, "Confirming"},
                                                      {Stage::Running, "Running"},
                                                      {Stage::Result, "Result"},
                                                      {Stage::CheckAgain, "CheckAgain"},
                                                      {Stage::MenuAgain, "MenuAgain"},
                                                      {Stage::Tour, "Tour"},
                                                      {Stage::Settings, "Settings"},
                                                      {Stage::SigningOut, "SigningOut"},
                                                      {Stage::Done, "Done"}};
  std::map<std::string, double> out;
  // at() throws for a stage without a name, so a new Stage must be added to the table above.
  for (const auto& [stage, seconds] : _stageSeconds) out[kNames.at(stage)] = seconds;
  return out;
}
