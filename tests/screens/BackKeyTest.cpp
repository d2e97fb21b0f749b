// The Back key (Esc) on the screens: it presses the Back or Close button of the screen on top
// just as a click would, and does nothing where that button cannot be clicked or the screen on
// top has no way back.
#include <functional>

#include "core/User.h"
#include "run/CheatingWarningUI.h"
#include "run/EndlessGameResultUI.h"
#include "run/EndlessGamingUI.h"
#include "screens/AssetsRecordUI.h"
#include "screens/FreeMurboUI.h"
#include "screens/GameMainUI.h"
#include "screens/GetVRTUI.h"
#include "screens/GuideUI.h"
#include "screens/PlarixLoginUI.h"
#include "screens/PlarixMainUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/RankUI.h"
#include "screens/SettingUI.h"
#include "screens/ShopUI.h"
#include "screens/StopRacingWarningUI.h"
#include "screens/TaskUI.h"
#include "tests/screens/ScreensFixture.h"
#include "ui/NormalTipUI.h"

namespace screentest {
namespace {

class BackKey : public ScreensWorld {
 protected:
  void SetUp() override {
    ScreensWorld::SetUp();
    LogIn();
    // Not a new installation: nothing comes over the menu by itself.
    User::Instance()->SettingData().isFreeMurbo = false;
    User::Instance()->SettingData().isMoveGuide = false;
    User::Instance()->SettingData().isFirstGuide = false;
    root_ = Manager();
    menu_ = root_->Open<GameMainUI>();
    ASSERT_TRUE(menu_);
    Frames(2);
  }

  // One press of Esc, taken on the next frame.
  void Back() {
    finger().PressBack();
    Frames(1);
  }
  static bool Shown(const engine::Ref<UIBase>& ui) {
    const UIBase* u = ui.Get();
    return u && u->gameObject().activeInHierarchy() && !u->gameObject().pendingDestroy();
  }
  bool MenuShown() { return menu_->gameObject().activeInHierarchy(); }

