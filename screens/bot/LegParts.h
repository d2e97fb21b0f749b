#pragma once
// What the tour's legs look for on the screens: a screen that is shown and not closing, and the
// object a layout part sits on.
#include "engine/Object.h"
#include "screens/ScreenParts.h"
#include "ui/UIRoot.h"

namespace legparts {

template <class T>
T* Shown() {
  UIRoot* root = UIRoot::Instance();
  T* ui = root ? root->FindUI<T>() : nullptr;
  return ui && ui->gameObject().activeInHierarchy() && !ui->gameObject().pendingDestroy() ? ui
                                                                                          : nullptr;
}

// Frames a leg waits for a screen or an answer.
inline constexpr int kAnswerFrames = 3000;

}  // namespace legparts
