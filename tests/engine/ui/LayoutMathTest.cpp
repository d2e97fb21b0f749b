/*
 * Checks the layout arithmetic on plain values, with no world or objects built. LayoutChild turns
 * a parent frame (rectangle plus scale) and a RectLayout into a child frame, which can in turn be
 * the parent of the next level. Canvas scaling and rectangle intersection are checked on their
 * own.
 */
#include <gtest/gtest.h>

#include "engine/ui/Layout.h"

namespace engine::ui {
namespace {

void ExpectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 1e-3f);
  EXPECT_NEAR(r.y, y, 1e-3f);
  EXPECT_NEAR(r.width, w, 1e-3f);
  EXPECT_NEAR(r.height, h, 1e-3f);
}

// The origin is off zero and the sides differ, so a dropped origin or swapped axes would show.
const LayoutFrame kParent{{100, 200, 400, 800}, {1, 1}};

TEST(LayoutMath, AnchorsPivotAndOffsets) {
  struct Case {
    const char* what;
    RectLayout r;
    Rect want;
  };
  const Case cases[] = {
      {"stretch fills", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}}, {100, 200, 400, 800}},
      {"stretch with inset",
       {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -80}},
       {120, 240, 360, 720}},
      {"centred fixed size",
       {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}},
       {250, 575, 100, 50}},
      {"bottom-left pivot at top-right anchor",
       {{1, 1}, {1, 1}, {0, 0}, {-10, -20}, {30, 40}},
       {490, 980, 30, 40}},
      {"top-right pivot moved",
       {{0.5f, 0.5f}, {0.5f, 0.5f}, {1, 1}, {10, 0}, {100, 100}},
       {210, 500, 100, 100}},
      {"horizontal band at the top",
       {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100}},
       {100, 900, 400, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutFrame f = LayoutChild(kParent, c.r);
    ExpectRect(f.rect, c.want.x, c.want.y, c.want.width, c.want.height);
  }
}

TEST(LayoutMath, ParentScaleAppliesToOffsetsNotToAnchorFractions) {
  LayoutFrame parent{{0, 0, 540, 960}, {0.5f, 0.5f}};
  RectLayout r{{0, 0}, {1, 0}, {0.5f, 0}, {0, 100}, {-100, 200}};
  // Width is 540 from the anchors minus 100 * 0.5, so 490, centred on x = 270 and starting at 25.
  LayoutFrame f = LayoutChild(parent, r);
  ExpectRect(f.rect, 25, 50, 490, 100);
  EXPECT_EQ(f.scale, (Vec2{0.5f, 0.5f}));
}

TEST(LayoutMath, LocalScaleGrowsAboutThePivotAndReachesChildren) {
  RectLayout r{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {100, 100}};
  LayoutFrame f = LayoutChild(kParent, r, {10, 0}, {2, 2});
  // Pivot at the anchor (300, 600) plus the offset; the rectangle doubles away from it.
  ExpectRect(f.rect, 310, 600, 200, 200);
  RectLayout child{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 0}, {20, 20}};
  // The inherited scale of 2 turns the offset into 20 and the size into 40, giving a centre of
  // (430, 700).
  LayoutFrame c = LayoutChild(f, child);
  ExpectRect(c.rect, 410, 680, 40, 40);
}

TEST(LayoutMath, NestedFramesCompose) {
  LayoutFrame panel = LayoutChild(kParent, {{0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  // The panel spans (100, 200) to (300, 600), and the corner hangs from its top right.
  LayoutFrame corner = LayoutChild(panel, {{1, 1}, {1, 1}, {1, 1}, {0, 0}, {50, 50}});
  ExpectRect(corner.rect, 250, 550, 50, 50);
}

TEST(LayoutMath, CanvasScaleMatchesWidthByDefault) {
  EXPECT_FLOAT_EQ(CanvasScaleFactor({540, 960}), 0.5f);
  EXPECT_FLOAT_EQ(CanvasScaleFactor({1080, 2340}), 1.f);  // taller phone: more height, same width
  EXPECT_FLOAT_EQ(CanvasScaleFactor({1080, 2340}, kReferenceResolution, 1), 2340.f / 1920.f);
  // The width ratio is 1 and the height ratio 2; halfway is their geometric mean, not 1.5.
  EXPECT_NEAR(CanvasScaleFactor({1080, 3840}, kReferenceResolution, 0.5f), std::sqrt(2.f), 1e-5f);
  // An empty screen yields 1, not a zero scale.
  EXPECT_FLOAT_EQ(CanvasScaleFactor({0, 0}), 1.f);
}

TEST(LayoutMath, Intersect) {
  ExpectRect(Intersect({0, 0, 10, 10}, {5, 2, 10, 4}), 5, 2, 5, 4);
  Rect none = Intersect({0, 0, 10, 10}, {20, 0, 5, 5});
  EXPECT_EQ(none.width, 0);
}

}  // namespace
}  // namespace engine::ui
