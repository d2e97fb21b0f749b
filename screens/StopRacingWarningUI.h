#pragma once
// The notice that racing is stopped: Back closes it, Join opens the community link. No flow of
// the game opens it; the screen manager opens it by type.
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class StopRacingWarningUI : public UIBase {
 public:
  engine::Ref<engine::ui::Button> BackBtn;
  engine::Ref<engine::ui::Button> JoinBtn;

  void Awake() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }
};
