// The UI as drawn offscreen: texts render their glyphs and colour runs, masks and scroll areas
// clip, later children cover earlier ones, a held button looks pressed. No camera here, so
// the background is black.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/sdl/OffscreenUi.h"
#include "tests/engine/sdl/Pixels.h"

namespace {

using namespace engine;
using namespace engine::ui;
using namespace sdltest;

bool IsRed(Px c) {
  return c.r > 200 && c.g < 60 && c.b < 60;
}
bool IsWhite(Px c) {
  return c.r > 200 && c.g > 200 && c.b > 200;
}
bool IsGreen(Px c) {
  return c.g > 200 && c.r < 60 && c.b < 60;
}
bool IsBlue(Px c) {
  return c.b > 200 && c.r < 60 && c.g < 60;
}

// Rectangles below are in canvas units; Pixels() gives the area they cover in the SDL picture
// (origin top-left).
class UiDraw : public OffscreenUi {
 protected:
  UiDraw() { PointerRouter::Of(*world_); }
  static Area Pixels(Rect r) {
    return {int(r.x / 2), int(960 - (r.y + r.height) / 2), int(r.width / 2), int(r.height / 2)};
  }
  Picture Frame() {
    world_->Step(1.f / 60);
    return front_->Capture().value_or(Picture{});
  }
  ScriptedInput& finger() { return static_cast<ScriptedInput&>(*services_.input); }
};

TEST_F(UiDraw, TextRendersItsGlyphsInTheirRunColoursInsideItsRect) {
  Rect r{100, 1200, 880, 400};
  auto* text = Element(canvas_, "Label", r)->AddComponent<Text>();
  text->fontSize = 100;
  text->color = {1, 1, 1, 1};
  text->text = "<color=#ff0000>RED</color>\nWHITE";
  Picture pic = Frame();
  Area inside = Pixels(r);
  // Both lines show: red glyphs above white ones, both within the element.
  Box red = Where(pic, IsRed), white = Where(pic, IsWhite);
  ASSERT_GT(red.count, 200);
  ASSERT_GT(white.count, 200);
  EXPECT_LT(red.cy, white.cy);
  EXPECT_GT(red.cx, inside.x);
  EXPECT_LT(red.cx, inside.x + inside.w);
  EXPECT_GT(red.cy, inside.y);
  EXPECT_LT(white.cy, inside.y + inside.h);
  // The markup itself is not drawn as text: only three glyphs are red, so the red area is much
  // smaller than the white line's five.
  EXPECT_LT(red.count, white.count);

  text->text = "";
  Picture empty = Frame();
  EXPECT_EQ(Where(empty, IsRed).count, 0);
  EXPECT_EQ(Fraction(empty, inside, IsWhite), 0.0);
}

TEST_F(UiDraw, ScrollAreaClipsItsContentToTheViewport) {
  Rect view{200, 600, 600, 400};
  GameObject* scroll = Element(canvas_, "Scroll", view);
  auto* sr = scroll->AddComponent<ScrollRect>();
  GameObject* viewport = Element(scroll, "Viewport", {0, 0, 600, 400});
  sr->viewport = viewport->GetComponent<RectTransform>()->ref<RectTransform>();
  // Content much taller and wider than the view.
  GameObject* content = Element(viewport, "Content", {-300, -600, 1200, 1600});
  sr->content = content->GetComponent<RectTransform>()->ref<RectTransform>();
  sr->horizontal = sr->vertical = false;
  content->AddComponent<Image>()->color = {0, 1, 0, 1};
  Picture pic = Frame();
  Area inside = Pixels(view);
  EXPECT_GT(Fraction(pic, {inside.x + 2, inside.y + 2, inside.w - 4, inside.h - 4}, IsGreen), 0.99);
  Box green = Where(pic, IsGreen);
  EXPECT_NEAR(green.count, inside.w * inside.h, inside.w + inside.h);

  // A RectMask on its own clips the same way.
  scroll->SetActive(false);
  GameObject* masked = Element(canvas_, "Masked", view);
  masked->AddComponent<RectMask>();
  Element(masked, "Big", {-500, -500, 2000, 2000})->AddComponent<Image>()->color = {0, 0, 1, 1};
  Picture pic2 = Frame();
  EXPECT_NEAR(Where(pic2, IsBlue).count, inside.w * inside.h, inside.w + inside.h);
  EXPECT_EQ(Where(pic2, IsGreen).count, 0);
}

TEST_F(UiDraw, LaterChildrenCoverEarlierOnesAndHiddenOnesAreNotDrawn) {
  Element(canvas_, "Under", {100, 100, 400, 400})->AddComponent<Image>()->color = {1, 0, 0, 1};
  GameObject* over = Element(canvas_, "Over", {300, 300, 400, 400});
  over->AddComponent<Image>()->color = {0, 0, 1, 1};
  Picture pic = Frame();
  Area overlap = Pixels({320, 320, 160, 160});
  EXPECT_EQ(Fraction(pic, overlap, IsBlue), 1.0);
  Area underOnly = Pixels({120, 120, 160, 160});
  EXPECT_EQ(Fraction(pic, underOnly, IsRed), 1.0);

  over->SetActive(false);
  EXPECT_EQ(Fraction(Frame(), overlap, IsRed), 1.0);
}

TEST_F(UiDraw, HeldButtonLooksPressed) {
  Rect r{100, 100, 400, 200};
  GameObject* b = Element(canvas_, "Button", r);
  b->AddComponent<Image>()->color = {1, 1, 1, 1};
  b->AddComponent<Button>();
  Area inside = Pixels({150, 150, 300, 100});
  EXPECT_EQ(Fraction(Frame(), inside, IsWhite), 1.0);
  finger().Press({150, 960 - 900});  // pixel (150, 900) from the top is inside the button
  Picture pressed = Frame();
  Px c = At(pressed, inside.x + 10, inside.y + 10);
  EXPECT_LT(c.r, 215);
  EXPECT_GT(c.r, 120);
  finger().Release();
  Frame();
  EXPECT_EQ(Fraction(Frame(), inside, IsWhite), 1.0);
}

}  // namespace

