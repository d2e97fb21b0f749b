/*
 * Asks for the first page of balance movements each time the screen is shown and turns every
 * record into a cell. Show leads to Refresh, which empties the list, sends the request and fills
 * the list from the answer. AssetRecordRowOf works out a cell's texts and direction without
 * touching a widget, and the cell callback only copies them in.
 */
#include "screens/AssetsRecordUI.h"

#include <charconv>

#include "backend/Plarix.h"
#include "backend/PlarixUtility.h"
#include "engine/Template.h"
#include "screens/ScreenParts.h"

using PlarixApi::Plarix;

namespace screens {

AssetRecordRow AssetRecordRowOf(const PlarixApi::AssetsRecordData& record) {
  int64_t amount = 0;
  const std::string& a = record.amount;
  // from_chars is content with a numeric prefix: "-5.5" parses as -5 without an error and leaves
  // end at the dot, which is why end is compared as well as ec.
  auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), amount);
  AssetRecordRow row;
  // An amount that is no whole number reads as 0, as an earning.
  row.down = ec == std::errc() && end == a.data() + a.size() && amount < 0;
  row.amountText = record.amount + " VRT";
  row.timeText = PlarixApi::PlarixUtility::CovertMillisecondToDateStr(record.timestamp, "d");
  return row;
}

}  // namespace screens

void AssetsRecordUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("ScrollView", ScrollView);
  fields.Get("NoData", NoData);
}

void AssetsRecordUI::Awake() {
  screens::OnClick(BackBtn, [this] { Close(); });
}

void AssetsRecordUI::Show() {
  UIBase::Show();
  Refresh();
}

// The old rows and the NoData hint go before the request is sent, so neither shows while the
// answer is awaited.
void AssetsRecordUI::Refresh() {
  if (auto* list = ScrollView.Get()) list->Clear();
  screens::SetShown(NoData, false);
  PlarixApi::AssetsRecordRquest rq;
  rq.pageStart = 1;
  rq.pageSize = 20;
  Plarix::Instance()->Rquest<PlarixApi::AssetsRecordResult>(
      rq,
      [this](std::shared_ptr<PlarixApi::AssetsRecordResult> r) {
        if (!Plarix::isSuccess(r)) {
          screens::SetShown(NoData, true);
          return;
        }
        screens::SetShown(NoData, r->data.list.empty());
        ScrollViewCtrl* list = ScrollView.Get();
        if (!list) return;
        list->SetDatas<PlarixApi::AssetsRecordData>(
            r->data.list, [](int, ScrollViewCell* cell, const PlarixApi::AssetsRecordData& record) {
              const auto row = screens::AssetRecordRowOf(record);
              engine::GameObject& root = cell->gameObject();
              // Both directions are set on each fill, so the outcome does not depend on what the
              // cell showed before.
              screens::SetChildShown(root, "UpTag", !row.down);
              screens::SetChildShown(root, "DownTag", row.down);
              screens::SetChildShown(root, "UpText", !row.down);
              screens::SetChildShown(root, "DownText", row.down);
              screens::SetChildText(root, "UpText", row.amountText);
              screens::SetChildText(root, "DownText", row.amountText);
              screens::SetChildText(root, "TimeText", row.timeText);
            });
      },
      this);
}
