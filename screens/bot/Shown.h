#pragma once
// For the autoplay and its legs: the screen of class T while it is up (under the screen manager,
// shown and not closing), else nullptr.
#include "screens/ScreenParts.h"

template <class T>
T* Shown() {
  return screens::ShownScreen<T>();
}
