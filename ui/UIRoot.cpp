#include "ui/UIRoot.h"

#include "engine/Resources.h"
#include "engine/Template.h"
#include "engine/ui/Layout.h"

void UIRoot::Awake() {
  // The newest manager replaces the surviving one (the reverse of the generic singleton rule):
  // the screens under the old one belong to the scene that was left.
  UIRoot* old = _instance.Get();
  if (old && old != this && !old->gameObject().destroyed()) {
    _instance.Reset();
    engine::GameObject::DestroyImmediate(&old->gameObject());
  }
  Register(this);
  auto* canvas = gameObject().GetComponent<engine::ui::Canvas>();
  if (!canvas) {
    canvas = gameObject().AddComponent<engine::ui::Canvas>();
    canvas->sortingOrder = kSortingOrder;
  }
}

void UIRoot::OnDestroy() {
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
