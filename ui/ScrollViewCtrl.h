#pragma once
// A list of records shown as one cell object per record, each a copy of a template filled by a
// callback of the owning screen. All cells are made at once and not recycled while scrolling.
//
//   list->SetDatas<SeasonRankData>(rows, [](int i, ScrollViewCell* cell, const SeasonRankData& r) {
//     cell->gameObject().Find("ScoreText")->GetComponent<engine::ui::Text>()->text = ...;
//   });
//
// Arrangement: the engine has no layout groups, so the list can place the cells itself: with a
// non-zero `cellStep` (canvas units, y up) cell i sits at the template's position plus i x
// cellStep, and a CellRoot with a RectTransform grows along the step to hold every cell, so its
// scroll area scrolls over all of them. With cellStep zero the cells are left where the
// template puts them.
#include <functional>
#include <vector>

#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/ScrollViewCell.h"

class ScrollViewCtrl : public engine::Component {
 public:
  // The scroll area that frames the list (the list's operations do not read it).
  engine::Ref<engine::ui::ScrollRect> ScrollView;
  // The container under which cells are made.
  engine::Ref<engine::GameObject> CellRoot;
  // Copied for each cell; may stay inactive (each copy is activated).
  engine::Ref<engine::GameObject> CellTemplate;
  engine::Vec2 cellStep{0, 0};

  // Replaces the whole list: Clear(), then one cell per record, in order, with its data set and
  // onSet(index, cell, record) called when given.
  template <class T>
  void SetDatas(const std::vector<T>& datas,
                const std::function<void(int, ScrollViewCell*, const T&)>& onSet = nullptr) {
    Clear();
    for (size_t i = 0; i < datas.size(); ++i) {
      ScrollViewCell* cell = AddCell();
      if (!cell) return;
      cell->data = datas[i];
      if (onSet) onSet(static_cast<int>(i), cell, datas[i]);
    }
  }

  // Destroys every cell at once (not at the end of the frame).
  void Clear();
  // One empty cell at the end; nullptr when there is no template or container.
  ScrollViewCell* AddCell();
  // A copy of the live cells, in order.
  std::vector<ScrollViewCell*> Cells() const;

  void OnDestroy() override { _cells.clear(); }
  void Read(engine::FieldReader& fields) override;

 private:
  void Arrange(ScrollViewCell* cell, size_t index);
  std::vector<engine::Ref<ScrollViewCell>> _cells;
};
