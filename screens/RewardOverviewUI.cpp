/*
 * Asks for the awards of the season in seasonID and turns the answer into list rows. A caller
 * either sets the field and then calls Refresh, or uses SetSeasonID, which does both.
 */
#include "screens/RewardOverviewUI.h"

#include "backend/Plarix.h"
#include "engine/Template.h"
#include "screens/ScreenParts.h"
#include "ui/NormalTipUI.h"
#include "ui/ScrollViewCell.h"
#include "ui/UIRoot.h"

using PlarixApi::Plarix;

void RewardOverviewUI::Read(engine::FieldReader& fields) {
  CommunityNoticeUI::Read(fields);
  fields.Get("ScrollView", ScrollView);
}

void RewardOverviewUI::SetSeasonID(int64_t _id) {
  seasonID = std::to_string(_id);
  Refresh();
}

void RewardOverviewUI::Refresh() {
  if (seasonID.empty()) return;
  PlarixApi::SeasonAwardItemRquest rq;
  rq.seasonId = seasonID;
  // The request runs with this screen as its host, which is why its callback may capture `this`. A
  // failed or empty answer returns before the list is touched, so rows set earlier stay.
  Plarix::Instance()->Rquest<PlarixApi::SeasonAwardResult>(
      rq,
      [this](std::shared_ptr<PlarixApi::SeasonAwardResult> r) {
        if (!Plarix::isSuccess(r) || r->data.empty()) {
          if (auto* tip = UIRoot::Instance()->Open<NormalTipUI>())
            tip->SetTips(std::string(NormalTipUI::kServerBusy), false, nullptr);
          return;
        }
        ScrollViewCtrl* list = ScrollView.Get();
        if (!list) return;
        list->SetDatas<PlarixApi::SeasonAwardData>(
            r->data, [](int, ScrollViewCell* cell, const PlarixApi::SeasonAwardData& row) {
              // orderCount counts from 0, so an award with 0 is titled "1".
              screens::SetChildText(cell->gameObject(), "title",
                                    std::to_string(row.orderCount + 1));
              screens::SetChildText(cell->gameObject(), "description", row.vrtCount + " VRT");
            });
      },
      this);
}
