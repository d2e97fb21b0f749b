/*
 * Drives the main menu: its buttons open the other screens, and each Show asks the backend anew
 * for the balance and the entrance switches. The requests are sent without waiting for one
 * another, and each answer updates only its own part. One-time steps hang on flags in the user's
 * settings, which are cleared and saved as they are used.
 */
#include "screens/GameMainUI.h"

#include "backend/Plarix.h"
#include "core/User.h"
#include "engine/Log.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "screens/AssetsRecordUI.h"
#include "screens/FreeMurboUI.h"
#include "screens/GetVRTUI.h"
#include "screens/GuideUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/RankUI.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "screens/SettingUI.h"
#include "screens/ShopUI.h"
#include "screens/TaskUI.h"
#include "ui/UIRoot.h"
#include "wallet/WalletSDK.h"

using PlarixApi::Plarix;
using screens::OnClick;
using screens::SetShown;

void GameMainUI::Read(engine::FieldReader& fields) {
  fields.Get("VRTText", VRTText);
  fields.Get("WalletBtn", WalletBtn);
  fields.Get("SettingBtn", SettingBtn);
  fields.Get("RefreshBtn", RefreshBtn);
  fields.Get("ShopBtn", ShopBtn);
  fields.Get("RankBtn", RankBtn);
  fields.Get("StartBtn", StartBtn);
  fields.Get("TaskBtn", TaskBtn);
  fields.Get("HistoryBtn", HistoryBtn);
  fields.Get("TixianBtn", TixianBtn);
  fields.Get("GuideWallet", GuideWallet);
}

void GameMainUI::Awake() {
  OnClick(WalletBtn, [] {
    if (WalletCore* sdk = WalletSDK::Sdk()) sdk->OpenWalletHome(0);
  });
  OnClick(SettingBtn, [] { UIRoot::Instance()->Open<SettingUI>(); });
  OnClick(RefreshBtn, [this] { RefreshVRT(true); });
  OnClick(StartBtn, [this] {
    Hide();
    UIRoot::Instance()->Open<PlayCheckUI>();
  });
  OnClick(ShopBtn, [] { UIRoot::Instance()->Open<ShopUI>(); });
  OnClick(RankBtn, [] { UIRoot::Instance()->Open<RankUI>(); });
  OnClick(TaskBtn, [] { UIRoot::Instance()->Open<TaskUI>(); });
  OnClick(HistoryBtn, [] { UIRoot::Instance()->Open<AssetsRecordUI>(); });
  OnClick(TixianBtn, [] { UIRoot::Instance()->Open<GetVRTUI>(); });
}

void GameMainUI::Show() {
  UIBase::Show();
  // Set again by any balance answer, a failed one included: it says that an answer came, not that
  // the balance is known.
  _balanceAnswered = false;
  RefreshVRT();
  User* user = User::Instance();
  UserSetting& settings = user->SettingData();
  // The hint takes the flag's value before the flag is cleared, so it shows on this Show and is
  // hidden on the next.
  if (auto* hint = GuideWallet.Get()) hint->SetActive(settings.isFirstGuide);
  if (settings.isFirstGuide) {
    settings.isFirstGuide = false;
    user->save();
  }
  // Hidden before AskEntrance, so that its answer has the last word. If the request fails or has
  // no entry for this platform, these three stay hidden.
  SetShown(TaskBtn, false);
  SetShown(RankBtn, false);
  SetShown(ShopBtn, false);
  // The asset records and the withdrawal have no entrance switch: always there.
  SetShown(HistoryBtn, true);
  SetShown(TixianBtn, true);
  AskEntrance();
  if (settings.isFreeMurbo) {
    // Cleared before the request: a failed check is not repeated.
    settings.isFreeMurbo = false;
    user->save();
    AskAirDrop();
  }
  // The list is static and outlives this screen, so it is asked for only while empty. A failed
  // answer leaves it empty, and the next Show tries again.
  if (Plarix::MurboConfigListResultDatas.empty()) AskMurboConfig();
}

// A failure leaves the text as it was. The refresh button passes true to get the busy tip, as the
// player asked and expects a reply.
void GameMainUI::RefreshVRT(bool sayWhenBusy) {
  Plarix::Instance()->Rquest<PlarixApi::AssetsBalanceResult>(
      PlarixApi::AssetsBalanceRquest{},
      [this, sayWhenBusy](std::shared_ptr<PlarixApi::AssetsBalanceResult> r) {
        _balanceAnswered = true;
        if (!Plarix::isSuccess(r)) {
          if (sayWhenBusy) screens::ShowBusyTip();
          return;
        }
        if (auto* t = VRTText.Get()) t->text = screens::VRTBalanceText(r->data);
      },
      this);
}

void GameMainUI::AskEntrance() {
  Plarix::Instance()->Rquest<PlarixApi::ConfigureEntranceResult>(
      PlarixApi::ConfigureEntranceRquest{},
      [this](std::shared_ptr<PlarixApi::ConfigureEntranceResult> r) {
        if (!Plarix::isSuccess(r)) return;
        const auto* entry = screens::EntranceFor(r->data, gameObject().world().services().platform);
        if (!entry) return;
        SetShown(TaskBtn, entry->checkin);
        SetShown(RankBtn, entry->ranking);
        SetShown(ShopBtn, entry->shop);
      },
      this);
}

// Decides which screen follows the menu: with status 1 the offer opens, and the movement guide is
// left to the offer's own closing. With any other status, or a failed request, the guide opens
// here if still due. Both places clear the same isMoveGuide flag, so the guide is not opened
// twice.
void GameMainUI::AskAirDrop() {
  Plarix::Instance()->Rquest<PlarixApi::AssetQueryAirDropStatusResult>(
      PlarixApi::AssetQueryAirDropStatusRquest{},
      [](std::shared_ptr<PlarixApi::AssetQueryAirDropStatusResult> r) {
        if (Plarix::isSuccess(r) && r->data.status == 1) {
          if (auto* offer = UIRoot::Instance()->Open<FreeMurboUI>()) offer->ShowIcon(r->data.image);
          return;
        }
        User* user = User::Instance();
        if (user->SettingData().isMoveGuide) {
          UIRoot::Instance()->Open<GuideUI>();
          user->SettingData().isMoveGuide = false;
          user->save();
        }
      },
      this);
}

void GameMainUI::AskMurboConfig() {
  Plarix::Instance()->Rquest<PlarixApi::MurboConfigListResult>(
      PlarixApi::MurboConfigListRquest{},
      [](std::shared_ptr<PlarixApi::MurboConfigListResult> r) {
        if (Plarix::isSuccess(r)) Plarix::MurboConfigListResultDatas = r->data;
      },
      this);
}
