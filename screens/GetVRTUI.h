#pragma once
// The withdrawal of the whole in-game VRT balance: the backend's estimate (the wallet it goes
// to, the amount and the fee) is shown, and OK files it; the backend makes the transfer on chain
// later. OK sits inside TitleOK, so it is only there once an estimate arrived.
//
// From OK until the withdrawal's answer the screen is locked: a second OK, Back or Join does
// nothing, so one press sends one withdrawal. The request runs on the backend's singleton; its
// answer shows the outcome in the common dialog, closes this screen and, on a success, refreshes
// the main menu's balance (debited at once by the filing).
#include <string>

#include "backend/protocol/Records.h"
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class GetVRTUI : public UIBase {
 public:
  static constexpr const char* kWithdrawFiled =
      "Withdrawal application succeeded.The final confirmation of the on-chain transaction will "
      "be delayed for 5 to 10 minutes (may fail). Please wait patiently.";
  static constexpr const char* kWithdrawFailed =
      "THE TRANSACTION IS ABNORMAL.THIS PURCHASE FAILED.PLEASE PURCHASE AGAIN.";

  engine::Ref<engine::GameObject> TitleOK;
  engine::Ref<engine::GameObject> TitleNO;
  engine::Ref<engine::ui::Button> BackBtn;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }
  engine::Ref<engine::ui::Button> OkBtn;
  engine::Ref<engine::ui::Button> JoinBtn;

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;

  void Refresh();
  void ShowSuccess(bool isSuccess);
  void CashWithdrawal(PlarixApi::AssetEstimateResultData _Data);
  static void RefreshVRT();

  bool locked() const { return _isLock; }
  const PlarixApi::AssetEstimateResultData& estimate() const { return _data; }

 private:
  bool _isLock = false;
  PlarixApi::AssetEstimateResultData _data;
};

namespace screens {

// The estimate as TitleOK shows it (rich text; the colon after FREE is the full-width one).
std::string EstimateText(const PlarixApi::AssetEstimateResultData& estimate);

}  // namespace screens
