// The ranking leg of the tour: from the main menu, Ranking -> the running season's board with
// the player's place and best score (the account has the tour's run by now, so both are
// numbers) -> the season's rewards table -> Back twice -> the main menu. Reports the place
// and best score read off the screen as "rank" and "rankBest", and the step "ranking".
#include <optional>
#include <string>

#include "screens/GameMainUI.h"
#include "screens/RankUI.h"
#include "screens/RewardOverviewUI.h"
#include "screens/ScreenParts.h"
#include "screens/bot/RankLeg.h"
#include "screens/bot/Shown.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

using screens::ObjectOf;

namespace {

constexpr int kFrames = 3000;

// The text after `prefix`, or nothing when the text does not start with it.
std::optional<std::string> After(const engine::Ref<engine::ui::Text>& text,
                                 const std::string& prefix) {
  const engine::ui::Text* t = text.Get();
  if (!t || t->text.rfind(prefix, 0) != 0) return std::nullopt;
  return t->text.substr(prefix.size());
}

class RankLeg : public AutoplayLeg {
 public:
  const char* name() const override { return "ranking"; }

  bool Step(AutoplayDriver& d) override {
    if (auto* tip = Shown<NormalTipUI>()) return Fail(d, "tip: " + tip->TipsText->text);
    switch (_stage) {
      case Stage::Menu: {
        auto* menu = Shown<GameMainUI>();
        // The menu shows Ranking once the entrance switches have arrived.
        if (!menu || !menu->RankBtn.Get() || !menu->RankBtn->gameObject().activeInHierarchy())
          return Wait(d, "Ranking button");
        if (!d.Tap(ObjectOf(menu->RankBtn))) return Fail(d, "Ranking cannot be pressed");
        return Go(d, Stage::Board);
      }
      case Stage::Board: {
        auto* rank = Shown<RankUI>();
        if (!rank || rank->seasonIndex != 0 || rank->rankRequest() ||
            rank->ScrollView->Cells().empty())
          return Wait(d, "ranking board");
        const auto place = After(rank->MyRankText, "MY RANKING: ");
        const auto best = After(rank->HighestRecordText, "HIGHEST RECORD:");
        // The layout's "-" stands until the player's standing has arrived.
        if (!place || !best || place->empty() || *place == "-") return Wait(d, "ranking standing");
        d.Detail("rank", *place);
        d.Detail("rankBest", *best);
        d.Line("RankUI",
               "season " + std::to_string(rank->seasonID) + ", rank " + *place + ", best " + *best);
        if (!d.Tap(ObjectOf(rank->ViewRewardBtn))) return Fail(d, "Rewards cannot be pressed");
        return Go(d, Stage::Rewards);
      }
      case Stage::Rewards: {
        auto* rewards = Shown<RewardOverviewUI>();
        if (!rewards || rewards->ScrollView->Cells().empty()) return Wait(d, "rewards table");
        d.Line("RewardOverviewUI", std::to_string(rewards->ScrollView->Cells().size()) +
                                       " places paid in season " + rewards->seasonID);
        if (!d.Tap(ObjectOf(rewards->BackBtn))) return Fail(d, "Back on the rewards fails");
        return Go(d, Stage::Board2);
      }
      case Stage::Board2: {
        auto* rank = Shown<RankUI>();
        if (!rank || Shown<RewardOverviewUI>()) return Wait(d, "ranking after the rewards");
        if (!d.Tap(ObjectOf(rank->BackBtn))) return Fail(d, "Back on the ranking fails");
        return Go(d, Stage::Closing);
      }
      case Stage::Closing: {
        if (Shown<RankUI>() || !Shown<GameMainUI>()) return Wait(d, "main menu after the ranking");
        d.Mark("ranking", true);
        return true;
      }
    }
    return false;
  }

 private:
  enum class Stage { Menu, Board, Rewards, Board2, Closing };
  bool Go(AutoplayDriver& d, Stage next) {
    _stage = next;
    d.Restart();
    return false;
  }
  bool Wait(AutoplayDriver& d, const std::string& what) {
    if (d.waited() > kFrames) return Fail(d, "no " + what + " in time");
    return false;
  }
  bool Fail(AutoplayDriver& d, const std::string& why) {
    d.Mark("ranking", false);
    d.Fail("ranking: " + why);
    return false;
  }
  Stage _stage = Stage::Menu;
};

}  // namespace

std::unique_ptr<AutoplayLeg> MakeRankLeg() {
  return std::make_unique<RankLeg>();
}
