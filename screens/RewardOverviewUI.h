#pragma once
// The rewards table of one season, by place: each row the place (1 for the first) and the VRT it
// pays. Opened by the ranking screen, which sets the season and calls Refresh; Show alone asks
// for nothing. A failed answer or a season without rewards shows the busy message. Back closes
// the screen, Join opens the community link.
#include <cstdint>
#include <string>

#include "screens/CommunityNoticeUI.h"
#include "ui/ScrollViewCtrl.h"

class RewardOverviewUI : public CommunityNoticeUI {
 public:
  engine::Ref<ScrollViewCtrl> ScrollView;
  std::string seasonID;  // decimal id of the season shown; empty: none yet

  void Read(engine::FieldReader& fields) override;

  void Refresh();
  void SetSeasonID(int64_t _id);
};
