/*
 * Keeps a single screen manager in charge and lets the Back key act as a click on the topmost
 * screen. Screens are looked up in the object hierarchy on each call, so there is no list to keep
 * in step with it. Update polls the key, PressBack picks the button through TopScreen, and a hit
 * test has the last word.
 */
#include "ui/UIRoot.h"

#include "engine/Input.h"
#include "engine/Resources.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Widgets.h"

void UIRoot::Awake() {
  // The newest manager replaces the surviving one (the reverse of the generic singleton rule):
  // the screens under the old one belong to the scene that was left.
  UIRoot* old = _instance.Get();
  if (old && old != this && !old->gameObject().destroyed()) {
    // The slot is emptied first, so code that runs during the destruction cannot reach the dying
    // manager through it.
    _instance.Reset();
    engine::GameObject::DestroyImmediate(&old->gameObject());
  }
  Register(this);
  auto* canvas = gameObject().GetComponent<engine::ui::Canvas>();
  if (!canvas) {
    canvas = gameObject().AddComponent<engine::ui::Canvas>();
    // Only a canvas added here gets this order; one placed in the scene keeps its own.
    canvas->sortingOrder = kSortingOrder;
  }
}

void UIRoot::OnDestroy() {
  // The slot may already hold a newer manager, which must not be cleared by an older one going
  // away.
  if (_instance.Get() == this) _instance.Reset();
  if (!gameObject().destroyed() && !gameObject().pendingDestroy())
    engine::GameObject::Destroy(&gameObject());
}

void UIRoot::Read(engine::FieldReader& fields) {
  fields.Get("UICamera", UICamera);
}

engine::GameObject* UIRoot::LoadCopy(const std::string& path) {
  if (!engine::World::Current().resources().Exists(path)) return nullptr;
  return engine::GameObject::Instantiate(path, &gameObject());
}

void UIRoot::CloseAll() {
  for (UIBase* ui : gameObject().GetComponentsInChildren<UIBase>(true)) ui->Close();
}

UIBase* UIRoot::TopScreen() const {
  const auto& screens = gameObject().children();
  for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
    engine::GameObject* child = *it;
    // A screen waiting for destruction is still in the list and would otherwise swallow the key.
    if (!child->activeSelf() || child->destroyed() || child->pendingDestroy()) continue;
    if (UIBase* ui = child->GetComponent<UIBase>()) return ui;
  }
  return nullptr;
}

bool UIRoot::PressBack() {
  UIBase* top = TopScreen();
  engine::ui::Button* back = top ? top->BackButton() : nullptr;
  if (!back || !back->IsInteractable()) return false;
  const auto frame = engine::ui::FrameOf(back->gameObject());
  if (!frame) return false;
  // For example, x 100 and width 40 give a middle of 120.
  const engine::Vec2 middle{frame->rect.x + frame->rect.width / 2,
                            frame->rect.y + frame->rect.height / 2};
  if (engine::ui::PressTargetAt(gameObject().world(), middle) != &back->gameObject()) return false;
  back->Click();
  return true;
}

void UIRoot::Update() {
  const engine::Input* input = gameObject().world().services().input.get();
  if (input && input->backPressed()) PressBack();
}
