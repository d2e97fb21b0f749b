#pragma once
// The notice shown when the backend refused a run's result as cheated. Join opens the community
// link; Replay reloads "EndLess" and lands on the pre-run check; Back reloads it and lands on
// the main menu.
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class CheatingWarningUI : public UIBase {
 public:
  engine::Ref<engine::ui::Button> JoinBtn, ReplayBtn, BackBtn;

  void Awake() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }
};
