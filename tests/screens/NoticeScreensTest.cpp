// The free NFT offer, the settings screen with sign-out, the guide's pager and the stopped-racing
// notice, against the reference backend and driven by the finger.
#include <fstream>
#include <iterator>

#include "core/Sound.h"
#include "core/User.h"
#include "devserver/AccountEndpoints.h"
#include "engine/Browser.h"
#include "engine/Preferences.h"
#include "screens/FreeMurboUI.h"
#include "screens/GuideUI.h"
#include "screens/PageView.h"
#include "screens/PlarixLoginUI.h"
#include "screens/PlarixMainUI.h"
#include "screens/ScreenRules.h"
#include "screens/SettingUI.h"
#include "screens/StopRacingWarningUI.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/support/LoopbackServer.h"
#include "ui/NormalTipUI.h"

namespace screentest {
namespace {

// Each test opens a screen through the manager kept in root_, presses its buttons with Tap or a
// direct Click, and steps frames until the exchange behind them has ended. It then checks what
// that left behind: widget states, links in the recording browser, stored values or rows in the
// server's database. SetUp logs in before it takes the manager, so the tests start signed in.
// root_ is taken once and does not follow a scene change, which is why the sign-out test asks
// UIRoot::Instance() afterwards. TearDown drops the account settings that a test may have put on
// the backend.
class Notices : public ScreensWorld {
 protected:
  void SetUp() override {
    ScreensWorld::SetUp();
    LogIn();
    root_ = Manager();
  }
  void TearDown() override {
    // Must come before the base teardown, while service_ can still be dereferenced. The minter a
    // test installs captures that test's locals by reference, so it must not stay registered once
    // the test is over.
    devserver::ForgetAccountSettings(*service_);
    ScreensWorld::TearDown();
  }
  // Being found is not enough: a hidden screen, or one closed but not yet destroyed, can still be
  // returned by FindUI, so both states are ruled out here.
  template <class T>
  bool Opened() {
    T* ui = root_->FindUI<T>();
    return ui && ui->gameObject().activeInHierarchy() && !ui->gameObject().pendingDestroy();
  }
  engine::RecordingBrowser& browser() {
    // A cast to a reference throws when the browser is of another type, so a wrong setup fails at
    // once instead of handing out a null.
    return dynamic_cast<engine::RecordingBrowser&>(*services_->browser);
  }
  UIRoot* root_ = nullptr;
};

TEST_F(Notices, FreeNftClaimSendsOneRequestAndCloseLeadsToTheGuideOnce) {
  int mints = 0;
  devserver::AccountSettings s;
  // Read from the server's own table, so the minted NFT carries an address the backend lists.
  const std::string kln = ServerText("SELECT address FROM contract_addresses WHERE symbol = 'KLN'");
  // Replaces the real mint and counts its calls; a claim that got through twice would show as
  // mints == 2.
  s.minter = [&](const std::string&, const std::string&, const std::string&, std::string&) {
    ++mints;
    return std::optional<devserver::MintedNft>(devserver::MintedNft{kln, "900"});
  };
  devserver::SetAccountSettings(*service_, s);

  FreeMurboUI* offer = root_->Open<FreeMurboUI>();
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->main->activeSelf());
  // Two presses in one frame: the second lands while the claim runs.
  offer->ClaimBtn->Click();
  EXPECT_TRUE(offer->locked());
  offer->ClaimBtn->Click();
  // Join shares the claim's lock, so this press must not reach the browser either.
  offer->JoiinBtn->Click();
  EXPECT_TRUE(browser().opened.empty()) << "Join waits for the claim";
  ASSERT_TRUE(StepUntil([&] { return !offer->locked(); }));
  EXPECT_EQ(mints, 1);
  EXPECT_TRUE(offer->tipSuccess->activeSelf());
  EXPECT_FALSE(offer->main->activeSelf());
  EXPECT_EQ(ServerText("SELECT status FROM airdrops"), "2");

