#pragma once
// What the tour's legs share: how long they wait, and the steps every leg takes the same way.
#include <string>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "screens/GameMainUI.h"
#include "screens/ScreenParts.h"
#include "screens/bot/Autoplay.h"
#include "ui/NormalTipUI.h"

namespace legparts {

using screens::ShownScreen;

// Frames a leg waits for a screen or an answer.
inline constexpr int kAnswerFrames = 3000;

// A message where none is expected fails the drive; true when it did.
inline bool FailedOnTip(AutoplayDriver& driver) {
  auto* tip = ShownScreen<NormalTipUI>();
  if (tip) driver.Fail("tip: " + tip->TipsText->text);
  return tip != nullptr;
}

// Presses a button of the shown main menu; fails the drive when it cannot.
inline bool TapMenu(AutoplayDriver& driver, engine::Ref<engine::ui::Button> GameMainUI::*button,
                    const std::string& what) {
  auto* menu = ShownScreen<GameMainUI>();
  if (!menu || !driver.Tap(screens::ObjectOf(menu->*button))) {
    driver.Fail(what + " cannot be pressed");
    return false;
  }
  driver.Restart();
  return true;
}

// Back on a leg's screen; fails the drive when it cannot be pressed.
inline bool TapBack(AutoplayDriver& driver, const engine::Ref<engine::ui::Button>& back) {
  if (driver.Tap(screens::ObjectOf(back))) return true;
  driver.Fail("Back cannot be pressed");
  return false;
}

// The leg is over once its screen has gone and the main menu is shown again.
template <class T>
bool BackAtMenu() {
  return !ShownScreen<T>() && ShownScreen<GameMainUI>();
}

}  // namespace legparts
