#pragma once
// The component on the root of each cell of a list (ui/ScrollViewCtrl.h): the record it shows.
#include <any>

#include "engine/Object.h"

class ScrollViewCell : public engine::Component {
 public:
  // The record the cell shows; set by the list.
  std::any data;

  // The record as a T; nullptr when the cell holds no T.
  template <class T>
  const T* GetData() const {
    return std::any_cast<T>(&data);
  }

  std::unique_ptr<engine::Component> Clone() const override {
    auto c = std::make_unique<ScrollViewCell>();
    c->data = data;
    return c;
  }
};
