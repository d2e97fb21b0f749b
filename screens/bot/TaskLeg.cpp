/*
 * Claims today's sign-in reward from the main menu: it presses Tasks, taps the current day, reads
 * the notice that answers and goes back. Step does one piece of this per call and returns false
 * until the leg is over, with _phase keeping the place between calls. The claim counts only when
 * the notice's text and the day's tag have both been seen.
 */
#include "screens/TaskUI.h"
#include "screens/bot/AccountLegs.h"
#include "screens/bot/LegParts.h"

using legparts::ShownScreen;

namespace {

// A null cell or a missing child counts as not shown, so the result of Get() can be passed in
// unchecked.
bool ChildShown(ScrollViewCell* cell, std::string_view child) {
  engine::GameObject* o = cell ? cell->gameObject().Find(child) : nullptr;
  return o && o->activeSelf();
}

}  // namespace

bool TaskLeg::Step(AutoplayDriver& driver) {
  // The claim's answer says what it brought: the one message this leg expects.
  if (_phase == 2)
    if (auto* tip = ShownScreen<NormalTipUI>()) {
      // Kept because phase 2 needs the text after the notice is gone. While the notice is up, each
      // call returns from here, so the phase 2 case waits for it to close.
      _said = tip->TipsText->text;
      if (!driver.Tap(screens::ObjectOf(tip->BackBtn))) driver.Fail("the notice cannot be closed");
      return false;
    }
  // In phase 2 a shown notice has already returned above, so this check must stay below that
  // branch.
  if (legparts::FailedOnTip(driver)) return false;
  switch (_phase) {
    case 0: {
      auto* menu = ShownScreen<GameMainUI>();
      if (menu && !screens::IsShown(menu->TaskBtn)) {
        // The backend's entrance switches show it for phone and web platforms only.
        if (driver.waited() < 300) return false;
        driver.Mark("tasks", false);
        driver.Detail("tasks", "no Tasks button on this platform");
        return true;
      }
      if (legparts::TapMenu(driver, &GameMainUI::TaskBtn, "Tasks")) _phase = 1;
      return false;
    }
    case 1: {
      auto* ui = ShownScreen<TaskUI>();
      if (!ui || ui->RewardTipsText->text.empty()) {
        driver.Waited(legparts::kAnswerFrames, "sign-in days");
        return false;
      }
      driver.Line("TaskUI", ui->TimeText->text);
      for (std::size_t i = 0; i < ui->Cells.size(); ++i) {
        ScrollViewCell* cell = ui->Cells[i].Get();
        if (!cell || !cell->gameObject().activeSelf() || !ChildShown(cell, "CurTag")) continue;
        if (!driver.Tap(&cell->gameObject())) {
          driver.Fail("today cannot be pressed");
          return false;
        }
        // A zero-based index into Cells: the first cell is 0 here and "day 1" in the detail.
        _day = int(i);
        driver.Restart();
        _phase = 2;
        return false;
      }
      driver.Mark("tasks", false);
      driver.Detail("tasks", "nothing to claim today");
      _phase = 3;
      return false;
    }
    case 2: {
      auto* ui = ShownScreen<TaskUI>();
      if (!ui) {
        driver.Fail("the sign-in screen went away");
        return false;
      }
      if (!ChildShown(ui->Cells[std::size_t(_day)].Get(), "CompleteTag") || _said.empty()) {
        driver.Waited(legparts::kAnswerFrames, "claimed day");
        return false;
      }
      driver.Mark("tasks", true);
      driver.Detail("tasks", "day " + std::to_string(_day + 1) + " claimed: " + _said);
      _phase = 3;
      return false;
    }
    case 3: {
      auto* ui = ShownScreen<TaskUI>();
      // A Back press that does not succeed leaves _phase at 3, so the next call tries again.
      if (ui && legparts::TapBack(driver, ui->BackBtn)) _phase = 4;
      return false;
    }
    default:
      return legparts::BackAtMenu<TaskUI>();
  }
}