  ASSERT_TRUE(Tap(offer->CloseBtn));
  Frames(1);
  EXPECT_TRUE(Opened<GuideUI>());
  // Closing after the claim opened the guide and left this flag off; that is what makes the second
  // Close below end without a guide.
  EXPECT_FALSE(User::Instance()->SettingData().isMoveGuide);
  root_->Close<GuideUI>();
  Frames(1);

  // Claimed once: the offer again fails, and closing it no longer opens the guide.
  offer = root_->Open<FreeMurboUI>();
  ASSERT_TRUE(Tap(offer->ClaimBtn));
  ASSERT_TRUE(StepUntil([&] { return !offer->locked(); }));
  EXPECT_TRUE(offer->tipFail->activeSelf());
  // Still 1: the second claim is refused before the minter is called.
  EXPECT_EQ(mints, 1);
  ASSERT_TRUE(Tap(offer->CloseBtn));
  Frames(1);
  EXPECT_FALSE(Opened<GuideUI>());
}

// The offer's picture is the backend's setting: with none the layout's card shows and nothing
// is asked for or logged; a picture served is shown; a failed download leaves the card.
TEST_F(Notices, FreeNftPictureIsTheSettingsOrTheCardWithoutAnError) {
  std::ifstream png(std::string(ENDLESS_RESOURCES_DIR) + "/Nft/03.png", std::ios::binary);
  const std::string picture((std::istreambuf_iterator<char>(png)),
                            std::istreambuf_iterator<char>());
  // A wrong resource path would give an empty string here, and the served case would then fail for
  // a misleading reason.
  ASSERT_FALSE(picture.empty());
  // Only one path has a picture and any other gets a 404. The handler reads picture by reference,
  // so picture is declared first and outlives the server.
  testsupport::LoopbackServer pictures([&](const testsupport::RecordedRequest& r) {
    testsupport::Reply reply;
    if (r.path == "/nft/dash.png") {
      reply.body = picture;
      reply.contentType = "image/png";
    } else {
      reply.status = 404;
    }
    return reply;
  });
  ASSERT_TRUE(pictures.ok());
  const struct {
    const char* label;
    std::string url;
    bool downloaded;  // the image holds the picture served, not the layout's card
    bool errorLogged;
    size_t requests;
  } cases[] = {
      {"no picture set", "", false, false, 0},
      {"a picture served", pictures.BaseUrl() + "/nft/dash.png", true, false, 1},
      {"a picture missing", pictures.BaseUrl() + "/nft/none.png", false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The server is shared by the cases, so its count has to start from zero for each one.
    pictures.ClearRequests();
    FreeMurboUI* offer = root_->Open<FreeMurboUI>();
    ASSERT_TRUE(offer);
    // Taken before ShowIcon, to prove later that the layout's path is unchanged even when a
    // download succeeded.
    const std::string card = offer->image->spritePath;
    ASSERT_FALSE(card.empty()) << "the layout names a card";
    // Started after Open, so only lines logged from ShowIcon onwards are judged.
    engine::LogCapture log;
    offer->ShowIcon(c.url);
    // The image becomes active in all three outcomes, also after the 404, so it serves as the sign
    // that ShowIcon is done.
    ASSERT_TRUE(StepUntil([&] { return offer->image->gameObject().activeSelf(); }));
    Frames(1);
    EXPECT_FALSE(offer->loading->gameObject().activeSelf());
    // A downloaded picture is held in sprite, while the card is known by spritePath alone and
    // leaves sprite null.
    EXPECT_EQ(offer->image->sprite != nullptr, c.downloaded);
    EXPECT_EQ(offer->image->spritePath, card);
    EXPECT_EQ(pictures.requestCount(), c.requests);
    bool error = false;
    // Anything above or beside Info counts, so a warning would fail the quiet cases too.
    for (const auto& line : log.lines()) error |= line.level != engine::LogLevel::Info;
    EXPECT_EQ(error, c.errorLogged) << log.Text();
    offer->Close();
    Frames(1);
  }
}

TEST_F(Notices, SettingsShowTheStoredSwitchesAndApplyThemAtOnce) {
  // The two switches start opposite, so the taps below cover both directions: music goes from 0 to
  // 1 and sound from 1 to 0.
  User::Instance()->SettingData().MusicVolume = 0;
  User::Instance()->SettingData().SoundVolume = 1;
  // The player is silenced as well, so the volume of 1 seen after the tap can only come from the
  // toggle.
  Sound::Instance()->SetMusicVolume(0);
  SettingUI* ui = root_->Open<SettingUI>();
  ASSERT_TRUE(ui);
  Frames(1);
  EXPECT_FALSE(ui->MusicToggle->isOn());
  EXPECT_TRUE(ui->MusicCloseTag->activeSelf());
  EXPECT_FALSE(ui->MusicOpenTag->activeSelf());
  EXPECT_TRUE(ui->SoundToggle->isOn());

  ASSERT_TRUE(Tap(ui->MusicToggle));
  EXPECT_EQ(Sound::Instance()->bgmSource()->volume, 1.0f);
  EXPECT_TRUE(ui->MusicOpenTag->activeSelf());
  ASSERT_TRUE(Tap(ui->SoundToggle));
  EXPECT_EQ(Sound::Instance()->soundSource()->volume, 0.0f);
  // Stored at once, as the next start reads them.
  auto stored = UserSetting::FromJson(*services_->preferences->GetString(User::_key()));
  // Parsing the preferences text instead of asking SettingData shows that the change reached
  // storage and not just memory.
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->MusicVolume, 1.0f);
  EXPECT_EQ(stored->SoundVolume, 0.0f);

  ASSERT_TRUE(Tap(ui->ContactBtn));
  EXPECT_EQ(browser().opened, std::vector<std::string>{BuildSettings::Current().CommunityLink});
}

TEST_F(Notices, SignOutLocksTheScreenUntilTheLogoutEnds) {
  // The first round fails on purpose: the lock must be released again with the login, the stored
  // token and the scene untouched. The second round then succeeds on the same screen.
  wallet_->logout = WalletCallResult::Fail("the SDK is busy");
  SettingUI* ui = root_->Open<SettingUI>();
  ASSERT_TRUE(ui);
  ASSERT_TRUE(Tap(ui->SignOutBtn));
  EXPECT_TRUE(ui->locked());
  ui->BackBtn->Click();
  ui->ContactBtn->Click();
  ASSERT_TRUE(StepUntil([&] { return !ui->locked(); }));
  EXPECT_TRUE(Opened<SettingUI>()) << "Back during the sign-out did nothing";
  EXPECT_TRUE(browser().opened.empty()) << "Contact during the sign-out did nothing";
  EXPECT_TRUE(WalletSDK::Instance()->WalletRe()) << "a failed sign-out keeps the login";
  EXPECT_TRUE(store_->values.count(std::string(PlarixApi::PlarixNet::tokenKey)));
  EXPECT_EQ(world_->sceneName(), "");

  wallet_->logout = WalletCallResult::Ok("");
  ASSERT_TRUE(Tap(ui->SignOutBtn));
  // A successful sign-out is recognised by the scene change, not by the lock, because the settings
  // screen may not survive it; ui is not used after this point.
  ASSERT_TRUE(StepUntil([&] { return world_->sceneName() == "AppInit"; }));
  Frames(2);
  EXPECT_FALSE(store_->values.count(std::string(PlarixApi::PlarixNet::tokenKey)));
  EXPECT_FALSE(store_->values.count(WalletSDK::saveKey));
  auto* login = UIRoot::Instance()->FindUI<PlarixLoginUI>();
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->LoginInput->gameObject().activeInHierarchy());
  // root_ is only compared here, never dereferenced, since its manager may already be gone.
  EXPECT_FALSE(root_ && UIRoot::Instance() == root_) << "the start scene's manager replaced ours";
}

