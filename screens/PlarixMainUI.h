#pragma once
// A plain account screen for a logged-in player: the account id, the wallet's own screens, the
// holdings query and a game start announced to the backend (no run is started from here). The
// wallet login token sits in a masked field and is never shown in the clear. Opened from the
// settings screen's account entry; Back closes it. The holdings and the announcement each end
// in a message: what the wallet holds, that the start was announced, or the busy notice.
#include <cstddef>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class PlarixMainUI : public UIBase {
 public:
  // What the two actions say once answered (a failure says the busy notice).
  static constexpr const char* kHoldingsTip = "Your holdings: ";
  static constexpr const char* kAnnouncedTip = "The game start was announced.";
  // The account id field shows at most this many characters, the middle ones as an ellipsis.
  static constexpr size_t kIdChars = 30;
  engine::Ref<engine::ui::Button> WalletBtn;
  engine::Ref<engine::ui::Button> NFTBtn;
  engine::Ref<engine::ui::Button> StartGameBtn;
  engine::Ref<engine::ui::Button> TransactionBtn;
  engine::Ref<engine::ui::Button> BackBtn;
  engine::Ref<engine::ui::InputField> UUIDDisplay;
  engine::Ref<engine::ui::InputField> TokenDisplay;

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }

  void StartGame();

 private:
  void FillDisplays();
};
