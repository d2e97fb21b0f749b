/*
 * Switches a screen's root object on or off, or destroys it.
 */
#include "ui/UIBase.h"

void UIBase::Show() {
  gameObject().SetActive(true);
}

void UIBase::Hide() {
  gameObject().SetActive(false);
}

void UIBase::Close() {
  engine::GameObject::Destroy(&gameObject());
}
