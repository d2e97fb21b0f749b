#pragma once
// A UI world drawn offscreen on a 540 x 960 screen, so one canvas unit is half a pixel: a
// scripted pointer and a canvas at the root. Element() places a rectangle in canvas units with
// the origin at the bottom-left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Input.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Layout.h"

namespace sdltest {

inline engine::GameObject* Element(engine::GameObject* parent, const std::string& name,
                                   engine::Rect r) {
  engine::GameObject* o = engine::GameObject::Create(name, parent);
  auto* rt = o->AddComponent<engine::ui::RectTransform>();
  rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
  rt->anchoredPosition = {r.x, r.y};
  rt->sizeDelta = {r.width, r.height};
  return o;
}

class OffscreenUi : public ::testing::Test {
 protected:
  OffscreenUi() {
    services_.input = std::make_unique<engine::ScriptedInput>();
    front_ = engine::sdl::FrontEnd::OpenOffscreen(540, 960);
    front_->Install(services_);
    world_ = std::make_unique<engine::World>(&services_);
    world_->SetFixedStep(1.f / 60);
    canvas_ = engine::GameObject::Create("Canvas");
    canvas_->AddComponent<engine::ui::Canvas>();
  }

  engine::Services services_;
  std::unique_ptr<engine::sdl::FrontEnd> front_;
  std::unique_ptr<engine::World> world_;
  engine::GameObject* canvas_ = nullptr;
};

}  // namespace sdltest
