/*
 * Withdraws through the main menu: it waits for the estimate, confirms it, reads the answer and
 * checks the balance the menu then shows. Phases 0 to 3 are that path, one piece per call; phase 4
 * is only the way back when there is no estimate.
 */
#include "screens/GetVRTUI.h"
#include "screens/bot/AccountLegs.h"
#include "screens/bot/LegParts.h"

using legparts::ShownScreen;

bool WithdrawLeg::Step(AutoplayDriver& driver) {
  switch (_phase) {
    case 0:
      if (legparts::TapMenu(driver, &GameMainUI::TixianBtn, "Withdraw")) _phase = 1;
      return false;
    case 1: {
      auto* ui = ShownScreen<GetVRTUI>();
      // Neither title showing means the estimate is still pending; once one shows, TitleOK alone
      // decides which branch runs.
      if (!ui || (!screens::IsShown(ui->TitleOK) && !screens::IsShown(ui->TitleNO))) {
        driver.Waited(legparts::kAnswerFrames, "withdrawal estimate");
        return false;
      }
      const auto& estimate = ui->estimate();
      if (!screens::IsShown(ui->TitleOK)) {
        driver.Line("GetVRTUI", "no estimate");
        driver.Mark("withdraw", false);
        driver.Detail("withdraw", "no estimate");
        // Phases 2 and 3 are skipped because nothing was submitted.
        if (legparts::TapBack(driver, ui->BackBtn)) _phase = 4;
        return false;
      }
      driver.Line("GetVRTUI", "amount " + estimate.amount + " fee " + estimate.fee);
      driver.Detail("withdraw", estimate.amount + " VRT to " + estimate.wallet);
      if (!driver.Tap(screens::ObjectOf(ui->OkBtn))) {
        driver.Fail("OK cannot be pressed");
        return false;
      }
      driver.Restart();
      _phase = 2;
      return false;
    }
    case 2: {
      auto* tip = ShownScreen<NormalTipUI>();
      if (!tip) {
        driver.Waited(legparts::kAnswerFrames, "withdrawal answer");
        return false;
      }
      // Only the exact kWithdrawFiled text counts as filed; other text becomes the step's detail.
      // It is read before the tap that closes the notice.
      _filed = tip->TipsText->text == GetVRTUI::kWithdrawFiled;
      if (!_filed) driver.Detail("withdraw", tip->TipsText->text);
      if (!driver.Tap(screens::ObjectOf(tip->BackBtn))) {
        driver.Fail("the notice cannot be closed");
        return false;
      }
      driver.Restart();
      _phase = 3;
      return false;
    }
    case 3: {
      // The menu refreshes its balance after a filed withdrawal: the whole of it is gone.
      auto* menu = ShownScreen<GameMainUI>();
      // A filed withdrawal also waits for the balance to read exactly "0". One that was not filed
      // needs only both screens gone, so a menu still showing "12" ends the leg, marked false.
      if (ShownScreen<GetVRTUI>() || ShownScreen<NormalTipUI>() || !menu ||
          (_filed && menu->VRTText->text != "0")) {
        driver.Waited(legparts::kAnswerFrames, "menu after the withdrawal");
        return false;
      }
      driver.Mark("withdraw", _filed);
      driver.Detail("balance", menu->VRTText->text);
      return true;
    }
    default:
      return legparts::BackAtMenu<GetVRTUI>();
  }
}
