#pragma once
// The guide's horizontal pager over the scroll area on its own object. It snaps to whole pages
// after a drag, pages with Previous and Next, keeps a row of indicator toggles in step (the
// toggle of page i is the pager object's child i + 1) and closes the guide when Next is pressed
// on the last page (the page count is PageList's child count − 1).
//
// Inert until Init(); then it alternates between dragging (isDrag, no snap) and snapping after
// pageTo(): each frame the position moves t = startTime × speed (clamped to 1) of the way from
// where it is to the target, so it is exactly there after 1 / speed seconds. Only pageTo clears
// isDrag, so a drag ending in Previous on page 0 or Next on the last page stays where it was let
// go. A drag that ends at or right of where it began turns to the next page.
#include <vector>

#include "core/MyIntEvent.h"
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"

class GuideUI;

class PageView : public engine::Component, public engine::ui::PointerHandler {
 public:
  engine::Ref<GuideUI> guideUI;
  engine::ui::ScrollRect* rect = nullptr;
  float targethorizontal = 0;
  std::vector<float> posList;
  bool isDrag = true;
  float startTime = 0;
  float startDragHorizontal = 0;
  int curIndex = 0;
  float speed = 2;
  float sensitivity = 0;  // kept for layouts; not read
  MyIntEvent FanYe;
  engine::Ref<engine::GameObject> PageList;
  bool isPage = false;

  void Init();
  void pageTo(int index);
  void OnLeftButton();
  void OnRightButton();

  void Update() override;
  void Read(engine::FieldReader& fields) override;

  bool HandlesPress() const override { return false; }
  bool HandlesDrag() const override { return true; }
  void OnBeginDrag(const engine::ui::PointerEventData& e) override;
  void OnEndDrag(const engine::ui::PointerEventData& e) override;

 private:
  void SwitchIndicator(int page);
  bool subscribed_ = false;
};