TEST_F(Notices, GuidePagesFitTheScreenAndNextClosesOnTheLastPage) {
  const struct {
    int width, height;
    // The height in layout units at a fixed width of 1080: 2400 * 1080 / 1080 = 2400 for the first
    // screen and 2560 * 1080 / 1440 = 1920 for the second.
    float pageHeight;
  } screens[] = {{1080, 2400, 2400}, {1440, 2560, 1920}};
  for (const auto& sc : screens) {
    services_->screenWidth = sc.width;
    services_->screenHeight = sc.height;
    GuideUI* guide = root_->Open<GuideUI>();
    ASSERT_TRUE(guide);
    ASSERT_EQ(guide->pages.size(), 3u);
    for (const auto& page : guide->pages) {
      EXPECT_EQ(page->sizeDelta.x, 1080.0f);
      EXPECT_EQ(page->sizeDelta.y, sc.pageHeight);
    }
    guide->Hide();
  }
  services_->screenWidth = 1080;
  services_->screenHeight = 1920;
  GuideUI* guide = root_->Open<GuideUI>();
  PageView* pager = guide->pageView.Get();
  ASSERT_TRUE(pager);
  auto* scroll = pager->GetComponent<engine::ui::ScrollRect>();
  Frames(1);

  pager->OnLeftButton();  // Previous on page 0: nothing
  EXPECT_EQ(pager->curIndex, 0);
  EXPECT_TRUE(pager->isDrag) << "no page turn was asked for";

  // Next moves through pages 1 and 2, the snap landing on each page's position within 0.5 s.
  for (int page : {1, 2}) {
    ASSERT_TRUE(Tap(guide->nextBtn));
    EXPECT_EQ(pager->curIndex, page);
    // Gives the snap time to finish; a check right after the tap would find the view still between
    // two pages.
    Frames(31);
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), pager->posList[std::size_t(page)], 1e-4);
    auto* dot =
        pager->gameObject().children()[std::size_t(page) + 1]->GetComponent<engine::ui::Toggle>();
    EXPECT_TRUE(dot->isOn()) << "the indicator follows the page";
  }
  ASSERT_TRUE(Tap(guide->nextBtn));  // on the last page: closes the guide
  Frames(1);
  EXPECT_FALSE(Opened<GuideUI>());
}

