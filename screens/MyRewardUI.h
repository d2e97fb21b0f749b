#pragma once
// The player's rewards: Back closes it, Join opens the community link, and its list stays empty
// (Refresh fills nothing). No flow of the game opens it; the screen manager opens it by type.
#include "screens/CommunityNoticeUI.h"
#include "ui/ScrollViewCtrl.h"

class MyRewardUI : public CommunityNoticeUI {
 public:
  engine::Ref<ScrollViewCtrl> ScrollView;

  void Read(engine::FieldReader& fields) override;
  void Refresh() {}
};
