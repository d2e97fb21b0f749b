#pragma once
// The base of the notice screens whose only buttons are Back (closes the screen) and Join (opens
// the community invite link in the system browser, the screen staying open).
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class CommunityNoticeUI : public UIBase {
 public:
  engine::Ref<engine::ui::Button> BackBtn;
  engine::Ref<engine::ui::Button> JoinBtn;

  void Awake() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }
};
