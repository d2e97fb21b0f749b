// Drawing a scroll list of up to 10,000 rows (an image and a text each) offscreen at 540 x 960:
// only the rows inside the viewport should cost anything.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Renderer.h"
#include "engine/Services.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"

namespace {

using namespace engine;
using namespace engine::ui;

GameObject* Element(GameObject* parent, const std::string& name, Rect r) {
  GameObject* o = GameObject::Create(name, parent);
  auto* rt = o->AddComponent<RectTransform>();
  rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
  rt->anchoredPosition = {r.x, r.y};
  rt->sizeDelta = {r.width, r.height};
  return o;
}

void BM_DrawRowList(benchmark::State& state) {
  Services services;
  services.input = std::make_unique<ScriptedInput>();
  auto front = sdl::FrontEnd::OpenOffscreen(540, 960);
  if (!front) {
    state.SkipWithError("no software renderer");
    return;
  }
  front->Install(services);
  World world(&services);
  world.SetFixedStep(1.f / 60);
  GameObject::Create("Camera");  // as in the game's scenes: the world painter finds it by name
  GameObject* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  const int kRows = int(state.range(0));
  constexpr float kRowHeight = 80;
  GameObject* scroll = Element(canvas, "Scroll", {40, 200, 1000, 1400});
  auto* sr = scroll->AddComponent<ScrollRect>();
  sr->horizontal = false;
  GameObject* viewport = Element(scroll, "Viewport", {0, 0, 1000, 1400});
  sr->viewport = viewport->GetComponent<RectTransform>()->ref<RectTransform>();
  float contentHeight = kRows * kRowHeight;
  GameObject* content =
      Element(viewport, "Content", {0, 1400 - contentHeight, 1000, contentHeight});
  sr->content = content->GetComponent<RectTransform>()->ref<RectTransform>();
  for (int i = 0; i < kRows; ++i) {
    GameObject* row =
        Element(content, "Row", {0, float(kRows - 1 - i) * kRowHeight, 1000, kRowHeight - 4});
    row->AddComponent<Image>()->color = {0.2f, 0.2f, 0.3f, 1};
    GameObject* label = Element(row, "Label", {10, 0, 980, kRowHeight - 4});
    auto* text = label->AddComponent<Text>();
    text->fontSize = 40;
    text->text = "Rank " + std::to_string(i + 1) + "  <color=#ffcc00>" +
                 std::to_string(100000 - i * 7) + "</color>";
  }
  world.Step(1.f / 60);
  for (auto _ : state) services.renderer->Render(world);
  state.counters["rows"] = kRows;
}
// 20 rows fill the viewport: the difference to 10,000 is what the rows out of sight cost.
BENCHMARK(BM_DrawRowList)->Arg(0)->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
