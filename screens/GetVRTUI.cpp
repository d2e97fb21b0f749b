/*
 * Asks the backend what a VRT withdrawal would pay out, shows the answer or the refusal, and files
 * that same estimate on OK. Each showing runs Refresh, which stores a good answer in _data and
 * picks the panel through ShowSuccess. OK hands _data to CashWithdrawal, which holds _isLock until
 * its answer arrives.
 */
#include "screens/GetVRTUI.h"

#include "backend/Plarix.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "screens/GameMainUI.h"
#include "screens/ScreenParts.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

using PlarixApi::Plarix;

namespace screens {

std::string EstimateText(const PlarixApi::AssetEstimateResultData& e) {
  return "EXTRACT ADDRESS: <color=#ffffff>" + e.wallet +
         "</color>\nEXTRACT AMOUNT: <color=#ffffff>" + e.amount +
         " VRT</color>\nFREE\xEF\xBC\x9A<color=#ffffff>" + e.fee + " VRT</color>";
}

}  // namespace screens

void GetVRTUI::Read(engine::FieldReader& fields) {
  fields.Get("TitleOK", TitleOK);
  fields.Get("TitleNO", TitleNO);
  fields.Get("BackBtn", BackBtn);
  fields.Get("OkBtn", OkBtn);
  fields.Get("JoinBtn", JoinBtn);
}

void GetVRTUI::Awake() {
  screens::OnClick(BackBtn, [this] {
    if (!_isLock) Close();
  });
  screens::OnClick(OkBtn, [this] {
    if (!_isLock) CashWithdrawal(_data);
  });
  screens::OnClick(JoinBtn, [this] {
    if (!_isLock) OpenCommunityLink();
  });
}

void GetVRTUI::Show() {
  UIBase::Show();
  Refresh();
}

void GetVRTUI::Refresh() {
  PlarixApi::AssetEstimateRquest rq;
  rq.asset = "VRT";
  // The last argument is the request's scope, which the callback leans on because it holds this
  // directly.
  Plarix::Instance()->Rquest<PlarixApi::AssetEstimateResult>(
      rq,
      [this](std::shared_ptr<PlarixApi::AssetEstimateResult> r) {
        // A failure returns before _data is written; hiding TitleOK takes OK away, so an older
        // estimate left there cannot be filed.
        if (!Plarix::isSuccess(r)) {
          ShowSuccess(false);
          return;
        }
        _data = r->data;
        if (engine::GameObject* title = TitleOK.Get())
          if (auto* t = title->GetComponent<engine::ui::Text>())
            t->text = screens::EstimateText(_data);
        ShowSuccess(true);
      },
      this);
}

void GetVRTUI::ShowSuccess(bool isSuccess) {
  screens::SetShown(TitleOK, isSuccess);
  screens::SetShown(TitleNO, !isSuccess);
}

void GetVRTUI::CashWithdrawal(PlarixApi::AssetEstimateResultData _Data) {
  _isLock = true;
  PlarixApi::AssetWithdrawRquest rq;
  rq.data.asset = _Data.asset;
  rq.data.amount = _Data.amount;
  rq.data.fee = _Data.fee;
  rq.data.wallet = _Data.wallet;
  // A handle instead of this: if the screen is gone when the answer comes, the outcome is still
  // shown and the balance still refreshed.
  auto self = ref<GetVRTUI>();
  Plarix::Instance()->Rquest<PlarixApi::AssetWithdrawResult>(
      rq, [self](std::shared_ptr<PlarixApi::AssetWithdrawResult> r) {
        GetVRTUI* ui = self.Get();
        // Released before Close, so the buttons work again at the next showing.
        if (ui) ui->_isLock = false;
        const bool ok = Plarix::isSuccess(r);
        if (!ok && r) engine::Log::Warning("withdrawal: refused with " + r->code);
        if (auto* dialog = UIRoot::Instance()->Open<NormalTipUI>())
          dialog->SetTips(ok ? kWithdrawFiled : kWithdrawFailed, false, nullptr);
        if (ui) ui->Close();
        if (ok) RefreshVRT();
      });
}

void GetVRTUI::RefreshVRT() {
  screens::RefreshMenuBalance();
}
