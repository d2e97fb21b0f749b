// Every screen of the way into a run, drawn offscreen at phone size (540 x 960) with the state a
// player meets, its key texts checked as drawn (on screen, not cut off by a mask) and its
// picture kept in the build folder (screenshots/<ClassName>.png) for a person to judge.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "backend/PlarixUtility.h"
#include "core/User.h"
#include "engine/Browser.h"
#include "screens/AssetsRecordUI.h"
#include "screens/FreeMurboUI.h"
#include "screens/GameMainUI.h"
#include "screens/GetVRTUI.h"
#include "screens/GuideUI.h"
#include "screens/MyRewardUI.h"
#include "screens/PlarixLoginUI.h"
#include "screens/PlarixMainUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/RankUI.h"
#include "screens/RewardOverviewUI.h"
#include "screens/ScreenParts.h"
#include "screens/SeasonTipsUI.h"
#include "screens/SettingUI.h"
#include "screens/ShopUI.h"
#include "screens/StopRacingWarningUI.h"
#include "screens/TaskUI.h"
#include "tests/screens/ScreensFixture.h"
#include "ui/NormalTipUI.h"

namespace screentest {
namespace {

// Each test logs in with Enter(), opens a screen, steps the world until the backend's or wallet's
// answer has filled it, then calls Shoot(). Waiting first matters: a picture taken too early would
// show the screen without its data.
class ScreenShots : public ScreensWorld {
 protected:
  // SetUp() asks this before it builds the world. With true it creates `front_`, which Shoot()
  // needs to save pictures, and the screen becomes 540 x 960.
  bool Offscreen() const override { return true; }

  // The texts drawn on screen now, each whole inside the screen and its masks.
  std::vector<std::string> DrawnTexts() {
    std::vector<std::string> out;
    const engine::Rect screen{0, 0, 540, 960};
    for (const auto& e : engine::ui::CollectElements(*world_)) {
      auto* t = e.object->GetComponent<engine::ui::Text>();
      if (!t || !t->isActiveAndEnabled() || t->text.empty()) continue;
      // What remains of the element after its mask and the screen must be as large as the element,
      // give or take half a pixel for rounding: a 100 wide text cut to 99.6 counts as whole, one
      // cut to 99.4 doesn't.
      const engine::Rect in = engine::ui::Intersect(engine::ui::Intersect(e.rect, e.clip), screen);
      if (in.width + 0.5f < e.rect.width || in.height + 0.5f < e.rect.height) continue;
      out.push_back(t->text);
    }
    return out;
  }
  // Keys must equal a drawn text in full; a part of one doesn't match. Missing keys are reported
  // without stopping, so one run names them all and still saves the picture that shows why.
  void Shoot(const std::string& name, const std::vector<std::string>& keyTexts) {
    // Lets changes made just before the call reach the layout and the picture.
    Frames(2);
    const auto drawn = DrawnTexts();
    for (const auto& key : keyTexts)
      EXPECT_NE(std::find(drawn.begin(), drawn.end(), key), drawn.end())
          << name << ": \"" << key << "\" is not drawn whole";
    const auto dir = std::filesystem::path(ENDLESS_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(front_->SaveScreenshot((dir / (name + ".png")).string())) << name;
  }
  // Logs in through the SDK and backend directly, without the login screen, then loads the
  // contract addresses, which SetUp() had cleared and the collection's screens depend on.
  void Enter() {
    LogIn();
    bool listed = false;
    PlarixApi::Plarix::Instance()->Rquest<PlarixApi::ContractAddressListResult>(
        PlarixApi::ContractAddressListRquest{},
        [&](std::shared_ptr<PlarixApi::ContractAddressListResult> r) {
          if (PlarixApi::Plarix::isSuccess(r)) PlarixApi::Plarix::AddContractAddresses(r->data);
          // Set for a refused answer too, so that the wait below ends on any answer.
          listed = true;
        });
    ASSERT_TRUE(StepUntil([&] { return listed; }));
  }
};

TEST_F(ScreenShots, EveryScreenReadsAtPhoneSize) {
  // The desktop's wallet logs in by e-mail only: the social buttons are not offered.
  wallet_->socialLogins = false;
  ASSERT_TRUE(world_->LoadScene("AppInit"));
  Frames(2);
  Shoot("PlarixLoginUI", {"LOG IN", "E-MAIL"});
  const auto drawn = DrawnTexts();
  for (const char* social : {"GOOGLE", "FACEBOOK", "TWITTER", "DISCORD"})
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), social), 0) << social;