// The pictures' captions speak of swipes: on a desktop every page names its keys and the mouse
// over them instead; on a phone the pictures' own captions show.
TEST_F(Notices, GuidePagesNameTheDesktopsKeysOnTheDesktop) {
  struct Case {
    engine::Platform platform;
    bool keys;
  };
  for (const Case& c :
       {Case{engine::Platform::Desktop, true}, Case{engine::Platform::Editor, true},
        Case{engine::Platform::Android, false}, Case{engine::Platform::IPhonePlayer, false}}) {
    // Set before Open, and the guide is closed at the end of each round, so every platform is
    // tried on a newly opened guide.
    services_->platform = c.platform;
    GuideUI* guide = root_->Open<GuideUI>();
    ASSERT_TRUE(guide);
    std::string captions;
    for (const auto& page : guide->pages) {
      // The caption object exists on phones too and is merely inactive there, so it has to be
      // found in either state.
      engine::GameObject* caption = page->gameObject().Find("Picture/KeysCaption");
      ASSERT_NE(caption, nullptr);
      EXPECT_EQ(caption->activeSelf(), c.keys) << page->gameObject().name();
      captions += caption->Find("Text")->GetComponent<engine::ui::Text>()->text + "\n";
    }
    // The texts are joined in page order and are the same on all platforms; only their visibility
    // differs, so this check needs no condition.
    EXPECT_EQ(captions,
              "Press Up or W to jump over barriers\nPress Down or S to slide under bars\n"
              "Left / Right or A / D, or drag the mouse\n");
    guide->Close();
    Frames(1);
  }
}

