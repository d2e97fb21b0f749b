#pragma once
// What the endless run hands to the rest of the app at its three transitions, called from
// EndlessGame's ReadyGame, StartGame and GameFailed:
//
//   Ready  the main menu (a hook until the menu exists), the music on, the grey picture off;
//          and an end report kept from an earlier run of this account is sent once more.
//   Start  the season check and the player's season best score, scoped on the world (a reload
//          drops their answers); a failed check's notice holds the run (the world's time
//          stands) until the player dismisses it, then the run goes on.
//   End    the HUD closes, the picture greys with what killed the runner picked out of it, the
//          final score is computed, the enciphered end report is sent on the backend client's
//          singleton (its answer also arrives after a scene change), the music stops; the answer
//          opens the result screen, the cheating notice or a tip whose dismissal reloads
//          "EndLess", once the death has been in sight for 1.5 s.
//
// A run without a game token is a practice run (the offline sandbox): it never contacts the
// backend and opens nothing after the end.
//
// A reported run is never lost: an end report that got no answer is kept in the preferences
// (its end token is a secret: never logged) with the account it belongs to, and is sent once
// more at each later ready world of the same account until it gets an answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "backend/protocol/SeasonRecords.h"
#include "engine/Ref.h"

class EndlessGame;
struct EndlessGameRunTimeData;
class UIBase;
namespace engine::ui {
class Button;
}

namespace RunHandOver {

// (1 + bonus) x (DisScore + totalAwardsScore) in single precision, truncated toward zero.
int64_t FinalScore(float bonus, int64_t disScore, int64_t totalAwardsScore);
int64_t FinalScore(const EndlessGameRunTimeData& data);
// Seconds as "mm:ss" (minutes and whole seconds, each with a leading 0 below 10).
std::string MinutesSeconds(float seconds);
// Milliseconds of a run time, single-precision product truncated toward zero.
int64_t Milliseconds(float seconds);

// The record enciphered into the end token, with the runner's z coordinate as the distance.
PlarixApi::GameEndRquestData EndReport(const EndlessGameRunTimeData& data, float runnerZ);

void Ready(EndlessGame& game);
void Start(EndlessGame& game);
void End(EndlessGame& game);

// Hooks that the screens fill once they exist (empty: nothing happens).
// The main menu of the ready hand-over.
inline std::function<void()> OpenMainMenu;
// What Next on the result screen and Replay on the cheating notice open after the reload: the
// pre-run check, with the main menu closed.
inline std::function<void()> OpenPreRunCheck;
// The account the current login belongs to (the wallet address); an unsent report is resent
// only for the same account. Empty: no account known, nothing is kept or resent.
inline std::function<std::string()> CurrentAccount;

// How the end report ended, for drivers and tests: the answer's code (empty: no answer) and the
// screen it opened: "result", "cheating" or "tip".
struct EndAnswer {
  bool answered = false;
  std::string code;
  std::string screen;
  int64_t finalScore = 0;
};
inline std::function<void(const EndAnswer&)> OnEndAnswer;
// How a resent report ended (answered false: still no answer, it stays kept).
inline std::function<void(const EndAnswer&)> OnResendAnswer;

// The preferences entry of the unsent report.
inline constexpr const char* kUnsentReportKey = "UNSENT_GAME_END";

// The scene the result screen, the cheating notice and the tips reload.
void ReloadRunScene(bool thenPreRunCheck);
// A button of the result screen or the cheating notice: closes `screen`, then reloads the run
// scene. Nothing when the screen's layout has no such button.
void ReloadOnClick(const engine::Ref<engine::ui::Button>& button, UIBase* screen,
                   bool thenPreRunCheck);

}  // namespace RunHandOver
