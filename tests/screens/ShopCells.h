#pragma once
// The shop's list cells as the shop's tests find them.
#include <gtest/gtest.h>

#include <cstdint>

#include "backend/protocol/StoreRecords.h"
#include "ui/ScrollViewCell.h"
#include "ui/ScrollViewCtrl.h"

namespace screentest {

// The cell of `list` that shows item `propsId`; a test failure when there is none.
inline ScrollViewCell* CellOf(ScrollViewCtrl* list, int64_t propsId) {
  for (ScrollViewCell* cell : list->Cells())
    if (auto* item = cell->GetData<PlarixApi::StoreItemData>(); item && item->propsId == propsId)
      return cell;
  ADD_FAILURE() << "no cell for item " << propsId;
  return nullptr;
}

}  // namespace screentest