TEST_F(Notices, GuideDragTurnsThePageByItsDirection) {
  GuideUI* guide = root_->Open<GuideUI>();
  PageView* pager = guide->pageView.Get();
  ASSERT_TRUE(pager);
  // Moves in five equal steps, as a finger does, instead of one jump: for dx = -300 x goes 480,
  // 420, 360, 300, 240. The 40 frames after the release let the page settle before the next drag
  // starts.
  auto drag = [&](float dx) {
    const engine::Vec2 from{540, 960};
    finger().Press(from);
    Frames(1);
    for (int i = 1; i <= 5; ++i) {
      finger().MoveTo({from.x + dx * float(i) / 5, from.y});
      Frames(1);
    }
    finger().Release();
    Frames(40);
  };
  drag(-300);  // the finger moves left: the view moves right, to the next page
  EXPECT_EQ(pager->curIndex, 1);
  drag(300);
  EXPECT_EQ(pager->curIndex, 0);
}

TEST_F(Notices, StoppedRacingNoticeJoinsAndCloses) {
  auto* notice = root_->Open<StopRacingWarningUI>();
  ASSERT_TRUE(notice);
  ASSERT_TRUE(Tap(notice->JoinBtn));
  EXPECT_EQ(browser().opened, std::vector<std::string>{BuildSettings::Current().CommunityLink});
  // Join opens the link but does not close the notice; only Back does.
  EXPECT_TRUE(Opened<StopRacingWarningUI>());
  ASSERT_TRUE(Tap(notice->BackBtn));
  Frames(1);
  EXPECT_FALSE(Opened<StopRacingWarningUI>());
}

// Each action of the account screen ends in a message the player can read.
TEST_F(Notices, AccountScreenSaysWhatItsActionsFound) {
  auto* account = root_->Open<PlarixMainUI>();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->UUIDDisplay->text(), "player-1") << "a short id stays whole";
  // Gives an empty string while no message is visible, so the same call serves as the wait
  // condition and as the text to compare.
  auto said = [&] {
    auto* tip = root_->FindUI<NormalTipUI>();
    return tip && tip->gameObject().activeInHierarchy() ? tip->TipsText->text : std::string();
  };
  // The message must be gone before the next case, or that case's wait would end at once on the
  // old text. A failed ASSERT in here leaves only the lambda, not the test.
  auto dismiss = [&] {
    ASSERT_TRUE(Tap(root_->FindUI<NormalTipUI>()->BackBtn));
    Frames(2);
  };
  // The holdings must use an address the screen can meet as KLN. The contract list is static and
  // may be empty at this point, and then a well-formed made-up address takes its place.
  const std::string kln = PlarixApi::Plarix::KLNAddress.empty()
                              ? "0x" + std::string(40, 'c')
                              : PlarixApi::Plarix::KLNAddress.front();
  // The token amount is in its smallest unit: 190000000000000000000 with 18 decimals is 190 *
  // 10^18, shown as 190. The button is a pointer to member, so the table can name it without an
  // instance.
  const struct {
    const char* why;
    std::string holdings;  // empty: the wallet does not answer
    engine::Ref<engine::ui::Button> PlarixMainUI::*button;
    std::string message;
  } cases[] = {
      {"the holdings",
       R"({"id":"1","result":{"native":"0","nfts":[{"address":")" + kln +
           R"(","tokenId":"3","symbol":"KLN"}],"tokens":[{"decimals":18,)"
           R"("amount":"190000000000000000000","symbol":"VRT"}]},"chainId":97})",
       &PlarixMainUI::NFTBtn, "Your holdings: VRT 190, KLN #3"},
      {"no holdings answer", "", &PlarixMainUI::NFTBtn, screens::kBusyTip},
      {"an announcement without a wallet answer", "", &PlarixMainUI::StartGameBtn,
       screens::kBusyTip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    wallet_->holdings = c.holdings;
    ASSERT_TRUE(Tap(account->*c.button));
    ASSERT_TRUE(StepUntil([&] { return !said().empty(); }));
    EXPECT_EQ(said(), c.message);
    dismiss();
  }
}

}  // namespace
}  // namespace screentest
