#pragma once
// The movement guide: a paged set of pictures turned by its pager (screens/PageView.h). Each
// showing sizes every page to the screen's aspect ratio at a reference width of 1080 and starts
// the pager over them. Opened once per installation (isMoveGuide) by the main menu or when the
// free NFT offer closes.
#include <vector>

#include "engine/Ref.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class PageView;

class GuideUI : public UIBase {
 public:
  // The pages: the RectTransforms of the pager's content children, taken when created.
  std::vector<engine::Ref<engine::ui::RectTransform>> pages;
  engine::Ref<PageView> pageView;
  engine::Ref<engine::ui::Button> closeBtn;
  engine::Ref<engine::ui::Button> nextBtn;  // the layout's Next: the pager's OnRightButton

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return closeBtn.Get(); }

  void RefreshScale();
};
