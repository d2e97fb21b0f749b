#pragma once
// A world with a 540 x 960 screen (half the reference canvas), a root canvas and a
// scripted finger.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Widgets.h"

namespace engine::ui::testing {

// Only what the UI reads: the scripted finger and the screen size.
inline Services MakeServices(int width, int height) {
  Services s;
  s.input = std::make_unique<ScriptedInput>();
  s.screenWidth = width;
  s.screenHeight = height;
  return s;
}

class UiWorld : public ::testing::Test {
 protected:
  explicit UiWorld(int width = 540, int height = 960)
      : services_(MakeServices(width, height)), world_(&services_) {
    world_.SetFixedStep(1.f / 60);
    canvasObj_ = GameObject::Create("Canvas");
    canvas_ = canvasObj_->AddComponent<Canvas>();
  }

  ScriptedInput& finger() { return static_cast<ScriptedInput&>(*services_.input); }
  void Frame() { world_.Step(1.f / 60); }

  // Screen pixels are canvas units / 2 on this screen.
  static Vec2 Px(float canvasX, float canvasY) { return {canvasX / 2, canvasY / 2}; }

  // An element with a fixed size whose bottom-left corner sits at (x, y) canvas units inside
  // its parent.
  static GameObject* Element(GameObject* parent, const std::string& name, Rect r) {
    GameObject* o = GameObject::Create(name, parent);
    auto* rt = o->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->pivot = {0, 0};
    rt->anchoredPosition = {r.x, r.y};
    rt->sizeDelta = {r.width, r.height};
    return o;
  }
  template <class T = Button>
  T* Widget(GameObject* parent, const std::string& name, Rect r) {
    return Element(parent, name, r)->AddComponent<T>();
  }

  void Press(Vec2 at) {
    finger().Press(at);
    Frame();
  }
  void MoveTo(Vec2 at) {
    finger().MoveTo(at);
    Frame();
  }
  void Release() {
    finger().Release();
    Frame();
  }
  void Tap(Vec2 at) {
    Press(at);
    Release();
  }

  Services services_;
  World world_;
  GameObject* canvasObj_ = nullptr;
  Canvas* canvas_ = nullptr;
};

}  // namespace engine::ui::testing
