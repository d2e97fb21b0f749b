// What drawing the UI keeps and redoes: run textures stay within a byte budget, rich text is
// parsed once per change, and scroll rows out of sight are not drawn at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/sdl/Draw.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "tests/engine/sdl/OffscreenUi.h"

namespace {

using namespace engine;
using namespace engine::ui;

TEST(TextCache, StaysWithinItsByteBudgetWhileALongTextIsTyped) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  {
    sdl::TextCache cache(renderer);
    ASSERT_TRUE(cache.available());
    // A masked field of 3,000 characters typed one more at a time, each frame drawing the
    // whole run again: a texture of some 2 MB per keystroke.
    constexpr int kKeys = 150;
    std::string typed(3000 - kKeys, '*');
    size_t widest = 0;
    for (int key = 0; key < kKeys; ++key) {
      typed += '*';
      auto run = cache.Run(typed, 36);
      ASSERT_NE(run.texture, nullptr);
      widest = std::max(widest, size_t(run.width) * size_t(run.height) * 4);
      EXPECT_LE(cache.bytes(), sdl::TextCache::kBudgetBytes + widest);
      cache.EndFrame();
    }
    EXPECT_GT(widest * kKeys, 4 * sdl::TextCache::kBudgetBytes);  // the cap is what held it
    EXPECT_LE(cache.bytes(), sdl::TextCache::kBudgetBytes);
    // The run drawn last is kept: drawing it again makes no new texture.
    size_t runs = cache.runs();
    auto again = cache.Run(typed, 36);
    EXPECT_NE(again.texture, nullptr);
    EXPECT_EQ(cache.runs(), runs);
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

using sdltest::Element;

class UiCost : public sdltest::OffscreenUi {};

TEST_F(UiCost, RichTextIsParsedOncePerChange) {
  auto* text = Element(canvas_, "Label", {100, 1200, 880, 400})->AddComponent<Text>();
  text->text = "<color=red>1</color> < 2 <<<";
  world_->Step(1.f / 60);
  world_->Step(1.f / 60);
  world_->Step(1.f / 60);
  EXPECT_EQ(text->parses(), 1u);
  text->text = "<color=red>3</color>";
  world_->Step(1.f / 60);
  world_->Step(1.f / 60);
  EXPECT_EQ(text->parses(), 2u);
  text->color = {0, 1, 0, 1};  // a new base colour changes the runs too
  world_->Step(1.f / 60);
  EXPECT_EQ(text->parses(), 3u);
  EXPECT_EQ(text->LinesOver({0, 1, 0, 1})[0].runs[0].color, (Color{1, 0, 0, 1}));
}

TEST_F(UiCost, ScrollRowsOutOfSightAreNotDrawn) {
  // A viewport of 4 rows over a list of 200; the rows' texts tell which ones were drawn.
  GameObject* scroll = Element(canvas_, "Scroll", {100, 400, 800, 400});
  auto* sr = scroll->AddComponent<ScrollRect>();
  sr->horizontal = false;
  GameObject* viewport = Element(scroll, "Viewport", {0, 0, 800, 400});
  sr->viewport = viewport->GetComponent<RectTransform>()->ref<RectTransform>();
  constexpr int kRows = 200;
  GameObject* content = Element(viewport, "Content", {0, 400 - kRows * 100.f, 800, kRows * 100.f});
  sr->content = content->GetComponent<RectTransform>()->ref<RectTransform>();
  std::vector<Text*> rows;
  for (int i = 0; i < kRows; ++i) {
    GameObject* row = Element(content, "Row", {0, float(kRows - 1 - i) * 100, 800, 100});
    rows.push_back(Element(row, "Label", {0, 0, 800, 100})->AddComponent<Text>());
    rows.back()->text = "Row " + std::to_string(i);
  }
  auto drawn = [&] {
    std::vector<int> out;
    for (int i = 0; i < kRows; ++i)
      if (rows[size_t(i)]->parses() > 0) out.push_back(i);
    return out;
  };
  world_->Step(1.f / 60);
  EXPECT_EQ(drawn(), (std::vector<int>{0, 1, 2, 3}));

  sr->SetVerticalNormalizedPosition(0);  // scrolled to the bottom
  world_->Step(1.f / 60);
  EXPECT_EQ(drawn(), (std::vector<int>{0, 1, 2, 3, 196, 197, 198, 199}));
}

}  // namespace
