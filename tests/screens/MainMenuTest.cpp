// The main menu against the reference backend: the balance, the one-time hints and offers of a
// new installation, and the entrance switches per platform.
#include "core/User.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PointerRouter.h"
#include "screens/FreeMurboUI.h"
#include "screens/GameMainUI.h"
#include "screens/GuideUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/ScreenParts.h"
#include "tests/screens/ScreensFixture.h"
#include "ui/NormalTipUI.h"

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

// A balance is a fact the player keeps until a new one is known: a refresh that gets no answer
// leaves it and, asked for by the player, says the server is busy; a silent showing says nothing.
TEST_F(MainMenu, ARefreshWithoutAnswerKeepsTheBalanceAndSaysSo) {
  User::Instance()->SettingData().isFreeMurbo = false;
  User::Instance()->SettingData().isMoveGuide = false;
  GameMainUI* menu = OpenMenu();
  ASSERT_TRUE(StepUntil([&] { return menu->balanceKnown() && menu->VRTText->text == "100"; }));
  service_->Stop();
  ASSERT_TRUE(Tap(menu->RefreshBtn));
  ASSERT_TRUE(StepUntil([&] { return Opened<NormalTipUI>(); }));
  EXPECT_EQ(root_->FindUI<NormalTipUI>()->TipsText->text, NormalTipUI::kServerBusy);
  EXPECT_EQ(menu->VRTText->text, "100") << "the last known balance, not a 0";
  root_->Close<NormalTipUI>();
  Frames(1);
  menu->Hide();
  OpenMenu();
  ASSERT_TRUE(StepUntil([&] { return menu->balanceKnown(); }));
  Frames(5);
  EXPECT_EQ(menu->VRTText->text, "100");
  EXPECT_FALSE(Opened<NormalTipUI>()) << "a showing's own refresh stays silent";
}

// The menu's parts never lie over each other in the picture a window of any size draws: a
// phone's shape in a wide window, the whole window otherwise. The raw landscape window shows
// the overlap the picture prevents.
TEST_F(MainMenu, NothingOverlapsAtAnyWindowSize) {
  User::Instance()->SettingData().isFreeMurbo = false;
  User::Instance()->SettingData().isMoveGuide = false;
  User::Instance()->SettingData().isFirstGuide = false;
  GameMainUI* menu = OpenMenu();
  ASSERT_TRUE(StepUntil([&] { return menu->balanceKnown() && screens::IsShown(menu->ShopBtn); }));
  auto overlaps = [&](int width, int height) {
    services_->screenWidth = width;
    services_->screenHeight = height;
    Frames(1);
    std::vector<std::pair<std::string, engine::Rect>> parts;
    for (engine::GameObject* o :
         {screens::ObjectOf(menu->VRTText), screens::ObjectOf(menu->WalletBtn),
          screens::ObjectOf(menu->SettingBtn), screens::ObjectOf(menu->RefreshBtn),
          screens::ObjectOf(menu->ShopBtn), screens::ObjectOf(menu->RankBtn),
          screens::ObjectOf(menu->StartBtn), screens::ObjectOf(menu->TaskBtn),
          screens::ObjectOf(menu->HistoryBtn), screens::ObjectOf(menu->TixianBtn)}) {
      auto frame = o && o->activeInHierarchy() ? engine::ui::FrameOf(*o) : std::nullopt;
      if (frame) parts.emplace_back(o->name(), frame->rect);
    }
    EXPECT_EQ(parts.size(), 10u);
    std::vector<std::string> found;
    for (size_t i = 0; i < parts.size(); ++i)
      for (size_t j = i + 1; j < parts.size(); ++j) {
        const engine::Rect in = engine::ui::Intersect(parts[i].second, parts[j].second);
        if (in.width > 0.5f && in.height > 0.5f)
          found.push_back(parts[i].first + " over " + parts[j].first);
      }
    return found;
  };
  ASSERT_FALSE(overlaps(900, 600).empty()) << "a landscape layout overlaps: the check sees it";
  for (auto [w, h] : {std::pair{900, 600},
                      {1920, 1080},
                      {540, 960},
                      {1080, 2400},
                      {720, 1280},
                      {600, 600},
                      {180, 320}}) {
    const auto [pw, ph] = engine::sdl::PhonePicture(w, h);
    const auto found = overlaps(pw, ph);
    EXPECT_TRUE(found.empty()) << w << "x" << h << ": " << found.front();
  }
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
