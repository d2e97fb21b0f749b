// The login screen in the real start scene: the stored login, the e-mail login, the lock and
// each way a login can fail, ending in the game scene with its main menu.
#include "screens/GameMainUI.h"
#include "screens/PlarixLoginUI.h"
#include "tests/screens/ScreensFixture.h"
#include "ui/NormalTipUI.h"

namespace screentest {
namespace {

using PlarixApi::Plarix;

class LoginScreen : public ScreensWorld {
 protected:
  PlarixLoginUI* Boot() {
    EXPECT_TRUE(world_->LoadScene("AppInit"));
    Frames(2);  // the load, then the screen's first frame
    UIRoot* root = UIRoot::Instance();
    return root ? root->FindUI<PlarixLoginUI>() : nullptr;
  }
  static bool EmailShown(PlarixLoginUI* ui) {
    return ui->LoginInput->gameObject().activeInHierarchy() &&
           ui->LoginBtn->gameObject().activeInHierarchy();
  }
  NormalTipUI* Tip() { return UIRoot::Instance()->FindUI<NormalTipUI>(); }
};

TEST_F(LoginScreen, StoredLoginLogsInOnTheFirstFrameAndOpensTheGame) {
  engine::LogCapture log;
  store_->values[WalletSDK::saveKey] = LoginJson("stored-player");
  PlarixLoginUI* ui = Boot();
  ASSERT_TRUE(ui);
  EXPECT_TRUE(ui->locked());
  EXPECT_FALSE(EmailShown(ui)) << "a stored login does not ask for the e-mail";
  ASSERT_TRUE(StepUntil([&] { return world_->sceneName() == "EndLess"; }));
  EXPECT_EQ(wallet_->logins, 0) << "the stored login needs no SDK login";
  EXPECT_FALSE(Plarix::KLNAddress.empty());
  EXPECT_TRUE(Plarix::VRTAddress.has_value());
  // The ready run opens the main menu.
  ASSERT_TRUE(StepUntil([&] {
    auto* menu = UIRoot::Instance()->FindUI<GameMainUI>();
    return menu && menu->gameObject().activeInHierarchy();
  }));
  const auto bearer = store_->values[std::string(PlarixApi::PlarixNet::tokenKey)];
  ASSERT_FALSE(bearer.empty());
  EXPECT_FALSE(log.Contains(loginToken_));
  EXPECT_FALSE(log.Contains(bearer));
}

TEST_F(LoginScreen, FailuresReturnToTheEmailFieldAndKeepOrDropTheStoredLogin) {
  const struct {
    const char* why;
    bool backendRefuses;  // else the backend does not answer
    bool storedKept;
  } cases[] = {
      {"refused", true, false},
      {"no answer", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    store_->values.clear();
    if (c.backendRefuses) {
      // A login token made for another account id: the backend refuses the registration.
      std::string json = LoginJson("someone-else");
      const std::string other = R"("uuid":"someone-else")";
      json.replace(json.find(other), other.size(), R"("uuid":"me")");
      store_->values[WalletSDK::saveKey] = json;
    } else {
      store_->values[WalletSDK::saveKey] = LoginJson("player-1");
      BuildSettings::Current().TestServerAddress =
          "http://127.0.0.1:1/bogsprint/v1";  // nothing listens there
    }
    PlarixLoginUI* ui = Boot();
    ASSERT_TRUE(ui);
    ASSERT_TRUE(StepUntil([&] { return !ui->locked(); }));
    EXPECT_TRUE(EmailShown(ui));
    EXPECT_EQ(store_->values.count(WalletSDK::saveKey) == 1, c.storedKept);
    EXPECT_FALSE(Tip()) << "no message for a backend login failure";
    EXPECT_EQ(world_->sceneName(), "AppInit");
    BuildSettings::Current().TestServerAddress =
        "http://127.0.0.1:" + std::to_string(port_) + "/bogsprint/v1";
  }
}

TEST_F(LoginScreen, EmailLoginTakesTheTextUnchangedAndIgnoresPressesWhileItRuns) {
  wallet_->loginFrames = 30;
  PlarixLoginUI* ui = Boot();
  ASSERT_TRUE(ui);
  ASSERT_TRUE(EmailShown(ui));
  ASSERT_TRUE(Tap(ui->LoginInput));
  ui->LoginInput->TypeText(" Me@Example.org ");
  ASSERT_TRUE(Tap(ui->LoginBtn));
  // These presses land while the wallet login runs.
  EXPECT_TRUE(Tap(ui->LoginBtn));
  EXPECT_TRUE(Tap(ui->GGBtn));
  ASSERT_TRUE(StepUntil([&] { return world_->sceneName() == "EndLess"; }));
  ASSERT_EQ(wallet_->logins, 1);
  EXPECT_EQ(wallet_->accounts[0], std::optional<std::string>(" Me@Example.org "));
}

TEST_F(LoginScreen, FailedWalletLoginShowsTheBusyTip) {
  wallet_->login = WalletCallResult::Fail("user closed the window");
  PlarixLoginUI* ui = Boot();
  ASSERT_TRUE(ui);
  ASSERT_TRUE(Tap(ui->DISCORDBtn));
  ASSERT_TRUE(StepUntil([&] { return Tip() != nullptr; }));
  EXPECT_EQ(Tip()->TipsText->text, NormalTipUI::kServerBusy);
  EXPECT_FALSE(Tip()->JoinBtn->gameObject().activeSelf());
  EXPECT_FALSE(ui->locked());
  EXPECT_TRUE(EmailShown(ui));
  EXPECT_FALSE(store_->values.count(WalletSDK::saveKey));
}

// A wallet that can only log in by e-mail here: the social buttons are not offered; an address
// it would refuse is said at once and nothing is sent; the busy notice stays for a real failure.
TEST_F(LoginScreen, OnlyLoginsThatCanWorkAreOfferedAndABadAddressIsSaidAsSuch) {
  wallet_->socialLogins = false;
  wallet_->accepts = [](const std::string& a) { return a.find('@') != std::string::npos; };
  PlarixLoginUI* ui = Boot();
  ASSERT_TRUE(ui);
  for (auto* social : {&ui->TwitterBtn, &ui->FBBtn, &ui->GGBtn, &ui->DISCORDBtn})
    EXPECT_FALSE((*social)->gameObject().activeInHierarchy());
  ASSERT_TRUE(EmailShown(ui));
  for (const char* typed : {"", "runner.example.org"}) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(Tap(ui->LoginInput));
    ui->LoginInput->SetText(typed);
    ASSERT_TRUE(Tap(ui->LoginBtn));
    Frames(2);
    ASSERT_TRUE(Tip());
    EXPECT_EQ(Tip()->TipsText->text, PlarixLoginUI::kInvalidEmail);
    EXPECT_EQ(wallet_->logins, 0) << "nothing sent";
    EXPECT_FALSE(ui->locked());
    ASSERT_TRUE(Tap(Tip()->BackBtn));
    Frames(2);
  }
  wallet_->login = WalletCallResult::Fail("the SDK is down");
  ASSERT_TRUE(Tap(ui->LoginInput));
  ui->LoginInput->SetText("runner@example.org");
  ASSERT_TRUE(Tap(ui->LoginBtn));
  ASSERT_TRUE(StepUntil([&] { return Tip() != nullptr; }));
  EXPECT_EQ(Tip()->TipsText->text, NormalTipUI::kServerBusy);
  EXPECT_EQ(wallet_->logins, 1);
}

TEST_F(LoginScreen, EnterInTheEmailFieldLogsInAndAPressElsewhereDoesNot) {
  wallet_->loginFrames = 30;
  PlarixLoginUI* ui = Boot();
  ASSERT_TRUE(ui);
  ASSERT_TRUE(Tap(ui->LoginInput));
  ui->LoginInput->TypeText("me@example.org");
  // A press on the empty background ends the edit without logging in.
  finger().Press({20, 20});
  Frames(1);
  finger().Release();
  Frames(1);
  EXPECT_FALSE(ui->LoginInput->isFocused());
  EXPECT_EQ(wallet_->logins, 0);
  // Enter, as the window passes it to the focused field.
  ASSERT_TRUE(Tap(ui->LoginInput));
  ui->LoginInput->Submit();
  EXPECT_EQ(wallet_->logins, 1);
  EXPECT_EQ(wallet_->accounts[0], std::optional<std::string>("me@example.org"));
}

}  // namespace
}  // namespace screentest
