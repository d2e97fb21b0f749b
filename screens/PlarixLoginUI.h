#pragma once
// The first screen: logs the player in through the wallet (one of five kinds, or silently from
// the stored wallet login on its first frame), then with the backend, fetches the contract
// addresses of the game's tokens and collections and loads the game scene "EndLess".
//
// idle -> wallet login (_look set; every login button ignored) -> backend login (overlay shown)
// -> contract addresses -> game scene. Every failure returns to idle with the e-mail field and
// button shown:
//   wallet login failed        "The server is busy. Please try again later."
//   backend refused (state 1)  no message; the stored wallet login is removed
//   backend silent (state 2)   no message; the stored wallet login is kept for the next start
//   contract list failed       "The server is busy. Please try again later."
// Enter in the e-mail field confirms like LoginBtn. An address the wallet would refuse (empty,
// malformed) is said before anything is sent; the social kinds the wallet cannot log in with on
// this device are not offered.
#include <memory>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/LoadingUI.h"
#include "ui/UIBase.h"
#include "wallet/WalletRecords.h"

class PlarixLoginUI : public UIBase {
 public:
  static constexpr const char* kInvalidEmail = "Please enter a valid e-mail address.";
  engine::Ref<engine::ui::InputField> LoginInput;
  engine::Ref<engine::ui::Button> LoginBtn;
  engine::Ref<engine::ui::Button> TwitterBtn;
  engine::Ref<engine::ui::Button> FBBtn;
  engine::Ref<engine::ui::Button> GGBtn;
  engine::Ref<engine::ui::Button> DISCORDBtn;
  engine::Ref<LoadingUI> loadingUI;

  void Awake() override;
  void Start() override;
  void Read(engine::FieldReader& fields) override;

  void OnWalletLoginCallback(std::shared_ptr<WalletResult> data);

  bool locked() const { return _look; }

 private:
  void Login(WalletLoginType kind, std::optional<std::string> account);
  void BackToIdle();
  void OnBackendLogin(int state);
  bool _look = false;
};
