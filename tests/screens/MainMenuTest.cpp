// The main menu against the reference backend: the balance, the one-time hints and offers of a
// new installation, and the entrance switches per platform.
#include "core/User.h"
#include "screens/FreeMurboUI.h"
#include "screens/GameMainUI.h"
#include "screens/GuideUI.h"
#include "screens/PlayCheckUI.h"
#include "tests/screens/ScreensFixture.h"

namespace screentest {
namespace {

class MainMenu : public ScreensWorld {
 protected:
  void SetUp() override {
    ScreensWorld::SetUp();
    LogIn();
    root_ = Manager();
  }
  GameMainUI* OpenMenu() {
    GameMainUI* menu = root_->Open<GameMainUI>();
    EXPECT_TRUE(menu);
    return menu;
  }
  template <class T>
  bool Opened() {
    T* ui = root_->FindUI<T>();
    return ui && ui->gameObject().activeInHierarchy();
  }
  // Every answer of a showing has arrived: the balance and the configuration list are in.
  bool Settled(GameMainUI* menu) {
    return menu->VRTText->text != "0" && !PlarixApi::Plarix::MurboConfigListResultDatas.empty();
  }
  UIRoot* root_ = nullptr;
};

TEST_F(MainMenu, FirstShowingOffersTheFreeNftOnceAndShowsTheBalance) {
  GameMainUI* menu = OpenMenu();
  EXPECT_TRUE(menu->GuideWallet->activeSelf()) << "the wallet hint on the first showing";
  ASSERT_TRUE(StepUntil([&] { return Settled(menu) && Opened<FreeMurboUI>(); }));
  EXPECT_EQ(menu->VRTText->text, "100");  // the starter grant of a new account
  EXPECT_FALSE(Opened<GuideUI>()) << "a waiting free NFT comes before the guide";
  const UserSetting& s = User::Instance()->SettingData();
  EXPECT_FALSE(s.isFirstGuide);
  EXPECT_FALSE(s.isFreeMurbo);
  EXPECT_TRUE(s.isMoveGuide) << "left for the offer's close";

  root_->Close<FreeMurboUI>();
  Frames(1);
  menu->Hide();
  OpenMenu();
  Frames(30);
  EXPECT_FALSE(menu->GuideWallet->activeSelf());
  EXPECT_FALSE(Opened<FreeMurboUI>()) << "the airdrop is asked on the first showing only";
  EXPECT_FALSE(Opened<GuideUI>());
}

TEST_F(MainMenu, WithoutAFreeNftTheGuideOpensInstead) {
  // The account, set up by its first query, has already claimed its NFT: the status is 2.
  bool asked = false;
  PlarixApi::Plarix::Instance()->Rquest<PlarixApi::AssetQueryAirDropStatusResult>(
      PlarixApi::AssetQueryAirDropStatusRquest{},
      [&](std::shared_ptr<PlarixApi::AssetQueryAirDropStatusResult>) { asked = true; });
  ASSERT_TRUE(StepUntil([&] { return asked; }));
  ServerExec("UPDATE airdrops SET status = 2");
  GameMainUI* menu = OpenMenu();
  ASSERT_TRUE(StepUntil([&] { return Settled(menu) && Opened<GuideUI>(); }));
  EXPECT_FALSE(Opened<FreeMurboUI>());
  EXPECT_FALSE(User::Instance()->SettingData().isMoveGuide);
}

TEST_F(MainMenu, EntranceSwitchesFollowThePlatform) {
  // The demo seed shows all three everywhere; here each platform's row differs from the others.
  ServerExec("UPDATE entrance SET checkin = 1, ranking = 0, shop = 0 WHERE platform = 'android'");
  ServerExec("UPDATE entrance SET shop = 0 WHERE platform = 'web'");
  const struct {
    engine::Platform platform;
    bool task, rank, shop;
  } cases[] = {
      {engine::Platform::Android, true, false, false},
      {engine::Platform::Editor, true, false, false},
      {engine::Platform::IPhonePlayer, true, true, true},
      {engine::Platform::WebGL, true, true, false},
      {engine::Platform::Desktop, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.platform));
    services_->platform = c.platform;
    GameMainUI* menu = OpenMenu();
    EXPECT_FALSE(menu->TaskBtn->gameObject().activeSelf()) << "hidden until the answer";
    auto shown = [&] {
      return menu->TaskBtn->gameObject().activeSelf() == c.task &&
             menu->RankBtn->gameObject().activeSelf() == c.rank &&
             menu->ShopBtn->gameObject().activeSelf() == c.shop;
    };
    // The switches come with their own answer, in any order with the balance's.
    StepUntil([&] { return Settled(menu) && (c.task || c.rank || c.shop) && shown(); }, 60);
    Frames(5);
    EXPECT_EQ(menu->TaskBtn->gameObject().activeSelf(), c.task);
    EXPECT_EQ(menu->RankBtn->gameObject().activeSelf(), c.rank);
    EXPECT_EQ(menu->ShopBtn->gameObject().activeSelf(), c.shop);
    menu->Hide();
  }
}

TEST_F(MainMenu, StartHidesTheMenuForThePreRunCheck) {
  GameMainUI* menu = OpenMenu();
  ASSERT_TRUE(StepUntil([&] { return Settled(menu); }));
  // The first showing's free NFT offer comes with its own answer; it is closed once it is up, so
  // a late answer cannot cover the menu again.
  ASSERT_TRUE(StepUntil([&] { return Opened<FreeMurboUI>(); }));
  root_->Close<FreeMurboUI>();
  Frames(1);
  ASSERT_TRUE(Tap(menu->StartBtn));
  EXPECT_FALSE(menu->gameObject().activeSelf());
  EXPECT_TRUE(Opened<PlayCheckUI>());
}

}  // namespace
}  // namespace screentest
