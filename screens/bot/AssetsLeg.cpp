#include "screens/AssetsRecordUI.h"
#include "screens/GameMainUI.h"
#include "screens/bot/AccountLegs.h"
#include "screens/bot/LegParts.h"
#include "ui/NormalTipUI.h"

using legparts::Shown;
using screens::ObjectOf;

bool AssetsLeg::Step(AutoplayDriver& driver) {
  if (auto* tip = Shown<NormalTipUI>()) {
    driver.Fail("tip: " + tip->TipsText->text);
    return false;
  }
  switch (_phase) {
    case 0: {
      auto* menu = Shown<GameMainUI>();
      if (!menu || !driver.Tap(ObjectOf(menu->HistoryBtn)))
        return driver.Fail("Records cannot be pressed"), false;
      driver.Restart();
      _phase = 1;
      return false;
    }
    case 1: {
      auto* ui = Shown<AssetsRecordUI>();
      const auto cells = ui ? ui->ScrollView->Cells() : std::vector<ScrollViewCell*>();
      if (!ui || (cells.empty() && !screens::IsShown(ui->NoData))) {
        driver.Waited(legparts::kAnswerFrames, "asset records");
        return false;
      }
      // What the player reads: each movement's amount, newest first.
      std::string listed;
      for (ScrollViewCell* cell : cells)
        for (const char* part : {"UpText", "DownText"})
          if (engine::GameObject* o = cell->gameObject().Find(part); o && o->activeSelf())
            listed += (listed.empty() ? "" : ", ") + o->GetComponent<engine::ui::Text>()->text;
      driver.Line("AssetsRecordUI", std::to_string(cells.size()) + " records");
      driver.Mark("records", !cells.empty());
      driver.Detail("records", cells.empty() ? "none" : listed);
      if (!driver.Tap(ObjectOf(ui->BackBtn))) return driver.Fail("Back cannot be pressed"), false;
      _phase = 2;
      return false;
    }
    default:
      if (Shown<AssetsRecordUI>()) return false;
      return Shown<GameMainUI>() != nullptr;
  }
}
