#pragma once
// The latest movements of the player's in-game VRT balance, newest first as the backend lists
// them: one cell per movement with its signed amount (up or down marker) and its UTC date.
// Only the first page (20) is shown. A failed request and an empty list both show NoData; no
// message.
#include <string>

#include "backend/protocol/Records.h"
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/ScrollViewCtrl.h"
#include "ui/UIBase.h"

class AssetsRecordUI : public UIBase {
 public:
  engine::Ref<engine::ui::Button> BackBtn;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }
  engine::Ref<ScrollViewCtrl> ScrollView;
  engine::Ref<engine::GameObject> NoData;

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;

  void Refresh();
};

namespace screens {

// What one record cell shows.
struct AssetRecordRow {
  bool down = false;       // the amount is negative ("DownTag", "DownText")
  std::string amountText;  // "-50 VRT"
  std::string timeText;    // the UTC date in the short date form of the locale
};
AssetRecordRow AssetRecordRowOf(const PlarixApi::AssetsRecordData& record);

}  // namespace screens