  Enter();
  // The menu alone first: the offer is shot on its own below.
  User::Instance()->SettingData().isFreeMurbo = false;
  // Both flags are cleared before the menu opens; the guide, like the offer, has its own picture
  // further down.
  User::Instance()->SettingData().isMoveGuide = false;
  UIRoot* root = UIRoot::Instance();
  // Enter() bypassed the login screen, so it is still open and has to be closed by hand.
  root->Close<PlarixLoginUI>();
  Frames(1);
  auto* menu = root->Open<GameMainUI>();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(StepUntil([&] { return menu->VRTText->text == "100"; }));
  Shoot("GameMainUI", {"100", "START", "SETTINGS", "WALLET", "REFRESH"});

  auto* offer = root->Open<FreeMurboUI>();
  Shoot("FreeMurboUI", {"A FREE RUNNER FOR YOU", "CLAIM", "CLOSE", "JOIN"});
  offer->Close();

  // Relies on Enter() having added the addresses; front() needs at least one.
  const std::string kln = PlarixApi::Plarix::KLNAddress.front();
  // One entry of the wallet's JSON answer. The address puts it in the collection and the level
  // sets its bonus: "dash" shows as 50%, "rare" as 300%.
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
  // Each runner's badge shows its own token id.
  Shoot("PlayCheckUI", {"CHOOSE YOUR RUNNER", "Runner #4", "300% BOUUS ADDED TO FINAL SCORE",
                        "50% BOUUS ADDED TO FINAL SCORE", "#4", "#3", "CONFIRM", "BACK"});
  check->Close();

  // A valid answer that holds nothing. An empty string wouldn't do, because FakeWallet turns that
  // into a failed query.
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
  // A market link no browser takes: the notice with the address to open by hand.
  auto& links = dynamic_cast<engine::RecordingBrowser&>(*services_->browser);
  // The recording browser refuses addresses on this list, which is how the test reaches the
  // notice.
  links.failing.push_back(BuildSettings::Current().OpenseaLink);
  ASSERT_TRUE(Tap(check->OpenseaBtnNo));
  ASSERT_TRUE(StepUntil([&] { return root->FindUI<NormalTipUI>() != nullptr; }));
  Shoot("PlayCheckUI-link", {screens::kLinkNotOpened + BuildSettings::Current().OpenseaLink});
  root->Close<NormalTipUI>();
  check->Close();

  auto* settings = root->Open<SettingUI>();
  Shoot("SettingUI", {"SETTINGS", "MUSIC", "SOUND", "ON", "CONTACT US", "SIGN OUT", "BACK"});
  settings->Close();
  auto* account = root->Open<PlarixMainUI>();
  Shoot("PlarixMainUI", {"ACCOUNT", "player-1", "WALLET", "HOLDINGS", "ANNOUNCE A GAME"});
  // Holdings ends in what the wallet holds (nothing by now).
  ASSERT_TRUE(Tap(account->NFTBtn));
  ASSERT_TRUE(StepUntil([&] { return root->FindUI<NormalTipUI>() != nullptr; }));
  Shoot("PlarixMainUI-holdings", {root->FindUI<NormalTipUI>()->TipsText->text, "OK"});
  // rfind with position 0 can match only at the start, so this is a prefix test; what follows the
  // prefix depends on the wallet.
  EXPECT_EQ(root->FindUI<NormalTipUI>()->TipsText->text.rfind(PlarixMainUI::kHoldingsTip, 0), 0u);
  root->Close<NormalTipUI>();
  Frames(1);
  // Looking for the token's first six characters also catches a display that masks only its end.
  EXPECT_EQ(account->TokenDisplay->displayText().find(loginToken_.substr(0, 6)), std::string::npos)
      << "the login token is drawn masked";
  account->Close();
  auto* guide = root->Open<GuideUI>();
  Shoot("GuideUI", {"NEXT", "X"});
  guide->Close();
  root->Open<StopRacingWarningUI>();
  Shoot("StopRacingWarningUI", {"RACING STOPPED", "BACK", "JOIN"});
}

