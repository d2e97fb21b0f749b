#include "run/RunHandOver.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "backend/AES.h"
#include "backend/Plarix.h"
#include "core/MonoTimer.h"
#include "core/Sound.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Preferences.h"
#include "engine/Services.h"
#include "engine/ui/Widgets.h"
#include "run/CameraCtrl.h"
#include "run/CheatingWarningUI.h"
#include "run/EndlessGame.h"
#include "run/EndlessGameResultUI.h"
#include "run/EndlessGamingUI.h"
#include "run/Player.h"
#include "ui/NormalTipUI.h"
#include "ui/UIBase.h"
#include "ui/UIRoot.h"

namespace RunHandOver {
namespace {

using namespace PlarixApi;

// A missing token and an empty one both mean a practice run; Start and End stop early on it.
bool Ranked(const EndlessGameRunTimeData& data) {
  return data.gameToken.has_value() && !data.gameToken->empty();
}

// Null when no world is current or it has no preferences; the callers then have nowhere to store a
// report.
engine::Preferences* Prefs() {
  if (!engine::World::HasCurrent()) return nullptr;
  return engine::World::Current().services().preferences.get();
}

std::string Account() {
  return CurrentAccount ? CurrentAccount() : std::string();
}

void ShowTip(std::string_view text, bool join, std::function<void()> close) {
  if (NormalTipUI* tip = UIRoot::Instance()->Open<NormalTipUI>())
    tip->SetTips(std::string(text), join, std::move(close));
}

// A notice over a running road: the run stands still until the player has read it, so the
// runner does not die unseen beneath it; OK lets the run go on. A new world never starts held.
void HoldRunFor(std::string_view text, bool join) {
  if (!engine::World::HasCurrent()) return;
  engine::World::Current().time().timeScale = 0;
  ShowTip(text, join, [] {
    if (engine::World::HasCurrent()) engine::World::Current().time().timeScale = 1;
  });
}

void Notify(const std::function<void(const EndAnswer&)>& hook, bool answered, std::string code,
            const char* screen, int64_t finalScore) {
  if (hook) hook(EndAnswer{answered, std::move(code), screen, finalScore});
}

// The unsent report: the account, the game token and the end token, as JSON in one entry.
struct Kept {
  std::string account;
  std::string gameToken;
  std::string endToken;
};

void Keep(const Kept& k) {
  engine::Preferences* prefs = Prefs();
  if (!prefs || k.account.empty()) {
    engine::Log::Warning("the end report got no answer and no account is known to keep it for");
    return;
  }
  nlohmann::json j = {{"account", k.account}, {"gameToken", k.gameToken}, {"endToken", k.endToken}};
  prefs->SetString(kUnsentReportKey, j.dump());
  prefs->Save();
  engine::Log::Info("the end report got no answer; it is kept and sent again at the next start");
}

std::optional<Kept> ReadKept() {
  engine::Preferences* prefs = Prefs();
  if (!prefs) return std::nullopt;
  auto text = prefs->GetString(kUnsentReportKey);
  if (!text) return std::nullopt;
  // The last argument turns exceptions off: malformed text gives a discarded value, which fails
  // the is_object test below and is dropped as unreadable.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  Kept k;
  // Only the account and the end token are required, since a resend uses nothing else; a missing
  // gameToken just reads as empty.
  if (j.is_object() && j.value("account", "") != "" && j.value("endToken", "") != "") {
    k.account = j.value("account", "");
    k.gameToken = j.value("gameToken", "");
    k.endToken = j.value("endToken", "");
    return k;
  }
  // Unreadable: nothing can be resent from it.
  prefs->DeleteKey(kUnsentReportKey);
  prefs->Save();
  engine::Log::Warning("an unreadable kept end report was dropped");
  return std::nullopt;
}

void DropKept(const std::string& endToken) {
  engine::Preferences* prefs = Prefs();
  if (!prefs) return;
  // Only the report that was answered: a newer one kept meanwhile stays.
  auto now = ReadKept();
  // If the resend of token A is answered after token B was kept, the tokens differ and B stays.
  if (!now || now->endToken != endToken) return;
  prefs->DeleteKey(kUnsentReportKey);
  prefs->Save();
}

// The end of the run stays in sight this long before a screen covers it: what killed the
// runner picked out, the runner's fall.
constexpr float kDeathShownSeconds = 1.5f;

// Sends the end report at once; its answer is handed on once the death has been in sight
// kDeathShownSeconds (the local backend answers within a frame or two), held on the backend
// client's object, which outlives the run scene.
void SendEndReportShowingTheDeath(const GameEndRquest& rq,
                                  std::function<void(std::shared_ptr<GameEndResult>)> answer) {
  const double diedAt = engine::GetTime().time;
  Plarix::Instance()->Rquest<GameEndResult>(
      rq, [diedAt, answer = std::move(answer)](std::shared_ptr<GameEndResult> r) {
        const double left = kDeathShownSeconds - (engine::GetTime().time - diedAt);
        if (left <= 0) {
          answer(r);
          return;
        }
        MonoTimer::Start(
            float(left), [answer, r] { answer(r); }, &Plarix::Instance()->gameObject());
      });
}

// The resend under way, if any: one at a time (a quick reload must not send it twice). A handle,
// not a flag, so a resend that died with its world does not block the next one.
engine::RoutineHandle resendInFlight;

void ResendKept() {
  if (resendInFlight.running()) return;
  const std::string account = Account();
  if (account.empty()) return;
  auto kept = ReadKept();
  if (!kept || kept->account != account) return;  // another account's report waits for it
  GameEndRquest rq;
  // The stored token goes out exactly as it was first made; nothing is computed or encrypted
  // again.
  rq.endToken = kept->endToken;
  engine::Log::Info("sending the kept end report of an earlier run again");
  resendInFlight = Plarix::Instance()->Rquest<GameEndResult>(
      rq, [endToken = kept->endToken](std::shared_ptr<GameEndResult> r) {
        // Null means no answer, so the entry stays. An answer of either kind, accepted or refused,
        // removes it, because asking again is only for silence.
        if (!r) {
          engine::Log::Warning("the kept end report got no answer again; it stays kept");
          Notify(OnResendAnswer, false, "", "", 0);
          return;
        }
        DropKept(endToken);
        engine::Log::Info(std::string("the kept end report was answered: ") +
                          (Plarix::isSuccess(r) ? "accepted" : "refused, code " + r->code));
        Notify(OnResendAnswer, true, r->code, "", 0);
      });
}

}  // namespace

int64_t FinalScore(float bonus, int64_t disScore, int64_t totalAwardsScore) {
  const float sum = static_cast<float>(disScore + totalAwardsScore);
  const float score = (1.0f + bonus) * sum;
  // The cast saturates: a score past int64's range (or not a number) must not be undefined.
  constexpr float kEdge = 9.2e18f;  // below 2^63, exactly representable
  if (!(score == score)) return 0;
  if (score >= kEdge) return std::numeric_limits<int64_t>::max();
  if (score <= -kEdge) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(score);
}

int64_t FinalScore(const EndlessGameRunTimeData& data) {
  const float bonus = data.nft ? data.nft->GetAddtion() : 0.0f;
  return FinalScore(bonus, data.DisScore, data.totalAwardsScore);
}

std::string MinutesSeconds(float seconds) {
  // Written as a negation so that NaN becomes 0 along with negative values. 125.7 gives "02:05";
  // minutes do not roll over into hours, so 3700 gives "61:40".
  if (!(seconds > 0)) seconds = 0;
  const auto whole = static_cast<int64_t>(seconds);
  auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return two(whole / 60) + ":" + two(whole % 60);
}

int64_t Milliseconds(float seconds) {
  const float ms = seconds * 1000.0f;
  return static_cast<int64_t>(ms);
}

GameEndRquestData EndReport(const EndlessGameRunTimeData& data, float runnerZ) {
  GameEndRquestData d;
  d.seasonId = data.seasonId.value_or("");
  d.gameToken = data.gameToken.value_or("");
  for (const auto& p : data.props) d.props.push_back({p.propsId, p.useTime});
  d.runTime = Milliseconds(data.Time);
  d.totalAwardsScore = data.totalAwardsScore;
  d.totalScore = FinalScore(data);
  // The fraction is cut off, so z 1234.9 is reported as 1234. The distance comes from the runner's
  // position, while distanceScore is the run's own counter.
  d.distance = static_cast<int64_t>(runnerZ);
  d.distanceScore = data.DisScore;
  d.awardsCount = data.awardsCount;
  for (const auto& b : data.blocks) {
    PlarixApi::GameBlock block;
    block.serial = b.serial;
    for (const auto& a : b.awards) block.awards.push_back({a.id, a.count});
    d.blocks.push_back(std::move(block));
  }
  return d;
}

void ReloadRunScene(bool thenPreRunCheck) {
  if (!engine::World::HasCurrent()) return;
  engine::World& world = engine::World::Current();
  if (thenPreRunCheck) {
    // The listener has to remove itself, but its id is known only after OnSceneLoaded returns; the
    // shared int lets the lambda read the id later. Without the removal, each later scene load
    // would open the pre-run check again. It is registered before LoadScene so that it catches
    // this load.
    auto id = std::make_shared<int>(-1);
    *id = world.OnSceneLoaded([id](const std::string&) {
      engine::World::Current().RemoveSceneLoaded(*id);
      if (OpenPreRunCheck) OpenPreRunCheck();
    });
  }
  world.LoadScene("EndLess");
}

void ReloadOnClick(const engine::Ref<engine::ui::Button>& button, UIBase* screen,
                   bool thenPreRunCheck) {
  if (!button) return;
  button->onClick.AddListener([screen, thenPreRunCheck] {
    screen->Close();
    ReloadRunScene(thenPreRunCheck);
  });
}

void Ready(EndlessGame& game) {
  game.gameObject().world().time().timeScale = 1;
  if (OpenMainMenu) OpenMainMenu();
  if (Sound* sound = Sound::Instance()) sound->SetBGM("Sound/background");
  if (game.CameraCtrl) game.CameraCtrl->SetGray(false);
  ResendKept();
}

void Start(EndlessGame& game) {
  auto data = game.GetRunTimeData<EndlessGameRunTimeData>();
  if (!data || !Ranked(*data)) return;
  // Both answers are for this world: with its scene reloaded they are dropped.
  Plarix::Instance()->Rquest<SeasonCurrentResult>(
      SeasonCurrentRquest{},
      [&game](std::shared_ptr<SeasonCurrentResult> season) {
        if (Plarix::isSuccess(season)) {
          SeasonUserScoreTopRquest top;
          top.seasonId = std::to_string(season->data.id);
          Plarix::Instance()->Rquest<SeasonUserScoreTopResult>(
              top,
              [&game](std::shared_ptr<SeasonUserScoreTopResult> best) {
                auto d = game.GetRunTimeData<EndlessGameRunTimeData>();
                if (!Plarix::isSuccess(best) || !d) return;
                d->BestScore = best->data;
                engine::Log::Info("最高分:" + std::to_string(best->data));
              },
              &game);
          return;
        }
        if (season && (season->code == "PG064" || season->code == "PG065"))
          HoldRunFor(NormalTipUI::kSeasonNotStarted, true);
        else
          HoldRunFor(NormalTipUI::kServerBusy, false);
      },
      &game);
}

void End(EndlessGame& game) {
  UIRoot::Instance()->Close<EndlessGamingUI>();
  if (game.CameraCtrl) {
    game.CameraCtrl->SetGray(true);
    game.CameraCtrl->PickOut(game.Player() ? game.Player()->killer() : nullptr);
  }
  auto data = game.GetRunTimeData<EndlessGameRunTimeData>();
  if (Sound* sound = Sound::Instance()) sound->SetBGM("");
  if (!data || !Ranked(*data)) return;

  const float z = game.Player() ? game.Player()->gameObject().position().z : 0.0f;
  const GameEndRquestData report = EndReport(*data, z);
  auto endToken = AES::AESEncrypt(WriteJson(report));
  if (!endToken) {
    // A build without its end-token key cannot report; the log names the missing setting.
    ShowTip(NormalTipUI::kServerBusy, false, [] { ReloadRunScene(false); });
    Notify(OnEndAnswer, false, "", "tip", report.totalScore);
    return;
  }
  GameEndRquest rq;
  rq.endToken = *endToken;
  const int64_t finalScore = report.totalScore;
  // The result screen shows the run as it was reported: the world keeps refreshing its record
  // from the runner after the death, until the answer comes.
  auto reported = std::make_shared<EndlessGameRunTimeData>(*data);
  SendEndReportShowingTheDeath(
      rq, [reported, finalScore,
           kept = Kept{Account(), report.gameToken, *endToken}](std::shared_ptr<GameEndResult> r) {
        if (!r) {
          Keep(kept);
          ShowTip(NormalTipUI::kNetworkAbnormal, false, [] { ReloadRunScene(false); });
          Notify(OnEndAnswer, false, "", "tip", finalScore);
          return;
        }
        if (Plarix::isSuccess(r)) {
          if (auto* result = UIRoot::Instance()->Open<EndlessGameResultUI>())
            result->Set(*reported);
          Notify(OnEndAnswer, true, r->code, "result", finalScore);
        } else if (r->code == "PG066") {
          UIRoot::Instance()->Open<CheatingWarningUI>();
          Notify(OnEndAnswer, true, r->code, "cheating", finalScore);
        } else {
          ShowTip(NormalTipUI::kServerBusy, false, [] { ReloadRunScene(false); });
          Notify(OnEndAnswer, true, r->code, "tip", finalScore);
        }
      });
}

}  // namespace RunHandOver