  UIRoot* root_ = nullptr;
  GameMainUI* menu_ = nullptr;
};

TEST_F(BackKey, EscPressesTheBackOrCloseButtonOfTheScreenOnTop) {
  const struct {
    const char* name;
    std::function<UIBase*()> open;
  } screens[] = {
      {"SettingUI", [&] { return root_->Open<SettingUI>(); }},
      {"PlarixMainUI", [&] { return root_->Open<PlarixMainUI>(); }},
      {"StopRacingWarningUI", [&] { return root_->Open<StopRacingWarningUI>(); }},
      {"FreeMurboUI", [&] { return root_->Open<FreeMurboUI>(); }},
      {"GuideUI", [&] { return root_->Open<GuideUI>(); }},
      {"ShopUI",
       [&] {
         // Its waiting overlay covers Back until the catalogue is there.
         ShopUI* shop = root_->Open<ShopUI>();
         EXPECT_TRUE(StepUntil([&] { return !shop->loading->gameObject().activeSelf(); }));
         return shop;
       }},
      {"RankUI", [&] { return root_->Open<RankUI>(); }},
      {"TaskUI", [&] { return root_->Open<TaskUI>(); }},
      {"AssetsRecordUI", [&] { return root_->Open<AssetsRecordUI>(); }},
      {"GetVRTUI", [&] { return root_->Open<GetVRTUI>(); }},
      {"NormalTipUI",
       [&] {
         NormalTipUI* tip = root_->Open<NormalTipUI>();
         if (tip) tip->SetTips(std::string(NormalTipUI::kServerBusy), true, nullptr);
         return tip;
       }},
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(s.name);
    UIBase* opened = s.open();
    ASSERT_TRUE(opened);
    const auto ui = opened->ref<UIBase>();
    Frames(2);
    ASSERT_EQ(root_->TopScreen(), ui.Get()) << "on top, and open until the key";
    ASSERT_TRUE(Shown(ui));
    Back();
    EXPECT_FALSE(Shown(ui));
    Frames(1);
    EXPECT_EQ(root_->TopScreen(), menu_) << "back on the menu";
    EXPECT_TRUE(MenuShown());
  }

  // A dialog over the settings is on top: the key closes the dialog first, then the settings.
  const auto settings = root_->Open<SettingUI>()->ref<UIBase>();
  NormalTipUI* tip = root_->Open<NormalTipUI>();
  ASSERT_TRUE(tip);
  tip->SetTips(std::string(NormalTipUI::kServerBusy), false, nullptr);
  const auto tipRef = tip->ref<UIBase>();
  Frames(1);
  Back();
  EXPECT_FALSE(Shown(tipRef));
  EXPECT_TRUE(Shown(settings));
  Back();
  EXPECT_FALSE(Shown(settings));

  // The shop's own notice lies over the shop: the key dismisses it first, then the shop.
  ShopUI* shop = root_->Open<ShopUI>();
  ASSERT_TRUE(shop);
  const auto shopRef = shop->ref<UIBase>();
  ASSERT_TRUE(StepUntil([&] { return !shop->loading->gameObject().activeSelf(); }));
  shop->Tips->Show();
  shop->Tips->SetTips("The purchase failed.");
  Back();
  EXPECT_FALSE(shop->Tips->gameObject().activeSelf());
  EXPECT_TRUE(Shown(shopRef));
  Back();
  EXPECT_FALSE(Shown(shopRef));
}

TEST_F(BackKey, EscLeavesThePreRunCheckForTheMenuUnlessTheWaitingOverlayCoversBack) {
  wallet_->holdings = R"({"id":"1","result":{"native":"0","nfts":[],"tokens":[]},"chainId":97})";
  ASSERT_TRUE(Tap(menu_->StartBtn));
  auto* check = root_->FindUI<PlayCheckUI>();
  ASSERT_TRUE(check);
  const auto ui = check->ref<UIBase>();
  // Shown first: a check that closed itself leaves `check` dangling.
  ASSERT_TRUE(StepUntil([&] { return !Shown(ui) || !check->loading->gameObject().activeSelf(); }));
  ASSERT_TRUE(Shown(ui)) << "the pre-run check closed instead of listing the holdings";
  ASSERT_FALSE(MenuShown());

  // The overlay the check shows while it waits lies over Back: a click would not reach it.
  check->loading->Show();
  Back();
  EXPECT_TRUE(Shown(ui));
  EXPECT_FALSE(MenuShown());

  check->loading->Hide();
  Back();
  EXPECT_FALSE(Shown(ui));
  EXPECT_TRUE(MenuShown()) << "Back of the check opens the menu again";
}

TEST_F(BackKey, EscOnTheRunsEndScreensReloadsTheRunSceneOnTheMenu) {
  const struct {
    const char* name;
    std::function<UIBase*()> open;
  } screens[] = {
      {"CheatingWarningUI", [] { return UIRoot::Instance()->Open<CheatingWarningUI>(); }},
      {"EndlessGameResultUI",
       [&] {
         auto* result = UIRoot::Instance()->Open<EndlessGameResultUI>();
         if (!result) return static_cast<UIBase*>(nullptr);
         // Back is part of the panel the intro reveals: before that the key does nothing.
         const auto manager = UIRoot::Instance()->ref<UIRoot>();
         Frames(1);
         Back();
         Frames(1);
         EXPECT_TRUE(manager.Get()) << "Esc during the intro reloaded the scene";
         EXPECT_TRUE(StepUntil([&] { return result->revealed(); }));
         return static_cast<UIBase*>(result);
       }},
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(s.name);
    // The reload replaces the manager with the run scene's own, its menu shown.
    const auto before = UIRoot::Instance()->ref<UIRoot>();
    UIBase* ui = s.open();
    ASSERT_TRUE(ui);
    Frames(1);
    ASSERT_TRUE(before.Get()) << "no reload before the key";
    Back();
    ASSERT_TRUE(StepUntil([&] {
      auto* menu = UIRoot::Instance() ? UIRoot::Instance()->FindUI<GameMainUI>() : nullptr;
      return !before.Get() && world_->sceneName() == "EndLess" && menu &&
             menu->gameObject().activeInHierarchy();
    }));
    Frames(2);
  }
}

TEST_F(BackKey, EscDoesNothingWhenTheBackButtonCannotBeClicked) {
  const struct {
    const char* why;
    std::function<void(SettingUI&)> spoil, mend;
  } cases[] = {
      {"hidden", [](SettingUI& s) { s.BackBtn->gameObject().SetActive(false); },
       [](SettingUI& s) { s.BackBtn->gameObject().SetActive(true); }},
      {"not interactable", [](SettingUI& s) { s.BackBtn->interactable = false; },
       [](SettingUI& s) { s.BackBtn->interactable = true; }},
      {"locked by a sign-out",
       [&](SettingUI& s) {
         // The wallet takes a while and then refuses: the screen stays, locked meanwhile.
         wallet_->logout = WalletCallResult::Fail("the SDK is busy");
         wallet_->logoutFrames = 5;
         ASSERT_TRUE(Tap(s.SignOutBtn));
         ASSERT_TRUE(s.locked());
       },
       [&](SettingUI& s) { ASSERT_TRUE(StepUntil([&] { return !s.locked(); })); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SettingUI* settings = root_->Open<SettingUI>();
    ASSERT_TRUE(settings);
    const auto ui = settings->ref<UIBase>();
    Frames(1);
    c.spoil(*settings);
    Back();
    Frames(1);
    EXPECT_TRUE(Shown(ui));
    // The same screen goes back once its button can be clicked again.
    c.mend(*settings);
    Back();
    EXPECT_FALSE(Shown(ui));
    Frames(1);
  }
}

TEST_F(BackKey, EscDoesNothingOnScreensWithoutAWayBack) {
  // The login screen shows its e-mail field, not a stored login.
  store_->values.erase(WalletSDK::saveKey);
  const struct {
    const char* name;
    std::function<UIBase*()> open;
    bool overSettings;  // a screen with a Back button lies below: the key must not reach it
  } screens[] = {
      {"GameMainUI", [&] { return menu_; }, false},
      {"PlarixLoginUI", [&] { return root_->Open<PlarixLoginUI>(); }, true},
      {"EndlessGamingUI", [&] { return root_->Open<EndlessGamingUI>(); }, true},
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(s.name);
    const auto below =
        s.overSettings ? root_->Open<SettingUI>()->ref<UIBase>() : engine::Ref<UIBase>();
    UIBase* opened = s.open();
    ASSERT_TRUE(opened);
    const auto top = opened->ref<UIBase>();
    Frames(2);
    ASSERT_EQ(root_->TopScreen(), top.Get());
    const size_t count = root_->gameObject().children().size();
    Back();
    Frames(1);
    EXPECT_TRUE(Shown(top));
    EXPECT_EQ(root_->TopScreen(), top.Get());
    EXPECT_EQ(root_->gameObject().children().size(), count) << "nothing opened or closed";
    if (s.overSettings) {
      EXPECT_TRUE(Shown(below));
    }
    EXPECT_EQ(world_->sceneName(), "") << "no scene was loaded";
    if (UIBase* u = below.Get()) u->Close();
    if (top.Get() != menu_) top.Get()->Close();
    Frames(1);
  }
}

}  // namespace
}  // namespace screentest
