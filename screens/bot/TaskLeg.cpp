#include "screens/GameMainUI.h"
#include "screens/TaskUI.h"
#include "screens/bot/AccountLegs.h"
#include "screens/bot/LegParts.h"
#include "ui/NormalTipUI.h"

using legparts::Shown;
using screens::ObjectOf;

namespace {

bool ChildShown(ScrollViewCell* cell, std::string_view child) {
  engine::GameObject* o = cell ? cell->gameObject().Find(child) : nullptr;
  return o && o->activeSelf();
}

}  // namespace

bool TaskLeg::Step(AutoplayDriver& driver) {
  if (auto* tip = Shown<NormalTipUI>()) {
    driver.Fail("tip: " + tip->TipsText->text);
    return false;
  }
  switch (_phase) {
    case 0: {
      auto* menu = Shown<GameMainUI>();
      if (!menu) return driver.Fail("no main menu for the tasks"), false;
      if (!screens::IsShown(menu->TaskBtn)) {
        // The backend's entrance switches show it for phone and web platforms only.
        if (driver.waited() < 300) return false;
        driver.Mark("tasks", false);
        driver.Detail("tasks", "no Tasks button on this platform");
        return true;
      }
      if (!driver.Tap(ObjectOf(menu->TaskBtn)))
        return driver.Fail("Tasks cannot be pressed"), false;
      driver.Restart();
      _phase = 1;
      return false;
    }
    case 1: {
      auto* ui = Shown<TaskUI>();
      if (!ui || ui->RewardTipsText->text.empty()) {
        driver.Waited(legparts::kAnswerFrames, "sign-in days");
        return false;
      }
      driver.Line("TaskUI", ui->TimeText->text);
      for (std::size_t i = 0; i < ui->Cells.size(); ++i)
        if (ScrollViewCell* cell = ui->Cells[i].Get();
            cell && cell->gameObject().activeSelf() && ChildShown(cell, "CurTag")) {
          if (!driver.Tap(&cell->gameObject()))
            return driver.Fail("today cannot be pressed"), false;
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
      auto* ui = Shown<TaskUI>();
      if (!ui) return driver.Fail("the sign-in screen went away"), false;
      if (!ChildShown(ui->Cells[std::size_t(_day)].Get(), "CompleteTag")) {
        driver.Waited(legparts::kAnswerFrames, "claimed day");
        return false;
      }
      driver.Mark("tasks", true);
      driver.Detail("tasks", "day " + std::to_string(_day + 1) + " claimed");
      _phase = 3;
      return false;
    }
    case 3: {
      auto* ui = Shown<TaskUI>();
      if (!ui || !driver.Tap(ObjectOf(ui->BackBtn)))
        return driver.Fail("Back cannot be pressed"), false;
      _phase = 4;
      return false;
    }
    default:
      if (Shown<TaskUI>()) return false;
      return Shown<GameMainUI>() != nullptr;
  }
}