// The account screens of the menu: the sign-in on day 3 of a season after two claimed days,
// the records of a sign-in and the starter grant, and the withdrawal's estimate.
TEST_F(ScreenShots, AccountScreensReadAtPhoneSize) {
  Enter();
  User::Instance()->SettingData().isFreeMurbo = false;
  User::Instance()->SettingData().isMoveGuide = false;
  constexpr int64_t kDay = 86'400'000;
  const int64_t now = devserver::Service::SystemNowMs();
  // The service and TaskUI are both held at the same moment, so the day can't change between them
  // if the test runs across midnight.
  serverNowMs_ = now;
  TaskUI::Clock() = [now] { return now; };
  // The newest user with a uuid, which is the player Enter() has just logged in. It is a subquery
  // to be pasted into the statements below.
  const std::string player = "(SELECT id FROM users WHERE uuid <> '' ORDER BY id DESC LIMIT 1)";
  // Integer division cuts `now` down to midnight UTC. On day 20000 the season starts at day 19998,
  // so today has index 2, the third day.
  ServerExec("UPDATE seasons SET beg_time = " + std::to_string((now / kDay - 2) * kDay) +
             " WHERE id = 2");
  // content_index counts from 0, so these are the first two days and today's cell is Cells[2].
  for (int day : {0, 1})
    ServerExec(
        "INSERT INTO task_records(user_id, task_id, season_id, content_index, create_time, "
        "finish_time, status) VALUES(" +
        player + ", 10001, 2, " + std::to_string(day) + ", 0, 0, 2)");
  UIRoot* root = Manager();
  auto* tasks = root->Open<TaskUI>();
  ASSERT_TRUE(StepUntil([&] { return !tasks->RewardTipsText->text.empty(); }));
  Shoot("TaskUI", {"DAILY SIGN-IN", "SUCCESSIVELY SIGN IN AND WIN 380 VRT", tasks->TimeText->text,
                   "TODAY", "CLAIMED", "VRT", "BACK"});
  ASSERT_TRUE(Tap(&tasks->Cells[2]->gameObject()));
  // Waits for both the end of the request and the claimed mark, since either alone could be seen
  // before the screen is ready.
  ASSERT_TRUE(StepUntil([&] {
    return !tasks->claiming() && tasks->Cells[2]->gameObject().Find("CompleteTag")->activeSelf();
  }));
  // The claim says what it brought; its amount stays readable under the claimed mark.
  Shoot("TaskUI-claimed", {"+10 VRT", "CLAIMED", "10"});
  root->Close<NormalTipUI>();
  tasks->Close();
  // The clock is static and would stay frozen for later tests; the service's clock is a member of
  // the fixture and needs no reset.
  TaskUI::Clock() = [] { return PlarixApi::PlarixUtility::MillisecondNow(); };

  auto* records = root->Open<AssetsRecordUI>();
  // One record is the 10 VRT just claimed, the other the starter grant of 100 VRT.
  ASSERT_TRUE(StepUntil([&] { return records->ScrollView->Cells().size() == 2; }));
  const std::string date = PlarixApi::PlarixUtility::CovertMillisecondToDateStr(now, "d");
  Shoot("AssetsRecordUI", {"ASSET RECORDS", "10 VRT", "100 VRT", date, "BACK"});
  records->Close();

  auto* withdraw = root->Open<GetVRTUI>();
  ASSERT_TRUE(StepUntil([&] { return screens::IsShown(withdraw->TitleOK); }));
  // The 110 is the grant plus today's claim, 100 + 10, so this picture depends on the sign-in
  // above.
  Shoot("GetVRTUI", {"WITHDRAW VRT", screens::EstimateText({"110", "1", "VRT", wallet_->address}),
                     "CONFIRM", "JOIN THE COMMUNITY", "BACK"});
  withdraw->Close();
  Frames(1);
  // Comes last because the records shown earlier are gone after it.
  ServerExec("DELETE FROM asset_ledger");
  records = root->Open<AssetsRecordUI>();
  ASSERT_TRUE(StepUntil([&] { return screens::IsShown(records->NoData); }));
  Shoot("AssetsRecordUI-none", {"NO RECORDS YET", "BACK"});
}

