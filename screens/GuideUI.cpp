/*
 * Lays the children of the pager's content out as a row of equal pages and lets the player leaf
 * through them. Awake collects the pages and wires the buttons; RefreshScale, run at each showing,
 * works on that collected list.
 */
#include "screens/GuideUI.h"

#include "engine/Services.h"
#include "engine/Template.h"
#include "screens/PageView.h"
#include "screens/ScreenRules.h"

void GuideUI::Read(engine::FieldReader& fields) {
  fields.Get("pageView", pageView);
  fields.Get("closeBtn", closeBtn);
  fields.Get("nextBtn", nextBtn);
}

void GuideUI::Awake() {
  if (auto* close = closeBtn.Get()) close->onClick.AddListener([this] { Close(); });
  if (auto* next = nextBtn.Get())
    next->onClick.AddListener([this] {
      if (PageView* pager = pageView.Get()) pager->OnRightButton();
    });
  // The pictures' captions speak of swipes; on a desktop each page shows the keys and the mouse
  // over its caption instead.
  const bool keys = engine::KeysAndMouse(gameObject().world().services().platform);
  pages.clear();
  // The content is reached through the ScrollRect on the pager's own object; a missing link leaves
  // pages empty.
  PageView* pager = pageView.Get();
  auto* scroll = pager ? pager->GetComponent<engine::ui::ScrollRect>() : nullptr;
  auto* content = scroll ? scroll->content.Get() : nullptr;
  if (!content) return;
  for (engine::GameObject* page : content->gameObject().children()) {
    if (auto* r = page->GetComponent<engine::ui::RectTransform>())
      pages.push_back(r->ref<engine::ui::RectTransform>());
    if (engine::GameObject* caption = page->Find("Picture/KeysCaption")) caption->SetActive(keys);
  }
}

void GuideUI::Show() {
  UIBase::Show();
  RefreshScale();
}

void GuideUI::RefreshScale() {
  const engine::Services& s = gameObject().world().services();
  const engine::Vec2 size = screens::GuidePageSize(s.screenWidth, s.screenHeight);
  for (const auto& page : pages) {
    engine::ui::RectTransform* r = page.Get();
    if (!r) continue;
    r->sizeDelta = size;
    // Side by side, so the content's width is the pages' widths added up.
    r->anchorMin = r->anchorMax = {0, 0.5f};
    r->pivot = {0, 0.5f};
    // The offset follows the sibling index: with pages 1080 wide, the third (index 2) starts at x
    // = 2160.
    r->anchoredPosition = {size.x * float(r->gameObject().SiblingIndex()), 0};
  }
  if (PageView* pager = pageView.Get()) {
    // Three pages of 1080 make a content 3240 wide.
    if (auto* scroll = pager->GetComponent<engine::ui::ScrollRect>())
      if (auto* content = scroll->content.Get())
        content->sizeDelta = {size.x * float(pages.size()), size.y};
    // Last, so the pager starts over pages and content that already have their new sizes.
    pager->Init();
  }
}
