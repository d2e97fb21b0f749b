#pragma once
// For the autoplay and its legs: the screen of class T while it is up (under the screen manager,
// shown and not closing), else nullptr.
#include "ui/UIRoot.h"

template <class T>
T* Shown() {
  UIRoot* root = UIRoot::Instance();
  T* ui = root ? root->FindUI<T>() : nullptr;
  return ui && ui->gameObject().activeInHierarchy() && !ui->gameObject().pendingDestroy() ? ui
                                                                                          : nullptr;
}
