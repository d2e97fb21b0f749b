/*
 * Checks layout through live objects: RectTransforms are set up under the fixture's canvas, and
 * the rectangles read back must be in screen pixels although the inputs are in canvas units. At
 * the scale of 0.5 used here, one unit is half a pixel. Rectangles are asked for right after the
 * fields change, with no frame stepped in between.
 */
#include "UiFixture.h"

namespace engine::ui {
namespace {

using testing::UiWorld;

void ExpectRect(const Rect& r, Rect want) {
  EXPECT_NEAR(r.x, want.x, 1e-3f);
  EXPECT_NEAR(r.y, want.y, 1e-3f);
  EXPECT_NEAR(r.width, want.width, 1e-3f);
  EXPECT_NEAR(r.height, want.height, 1e-3f);
}

using LayoutTest = UiWorld;

TEST_F(LayoutTest, ReferenceCanvasMapsToAHalfSizeScreen) {
  EXPECT_FLOAT_EQ(canvas_->scaleFactor(), 0.5f);
  EXPECT_EQ(canvas_->size(), (Vec2{1080, 1920}));

  // A top bar 200 units high with a 300 x 100 button 50 units below its top-right corner.
  GameObject* bar = GameObject::Create("Bar", canvasObj_);
  auto* barRt = bar->AddComponent<RectTransform>();
  barRt->anchorMin = {0, 1};
  barRt->anchorMax = {1, 1};
  barRt->pivot = {0.5f, 1};
  barRt->sizeDelta = {0, 200};
  GameObject* btn = GameObject::Create("Btn", bar);
  auto* btnRt = btn->AddComponent<RectTransform>();
  btnRt->anchorMin = btnRt->anchorMax = {1, 1};
  btnRt->pivot = {1, 1};
  btnRt->anchoredPosition = {0, -50};
  btnRt->sizeDelta = {300, 100};
  // No RectTransform: fills the button.
  GameObject* label = GameObject::Create("Label", btn);

  ExpectRect(barRt->WorldRect(), {0, 860, 540, 100});
  // The top edge is 960 - 50 * 0.5 = 935 px and the height 50 px, so y is 885; x is 540 - 150.
  ExpectRect(btnRt->WorldRect(), {390, 885, 150, 50});
  ExpectRect(FrameOf(*label)->rect, {390, 885, 150, 50});
  // rectSize stays in canvas units, unlike WorldRect, which is in pixels.
  EXPECT_EQ(btnRt->rectSize(), (Vec2{300, 100}));
  EXPECT_TRUE(btnRt->ContainsScreenPoint({400, 900}));
  EXPECT_FALSE(btnRt->ContainsScreenPoint({380, 900}));
}

TEST_F(LayoutTest, ObjectTransformOffsetsAndScalesAnElement) {
  GameObject* pop = Element(canvasObj_, "Pop", {100, 100, 200, 100});
  pop->GetComponent<RectTransform>()->pivot = {0.5f, 0.5f};
  // Moving the pivot to the middle needs a new position to keep the rectangle in place: 100 + 200
  // / 2 and 100 + 100 / 2.
  pop->GetComponent<RectTransform>()->anchoredPosition = {200, 150};  // centre at (200, 150)
  GameObject* inner = Element(pop, "Inner", {0, 0, 20, 20});
  pop->SetLocalPosition({100, 50, 0});
  pop->SetLocalScale({2, 2, 1});
  // Centre moves to (300, 200) units = (150, 100) px; the 200 x 100 rectangle doubles about it.
  ExpectRect(pop->GetComponent<RectTransform>()->WorldRect(), {50, 50, 200, 100});
  // Children are scaled with it.
  ExpectRect(inner->GetComponent<RectTransform>()->WorldRect(), {50, 50, 20, 20});
}

TEST_F(LayoutTest, ElementsOutsideAnyCanvasHaveNoRect) {
  GameObject* loose = GameObject::Create("Loose");
  auto* rt = loose->AddComponent<RectTransform>();
  // Without a canvas there is no frame; WorldRect then has zero width and contains no point, not
  // even the origin.
  EXPECT_FALSE(FrameOf(*loose).has_value());
  EXPECT_EQ(rt->WorldRect().width, 0);
  EXPECT_FALSE(rt->ContainsScreenPoint({0, 0}));
}

TEST_F(LayoutTest, NestedCanvasLaysOutAsAnElement) {
  GameObject* panel = Element(canvasObj_, "Panel", {100, 200, 400, 400});
  auto* inner = panel->AddComponent<Canvas>();
  EXPECT_FALSE(inner->isRootCanvas());
  EXPECT_TRUE(canvas_->isRootCanvas());
  GameObject* child = Element(panel, "Child", {0, 0, 100, 100});
  // The child keeps the panel's offset and the outer scale, applied once: (100, 200) units become
  // (50, 100) px.
  ExpectRect(child->GetComponent<RectTransform>()->WorldRect(), {50, 100, 50, 50});
}

// Same width as the default screen but taller, so only the canvas height may change.
class TallScreenLayoutTest : public UiWorld {
 protected:
  TallScreenLayoutTest() : UiWorld(540, 1170) {}
};

TEST_F(TallScreenLayoutTest, MatchingWidthGivesATallerCanvas) {
  EXPECT_FLOAT_EQ(canvas_->scaleFactor(), 0.5f);
  // The height follows from the width's scale: 1170 / 0.5 = 2340 units.
  EXPECT_EQ(canvas_->size(), (Vec2{1080, 2340}));
  GameObject* full = GameObject::Create("Full", canvasObj_);
  full->AddComponent<RectTransform>()->Stretch();
  ExpectRect(full->GetComponent<RectTransform>()->WorldRect(), {0, 0, 540, 1170});
}

}  // namespace
}  // namespace engine::ui
