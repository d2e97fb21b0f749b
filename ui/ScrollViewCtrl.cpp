/*
 * Builds and tears down a list of cells cloned from a template. AddCell clones, records and then
 * places each cell through Arrange, which also resizes the container. The cells are held as refs
 * in _cells, so Clear and Cells skip those that no longer resolve.
 */
#include "ui/ScrollViewCtrl.h"

#include <cmath>

#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/ui/Layout.h"

void ScrollViewCtrl::Read(engine::FieldReader& fields) {
  fields.Get("ScrollView", ScrollView);
  fields.Get("CellRoot", CellRoot);
  fields.Get("CellTemplate", CellTemplate);
  fields.Get("cellStep", cellStep);
}

void ScrollViewCtrl::Clear() {
  for (auto& cell : _cells)
    if (ScrollViewCell* c = cell.Get()) engine::GameObject::DestroyImmediate(&c->gameObject());
  _cells.clear();
}

ScrollViewCell* ScrollViewCtrl::AddCell() {
  engine::GameObject* root = CellRoot.Get();
  engine::GameObject* tmpl = CellTemplate.Get();
  if (!root || !tmpl) {
    engine::Log::Error("ScrollViewCtrl on " + gameObject().name() +
                       ": no cell template or container");
    return nullptr;
  }
  engine::GameObject* copy = engine::GameObject::Instantiate(*tmpl, root);
  if (!copy) return nullptr;
  auto* cell = copy->GetComponent<ScrollViewCell>();
  if (!cell) cell = copy->AddComponent<ScrollViewCell>();
  copy->SetActive(true);
  // Must come before Arrange, which takes the cell count, this cell included, from _cells.
  _cells.push_back(cell->ref<ScrollViewCell>());
  Arrange(cell, _cells.size() - 1);
  return cell;
}

std::vector<ScrollViewCell*> ScrollViewCtrl::Cells() const {
  std::vector<ScrollViewCell*> out;
  out.reserve(_cells.size());
  for (const auto& c : _cells)
    if (ScrollViewCell* cell = c.Get()) out.push_back(cell);
  return out;
}

void ScrollViewCtrl::Arrange(ScrollViewCell* cell, size_t index) {
  if (cellStep.x == 0 && cellStep.y == 0) return;
  auto* rt = cell->gameObject().GetComponent<engine::ui::RectTransform>();
  auto* base =
      CellTemplate.Get() ? CellTemplate->GetComponent<engine::ui::RectTransform>() : nullptr;
  if (!rt || !base) return;
  const float k = static_cast<float>(index);
  rt->anchoredPosition = {base->anchoredPosition.x + cellStep.x * k,
                          base->anchoredPosition.y + cellStep.y * k};
  // CellRoot is used unchecked here; AddCell has already tested it.
  if (auto* content = CellRoot->GetComponent<engine::ui::RectTransform>()) {
    const float n = static_cast<float>(_cells.size());
    const engine::Vec2 cellSize = base->sizeDelta;
    // The extent is the steps between cells, one cell, and the template's offset: with step -100,
    // three cells 80 high and the template at y -10, it is 200 + 80 + 10 = 290.
    if (cellStep.y != 0)
      content->sizeDelta.y =
          std::abs(cellStep.y) * (n - 1) + cellSize.y + std::abs(base->anchoredPosition.y);
    if (cellStep.x != 0)
      content->sizeDelta.x =
          std::abs(cellStep.x) * (n - 1) + cellSize.x + std::abs(base->anchoredPosition.x);
  }
}
