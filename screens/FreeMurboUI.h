#pragma once
// The free NFT (airdrop) offer the main menu opens when the backend says one is waiting: claim
// it, join the community, or close; closing leads on to the movement guide when that is still
// due. Offer (main) -> claiming (islocked) -> claimed or failed (tipSuccess or tipFail); only
// showing the screen again brings the offer back.
#include <string>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/LoadingUI.h"
#include "ui/UIBase.h"

class FreeMurboUI : public UIBase {
 public:
  engine::Ref<engine::GameObject> main;
  engine::Ref<engine::GameObject> tipSuccess;
  engine::Ref<engine::GameObject> tipFail;
  engine::Ref<engine::ui::Image> image;
  engine::Ref<engine::ui::Button> CloseBtn;
  engine::Ref<engine::ui::Button> ClaimBtn;
  engine::Ref<engine::ui::Button> JoiinBtn;
  engine::Ref<LoadingUI> loading;

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return CloseBtn.Get(); }

  void Refresh();
  void ShowIcon(const std::string& url);
  void AccessInfo(bool isSuccess);

  bool locked() const { return islocked; }

 private:
  void Claim();
  void OnClose();
  bool islocked = false;
};
