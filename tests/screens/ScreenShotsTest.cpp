// Every screen of the way into a run, drawn offscreen at phone size (540 x 960) with the state a
// player meets, its key texts checked as drawn (on screen, not cut off by a mask) and its
// picture kept in the build folder (screenshots/<ClassName>.png) for a person to judge.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/User.h"
#include "screens/FreeMurboUI.h"
#include "screens/GameMainUI.h"
#include "screens/GuideUI.h"
#include "screens/PlarixLoginUI.h"
#include "screens/PlarixMainUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/SettingUI.h"
#include "screens/ShopUI.h"
#include "screens/StopRacingWarningUI.h"
#include "tests/screens/ScreensFixture.h"
#include "ui/NormalTipUI.h"

namespace screentest {
namespace {

class ScreenShots : public ScreensWorld {
 protected:
  bool Offscreen() const override { return true; }

  // The texts drawn on screen now, each whole inside the screen and its masks.
  std::vector<std::string> DrawnTexts() {
    std::vector<std::string> out;
    const engine::Rect screen{0, 0, 540, 960};
    for (const auto& e : engine::ui::CollectElements(*world_)) {
      auto* t = e.object->GetComponent<engine::ui::Text>();
      if (!t || !t->isActiveAndEnabled() || t->text.empty()) continue;
      const engine::Rect in = engine::ui::Intersect(engine::ui::Intersect(e.rect, e.clip), screen);
      if (in.width + 0.5f < e.rect.width || in.height + 0.5f < e.rect.height) continue;
      out.push_back(t->text);
    }
    return out;
  }
  void Shoot(const std::string& name, const std::vector<std::string>& keyTexts) {
    Frames(2);
    const auto drawn = DrawnTexts();
    for (const auto& key : keyTexts)
      EXPECT_NE(std::find(drawn.begin(), drawn.end(), key), drawn.end())
          << name << ": \"" << key << "\" is not drawn whole";
    const auto dir = std::filesystem::path(ENDLESS_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(front_->SaveScreenshot((dir / (name + ".png")).string())) << name;
  }
  void Enter() {
    LogIn();
    bool listed = false;
    PlarixApi::Plarix::Instance()->Rquest<PlarixApi::ContractAddressListResult>(
        PlarixApi::ContractAddressListRquest{},
        [&](std::shared_ptr<PlarixApi::ContractAddressListResult> r) {
          if (PlarixApi::Plarix::isSuccess(r)) PlarixApi::Plarix::AddContractAddresses(r->data);
          listed = true;
        });
    ASSERT_TRUE(StepUntil([&] { return listed; }));
  }
};

TEST_F(ScreenShots, EveryScreenReadsAtPhoneSize) {
  ASSERT_TRUE(world_->LoadScene("AppInit"));
  Frames(2);
  Shoot("PlarixLoginUI", {"LOG IN", "GOOGLE", "FACEBOOK", "TWITTER", "DISCORD", "E-MAIL"});

  Enter();
  // The menu alone first: the offer is shot on its own below.
  User::Instance()->SettingData().isFreeMurbo = false;
  User::Instance()->SettingData().isMoveGuide = false;
  UIRoot* root = UIRoot::Instance();
  root->Close<PlarixLoginUI>();
  Frames(1);
  auto* menu = root->Open<GameMainUI>();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(StepUntil([&] { return menu->VRTText->text == "100"; }));
  Shoot("GameMainUI", {"100", "START", "SETTINGS", "WALLET", "REFRESH"});

  auto* offer = root->Open<FreeMurboUI>();
  Shoot("FreeMurboUI", {"A FREE RUNNER FOR YOU", "CLAIM", "CLOSE", "JOIN"});
  offer->Close();

  const std::string kln = PlarixApi::Plarix::KLNAddress.front();
  auto nft = [&](const char* id, const char* level) {
    return nlohmann::json{
        {"address", kln},
        {"tokenId", id},
        {"name", std::string("Runner #") + id},
        {"image", ""},
        {"data", {{"attributes", {{{"trait_type", "level"}, {"value", level}}}}}}};
  };
  wallet_->holdings = nlohmann::json{
      {"id", "1"},
      {"result",
       {{"native", "0"},
        {"nfts", {nft("3", "dash"), nft("4", "rare")}},
        {"tokens", nlohmann::json::array()}}},
      {"chainId", 97}}.dump();
  auto* check = root->Open<PlayCheckUI>();
  ASSERT_TRUE(StepUntil([&] { return check->ScrollView->Cells().size() == 2; }));
  Shoot("PlayCheckUI", {"CHOOSE YOUR RUNNER", "Runner #4", "300% BOUUS ADDED TO FINAL SCORE",
                        "50% BOUUS ADDED TO FINAL SCORE", "CONFIRM", "BACK"});
  check->Close();

  wallet_->holdings = nlohmann::json{
      {"id", "1"},
      {"result",
       {{"native", "0"}, {"nfts", nlohmann::json::array()}, {"tokens", nlohmann::json::array()}}},
      {"chainId", 97}}.dump();
  Frames(1);
  check = root->Open<PlayCheckUI>();
  ASSERT_TRUE(StepUntil([&] { return check->NoPanel->activeSelf(); }));
  Shoot("PlayCheckUI-none",
        {"You have no runner of the collection yet.", "MARKET A", "JOIN THE COMMUNITY"});
  check->Close();

  auto* settings = root->Open<SettingUI>();
  Shoot("SettingUI", {"SETTINGS", "MUSIC", "SOUND", "ON", "CONTACT US", "SIGN OUT", "BACK"});
  settings->Close();
  auto* account = root->Open<PlarixMainUI>();
  Shoot("PlarixMainUI", {"ACCOUNT", "player-1", "WALLET", "ANNOUNCE A GAME"});
  EXPECT_EQ(account->TokenDisplay->displayText().find(loginToken_.substr(0, 6)), std::string::npos)
      << "the login token is drawn masked";
  account->Close();
  auto* guide = root->Open<GuideUI>();
  Shoot("GuideUI", {"NEXT", "X"});
  guide->Close();
  root->Open<StopRacingWarningUI>();
  Shoot("StopRacingWarningUI", {"RACING STOPPED", "BACK", "JOIN"});
}

TEST_F(ScreenShots, TheShopReadsAtPhoneSize) {
  Enter();
  auto* shop = UIRoot::Instance()->Open<ShopUI>();
  ASSERT_TRUE(shop);
  ASSERT_TRUE(StepUntil([&] {
    return shop->ShopList->Cells().size() == 3 && shop->KLNExList->Cells().size() == 1 &&
           !shop->loading->gameObject().activeSelf();
  }));
  Shoot("ShopUI", {"SHOP", "BUY WITH VRT", "Rocket x1", "Helmet x1", "Magnet x1", "30VRT", "10VRT",
                   "20VRT", "x1", "EXCHANGE A QPL NFT", "GIVE 1 QPL", "x5", "EXCHANGE A QPLC NFT",
                   "GIVE 1 QPLC", "BACK"});
  shop->Tips->Show();
  shop->Tips->SetTips(std::string(ShopUI::kPaid));
  Shoot("ShopUI-paid", {"NOTICE", std::string(ShopUI::kPaid), "OK", "JOIN"});
}

}  // namespace
}  // namespace screentest
