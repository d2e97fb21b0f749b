/*
 * Carries the player from a wallet login to the game scene through a chain of callbacks. A login
 * button, or Start when a stored login exists, calls Login; its answer goes to
 * OnWalletLoginCallback and then to OnBackendLogin, which asks for the contract addresses and
 * loads the scene. _look is held along the whole chain, and BackToIdle releases it at each end,
 * the successful one included.
 */
#include "screens/PlarixLoginUI.h"

#include "backend/Plarix.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/SecureStorage.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"
#include "wallet/WalletSDK.h"

using screens::OnClick;
using screens::SetShown;

void PlarixLoginUI::Read(engine::FieldReader& fields) {
  fields.Get("LoginInput", LoginInput);
  fields.Get("LoginBtn", LoginBtn);
  fields.Get("TwitterBtn", TwitterBtn);
  fields.Get("FBBtn", FBBtn);
  fields.Get("GGBtn", GGBtn);
  fields.Get("DISCORDBtn", DISCORDBtn);
  fields.Get("loadingUI", loadingUI);
}

void PlarixLoginUI::Awake() {
  // Shared by LoginBtn and the end of an edit, so both run the same address check before Login.
  auto email = [this] {
    const auto* input = LoginInput.Get();
    const std::string text = input ? input->text() : std::string();
    // An address the wallet would refuse is said as such, not as a busy server.
    const WalletCore* sdk = WalletSDK::Sdk();
    // While a login is running the check is skipped, so no address tip opens over it, and Login
    // ignores the call. Without an SDK the text goes to Login unchecked.
    if (!_look && sdk && !sdk->AcceptsAccount(WalletLoginType::Email, text)) {
      if (auto* tip = UIRoot::Instance()->Open<NormalTipUI>())
        tip->SetTips(kInvalidEmail, false, nullptr);
      return;
    }
    Login(WalletLoginType::Email, text);
  };
  OnClick(LoginBtn, email);
  if (auto* input = LoginInput.Get())
    input->onEndEdit.AddListener([this, email](const std::string&) {
      // Enter ends the edit with the finger up; a press elsewhere ends it with the finger down
      // (and a press on LoginBtn logs in by itself).
      const engine::Input* finger = gameObject().world().services().input.get();
      // Without this test, pressing a social button while the field has focus would first send the
      // e-mail login and lock out the one pressed.
      if (finger && !finger->pointerHeld() && !finger->pointerDown()) email();
    });
  OnClick(TwitterBtn, [this] { Login(WalletLoginType::Twitter, std::nullopt); });
  OnClick(FBBtn, [this] { Login(WalletLoginType::Facebook, std::nullopt); });
  OnClick(GGBtn, [this] { Login(WalletLoginType::Google, std::nullopt); });
  OnClick(DISCORDBtn, [this] { Login(WalletLoginType::Discord, std::nullopt); });
  // Hidden until Start has looked for a stored login. When there is one they stay hidden, and
  // BackToIdle brings them back if that login fails.
  SetShown(LoginBtn, false);
  SetShown(LoginInput, false);
  // A login kind that cannot work on this device is not offered.
  if (const WalletCore* sdk = WalletSDK::Sdk()) {
    // Gathers whether at least one kind is left: with only Google available the "Or" line stays,
    // with none it is hidden.
    bool any = false;
    for (auto [button, kind] : {std::pair{&TwitterBtn, WalletLoginType::Twitter},
                                {&FBBtn, WalletLoginType::Facebook},
                                {&GGBtn, WalletLoginType::Google},
                                {&DISCORDBtn, WalletLoginType::Discord}}) {
      const bool available = sdk->LoginAvailable(kind);
      SetShown(*button, available);
      any = any || available;
    }
    // The line that leads to them goes with them.
    if (engine::GameObject* box = gameObject().Find("Box"))
      if (engine::GameObject* lead = box->Find("Or")) lead->SetActive(any);
  }
}

void PlarixLoginUI::Start() {
  engine::SecureStorage* store = gameObject().world().services().secureStorage.get();
  if (store && store->Get(WalletSDK::saveKey)) {
    // The wallet layer logs in from the stored result without asking the SDK.
    Login(WalletLoginType::Email, std::nullopt);
    return;
  }
  SetShown(LoginBtn, true);
  SetShown(LoginInput, true);
}

void PlarixLoginUI::Login(WalletLoginType kind, std::optional<std::string> account) {
  // The first login wins; later presses are dropped until BackToIdle clears the flag.
  if (_look) return;
  _look = true;
  auto self = ref<PlarixLoginUI>();
  WalletSDK::Instance()->Login(kind, std::move(account), [self](std::shared_ptr<WalletResult> r) {
    // The wallet's routine outlives this screen; a closed screen takes no answer.
    if (PlarixLoginUI* ui = self.Get()) ui->OnWalletLoginCallback(std::move(r));
  });
}

void PlarixLoginUI::BackToIdle() {
  if (auto* l = loadingUI.Get()) l->Hide();
  _look = false;
  SetShown(LoginBtn, true);
  SetShown(LoginInput, true);
}

void PlarixLoginUI::OnWalletLoginCallback(std::shared_ptr<WalletResult> data) {
  // Shown before the answer is looked at; the failure branch takes it down again through
  // BackToIdle.
  if (auto* l = loadingUI.Get()) l->Show();
  if (!data) {
    BackToIdle();
    if (auto* tip = UIRoot::Instance()->Open<NormalTipUI>())
      tip->SetTips(screens::kBusyTip, false, nullptr);
    return;
  }
  auto self = ref<PlarixLoginUI>();
  PlarixApi::Plarix::Instance()->RegisterOrLogin(*data, [self](int state) {
    if (PlarixLoginUI* ui = self.Get()) ui->OnBackendLogin(state);
  });
}

void PlarixLoginUI::OnBackendLogin(int state) {
  using PlarixApi::Plarix;
  if (state != Plarix::kLoggedIn) {
    if (state == Plarix::kRefused) {
      engine::Log::Info("login: the backend refused the account; the stored wallet login goes");
      // If the refused login stayed stored, Start would find it at the next launch and silently
      // run into the same refusal. With no answer nothing is known against the account, so that
      // branch keeps it.
      WalletSDK::Instance()->ClearLoginCache();
    } else {
      engine::Log::Info("login: no answer from the backend; the stored wallet login stays");
    }
    BackToIdle();
    return;
  }
  Plarix::Instance()->Rquest<PlarixApi::ContractAddressListResult>(
      PlarixApi::ContractAddressListRquest{},
      [this](std::shared_ptr<PlarixApi::ContractAddressListResult> r) {
        // Done before the answer is judged, so a failure leaves the screen ready for another try.
        BackToIdle();
        if (!Plarix::isSuccess(r)) {
          if (auto* tip = UIRoot::Instance()->Open<NormalTipUI>())
            tip->SetTips(screens::kBusyTip, false, nullptr);
          return;
        }
        // Stored before the scene loads, so its screens find the token and collection addresses in
        // place.
        Plarix::AddContractAddresses(r->data);
        Close();
        gameObject().world().LoadScene("EndLess");
      },
      this);
}