// The season ranking after one accepted run of the player, its rewards table and the two season
// notices.
TEST_F(ScreenShots, TheRankingScreensReadAtPhoneSize) {
  Enter();
  // Must come before the ranking opens. With no pick-ups and no bonus the score equals the
  // distance, hence the highest record of 150 below.
  ASSERT_TRUE(BookRun(150));
  UIRoot* root = UIRoot::Instance();
  root->Close<PlarixLoginUI>();
  Frames(1);
  auto* rank = root->Open<RankUI>();
  ASSERT_TRUE(rank);
  // Waits for the rows and the player's own rank together, as one may be filled while the other is
  // still empty.
  ASSERT_TRUE(StepUntil([&] {
    return rank->ScrollView->Cells().size() == 4 && rank->MyRankText->text == "MY RANKING: 3";
  }));
  // The time text is read back from the screen because it changes with the clock. The check still
  // has force: DrawnTexts() skips empty texts, so an unfilled one fails.
  Shoot("RankUI",
        {"RANKING", rank->TimeText->text, "MY RANKING: 3", "HIGHEST RECORD:150", "1", "2000", "150",
         RankUI::ShortWallet(wallet_->address), "SEASON REWARDS", "BACK", "<", ">"});

  rank->ViewRewardBtn->Click();
  auto* rewards = root->FindUI<RewardOverviewUI>();
  ASSERT_TRUE(rewards);
  ASSERT_TRUE(StepUntil([&] { return rewards->ScrollView->Cells().size() == 10; }));
  // The table scrolls: its first rows are drawn whole, the last ones are under the mask.
  Shoot("RewardOverviewUI", {"SEASON REWARDS", "PLACE", "REWARD", "1", "1000 VRT", "8", "20 VRT",
                             "JOIN THE COMMUNITY", "BACK"});
  rewards->Close();
  rank->Close();
  Frames(1);

  auto* tips = root->Open<SeasonTipsUI>();
  Shoot("SeasonTipsUI", {"SEASON NOTICE", "BACK", "JOIN"});
  tips->Close();
  root->Open<MyRewardUI>();
  Shoot("MyRewardUI", {"MY REWARDS", "No rewards to show yet.", "BACK", "JOIN"});
}

TEST_F(ScreenShots, TheShopReadsAtPhoneSize) {
  Enter();
  auto* shop = UIRoot::Instance()->Open<ShopUI>();
  ASSERT_TRUE(shop);
  // The lists being full isn't enough: the loading sign must be gone too, or it would be in the
  // picture.
  ASSERT_TRUE(StepUntil([&] {
    return shop->ShopList->Cells().size() == 3 && shop->KLNExList->Cells().size() == 1 &&
           !shop->loading->gameObject().activeSelf();
  }));
  Shoot("ShopUI", {"SHOP", "BUY WITH VRT", "Rocket x1", "Helmet x1", "Magnet x1", "30VRT", "10VRT",
                   "20VRT", "x1", "EXCHANGE A QPL NFT", "GIVE 1 QPL", "x5", "EXCHANGE A QPLC NFT",
                   "GIVE 1 QPLC", "BACK"});
  // The notice is opened directly, without buying anything; only its look is tested here.
  shop->Tips->Show();
  shop->Tips->SetTips(std::string(ShopUI::kPaid));
  Shoot("ShopUI-paid", {"NOTICE", std::string(ShopUI::kPaid), "OK", "JOIN"});
}

}  // namespace
}  // namespace screentest
