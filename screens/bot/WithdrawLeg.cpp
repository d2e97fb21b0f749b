#include "screens/GameMainUI.h"
#include "screens/GetVRTUI.h"
#include "screens/bot/AccountLegs.h"
#include "screens/bot/LegParts.h"
#include "ui/NormalTipUI.h"

using legparts::Shown;
using screens::ObjectOf;

bool WithdrawLeg::Step(AutoplayDriver& driver) {
  switch (_phase) {
    case 0: {
      auto* menu = Shown<GameMainUI>();
      if (!menu || !driver.Tap(ObjectOf(menu->TixianBtn)))
        return driver.Fail("Withdraw cannot be pressed"), false;
      driver.Restart();
      _phase = 1;
      return false;
    }
    case 1: {
      auto* ui = Shown<GetVRTUI>();
      if (!ui || (!screens::IsShown(ui->TitleOK) && !screens::IsShown(ui->TitleNO))) {
        driver.Waited(legparts::kAnswerFrames, "withdrawal estimate");
        return false;
      }
      if (!screens::IsShown(ui->TitleOK)) {
        driver.Line("GetVRTUI", "no estimate");
        driver.Mark("withdraw", false);
        driver.Detail("withdraw", "no estimate");
        if (!driver.Tap(ObjectOf(ui->BackBtn))) return driver.Fail("Back cannot be pressed"), false;
        _phase = 4;
        return false;
      }
      driver.Line("GetVRTUI", "amount " + ui->estimate().amount + " fee " + ui->estimate().fee);
      driver.Detail("withdraw", ui->estimate().amount + " VRT to " + ui->estimate().wallet);
      if (!driver.Tap(ObjectOf(ui->OkBtn))) return driver.Fail("OK cannot be pressed"), false;
      driver.Restart();
      _phase = 2;
      return false;
    }
    case 2: {
      auto* tip = Shown<NormalTipUI>();
      if (!tip) {
        driver.Waited(legparts::kAnswerFrames, "withdrawal answer");
        return false;
      }
      _filed = tip->TipsText->text == GetVRTUI::kWithdrawFiled;
      if (!_filed) driver.Detail("withdraw", tip->TipsText->text);
      if (!driver.Tap(ObjectOf(tip->BackBtn)))
        return driver.Fail("the notice cannot be closed"), false;
      driver.Restart();
      _phase = 3;
      return false;
    }
    case 3: {
      // The menu refreshes its balance after a filed withdrawal: the whole of it is gone.
      auto* menu = Shown<GameMainUI>();
      if (Shown<GetVRTUI>() || Shown<NormalTipUI>() || !menu ||
          (_filed && menu->VRTText->text != "0")) {
        driver.Waited(legparts::kAnswerFrames, "menu after the withdrawal");
        return false;
      }
      driver.Mark("withdraw", _filed);
      driver.Detail("balance", menu->VRTText->text);
      return true;
    }
    default:
      if (Shown<GetVRTUI>()) return false;
      return Shown<GameMainUI>() != nullptr;
  }
}