namespace {

// Within a couple of steps per channel of the expected colour (blending rounds).
bool Near(Px c, int r, int g, int b) {
  return std::abs(c.r - r) <= 3 && std::abs(c.g - g) <= 3 && std::abs(c.b - b) <= 3;
}

// A scaled, tinted picture looks the same on its first frames (drawn scaled and modulated) as
// once its copy at that size exists; a new tint, size or picture is drawn as it is, not as the
// copy made before.
TEST_F(UiDraw, ScaledTintedPicturesKeepTheirLookFromFrameToFrame) {
  auto picture = [](uint8_t leftAlpha) {
    auto p = std::make_shared<Picture>();
    p->width = 2;
    p->height = 1;
    // Left opaque white, right white at half strength.
    p->rgba = {255, 255, 255, leftAlpha, 255, 255, 255, 128};
    return p;
  };
  GameObject* plate = Element(canvas_, "Plate", {100, 100, 400, 200});
  auto* img = plate->AddComponent<Image>();
  img->sprite = picture(255);
  img->color = {1, 0.5f, 0, 1};
  const Area left = Pixels({120, 120, 160, 160}), right = Pixels({320, 120, 160, 160});
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    Picture pic = Frame();
    EXPECT_EQ(Fraction(pic, left, [](Px c) { return Near(c, 255, 128, 0); }), 1.0);
    EXPECT_EQ(Fraction(pic, right, [](Px c) { return Near(c, 128, 64, 0); }), 1.0);
  }
  img->color = {0, 0, 1, 1};
  EXPECT_EQ(Fraction(Frame(), left, [](Px c) { return Near(c, 0, 0, 255); }), 1.0);
  Frame();
  EXPECT_EQ(Fraction(Frame(), left, [](Px c) { return Near(c, 0, 0, 255); }), 1.0);

  // Twice as wide: the left half now covers both measured areas.
  plate->GetComponent<RectTransform>()->sizeDelta = {800, 200};
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(Fraction(Frame(), right, [](Px c) { return Near(c, 0, 0, 255); }), 1.0);
  }
  // Another picture of the same size: its own pixels (left half transparent).
  img->sprite = picture(0);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(Fraction(Frame(), left, [](Px c) { return Near(c, 0, 0, 0); }), 1.0);
  }
}

}  // namespace
