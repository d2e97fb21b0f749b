/*
 * Turns button presses, drags and FanYe events into one target position and eases the scroll area
 * toward it. Init() measures the content and fills posList, and until it succeeds the other
 * handlers return at once. After that pageTo() sets the target and restarts the clock, while
 * Update() does the moving. A finished drag goes through the same OnRightButton() and
 * OnLeftButton() as the buttons, which change curIndex, set the toggle and then call pageTo().
 */
#include "screens/PageView.h"

#include "engine/Template.h"
#include "screens/GuideUI.h"
#include "screens/ScreenRules.h"

void PageView::Read(engine::FieldReader& fields) {
  fields.Get("guideUI", guideUI);
  fields.Get("PageList", PageList);
  fields.Get("speed", speed);
  fields.Get("sensitivity", sensitivity);
}

void PageView::Init() {
  rect = GetComponent<engine::ui::ScrollRect>();
  if (!rect) return;
  auto* content = rect->content.Get();
  auto* own = GetComponent<engine::ui::RectTransform>();
  if (!content || !own) return;
  const float c = content->rectSize().x;
  const float v = own->rectSize().x;
  // Appended, as each showing of the guide initialises again: page indexes keep their place.
  const int count = int(content->gameObject().children().size());
  for (float p : screens::PagePositions(count, c, v)) posList.push_back(p);
  curIndex = 0;
  // Init() runs again on later showings; a second listener would make one FanYe event call
  // pageTo() twice.
  if (!subscribed_) {
    FanYe.AddListener([this](int32_t index) { pageTo(index); });
    subscribed_ = true;
  }
  isPage = true;
}

void PageView::pageTo(int index) {
  if (index < 0 || !isPage || index >= int(posList.size())) return;
  curIndex = index;
  targethorizontal = posList[std::size_t(index)];
  isDrag = false;
  // The snap's clock restarts here. A left-over startTime would make the first step large or jump
  // straight to the target.
  startTime = 0;
}

void PageView::Update() {
  if (!isPage || isDrag || !rect) return;
  startTime += engine::GetTime().deltaTime;
  const float p = rect->horizontalNormalizedPosition();
  rect->SetHorizontalNormalizedPosition(screens::SnapStep(p, targethorizontal, startTime * speed));
}

void PageView::OnBeginDrag(const engine::ui::PointerEventData&) {
  if (!isPage || !rect) return;
  isDrag = true;
  startDragHorizontal = rect->horizontalNormalizedPosition();
}

void PageView::OnEndDrag(const engine::ui::PointerEventData&) {
  if (!isPage || !rect) return;
  if (rect->horizontalNormalizedPosition() >= startDragHorizontal)
    OnRightButton();
  else
    OnLeftButton();
}

void PageView::OnRightButton() {
  if (!isPage) return;
  const int children = PageList.Get() ? int(PageList.Get()->children().size()) : 0;
  // Five children mean four pages, so the guide closes at index 3 (5 - 2). With no PageList the
  // count is 0 and the first Next closes it.
  if (curIndex >= children - 2) {
    if (GuideUI* guide = guideUI.Get()) guide->Close();
    return;
  }
  curIndex += 1;
  SwitchIndicator(curIndex);
  pageTo(curIndex);
}

void PageView::OnLeftButton() {
  if (!isPage || curIndex <= 0) return;
  curIndex -= 1;
  SwitchIndicator(curIndex);
  pageTo(curIndex);
}

void PageView::SwitchIndicator(int page) {
  const auto& children = gameObject().children();
  const std::size_t at = std::size_t(page) + 1;
  if (at >= children.size()) return;
  if (auto* toggle = children[at]->GetComponent<engine::ui::Toggle>()) toggle->SetIsOn(true);
}
