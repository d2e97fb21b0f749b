#pragma once
// The main menu: the hub shown when the run scene is ready and when the pre-run check is left
// with Back. It shows the main token's balance, leads to the other screens and starts a run
// through the pre-run check (Start hides the menu; every other entry keeps it open below).
//
// Show, in order: base show; RefreshVRT; the wallet hint on the first showing only
// (isFirstGuide); Records and Withdraw shown; Tasks, Ranking and Shop hidden, then shown as the
// backend's entrance switches for this platform say (the desktop takes the phone's); on the
// first showing (isFreeMurbo, cleared before the request) the airdrop status: status 1 opens
// FreeMurboUI with its picture, anything else opens the guide once (isMoveGuide); the NFT level
// configuration when none is loaded. The three requests go out together and their answers
// arrive in any order.
//
// The balance keeps the last one known while a refresh is under way and when it fails, since a
// 0 that is only a failed answer reads as a lost balance; a refresh the player asked for (the
// Refresh button, or after a purchase, a sign-in claim or a withdrawal) says so with the busy
// notice when it fails. Other failures show no message.
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class GameMainUI : public UIBase {
 public:
  engine::Ref<engine::ui::Text> VRTText;
  engine::Ref<engine::ui::Button> WalletBtn;
  engine::Ref<engine::ui::Button> SettingBtn;
  engine::Ref<engine::ui::Button> RefreshBtn;
  engine::Ref<engine::ui::Button> ShopBtn;
  engine::Ref<engine::ui::Button> RankBtn;
  engine::Ref<engine::ui::Button> StartBtn;
  engine::Ref<engine::ui::Button> TaskBtn;
  engine::Ref<engine::ui::Button> HistoryBtn;
  engine::Ref<engine::ui::Button> TixianBtn;
  engine::Ref<engine::GameObject> GuideWallet;

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;

  // `sayWhenBusy`: a failed answer opens the busy notice.
  void RefreshVRT(bool sayWhenBusy = false);
  // True once this showing's balance has been answered, well or not.
  bool balanceKnown() const { return _balanceAnswered; }

 private:
  bool _balanceAnswered = false;
  void AskEntrance();
  void AskAirDrop();
  void AskMurboConfig();
};
