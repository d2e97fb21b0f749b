/*
 * Walks the account's record list in three steps kept in _phase: open it from the menu, read the
 * cells into the summary once they or the empty notice show, then wait until the menu is back.
 */
#include "screens/AssetsRecordUI.h"
#include "screens/bot/AccountLegs.h"
#include "screens/bot/LegParts.h"

using legparts::ShownScreen;

bool AssetsLeg::Step(AutoplayDriver& driver) {
  if (legparts::FailedOnTip(driver)) return false;
  switch (_phase) {
    case 0:
      if (legparts::TapMenu(driver, &GameMainUI::HistoryBtn, "Records")) _phase = 1;
      return false;
    case 1: {
      auto* ui = ShownScreen<AssetsRecordUI>();
      const auto cells = ui ? ui->ScrollView->Cells() : std::vector<ScrollViewCell*>();
      // An empty list counts as loaded only when NoData is shown; without that notice the cells
      // may still be on their way.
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
      // An empty list leaves the step false but does not fail the drive.
      driver.Mark("records", !cells.empty());
      driver.Detail("records", cells.empty() ? "none" : listed);
      if (legparts::TapBack(driver, ui->BackBtn)) _phase = 2;
      return false;
    }
    default:
      return legparts::BackAtMenu<AssetsRecordUI>();
  }
}
