// Lists: one cell per record made from the template, filled by the owner's callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Layout.h"
#include "tests/ui/UiFixture.h"
#include "ui/ScrollViewCtrl.h"

namespace {

struct Row {
  std::string wallet;
  int score = 0;
};

// Loads a list whose template cell is an inactive child of the container that receives the cells.
// Each test starts with no records set.
class ListView : public UiFrameworkWorld {
 protected:
  void SetUp() override {
    UiFrameworkWorld::SetUp();
    // The position checks rest on these numbers: the template sits at y -10 and is 100 high, and
    // each further cell goes 120 lower.
    Write("UI/List", R"({"name": "List", "components": [
      {"type": "RectTransform", "sizeDelta": [800, 600]},
      {"type": "ScrollViewCtrl", "CellRoot": {"ref": "View/Content"},
       "CellTemplate": {"ref": "View/Content/Cell"}, "cellStep": [0, -120]}],
      "children": [{"name": "View", "components": [{"type": "RectTransform"}], "children": [
        {"name": "Content", "components": [{"type": "RectTransform", "sizeDelta": [800, 0]}],
         "children": [{"name": "Cell", "active": false, "components": [
           {"type": "RectTransform", "anchoredPosition": [0, -10], "sizeDelta": [800, 100]},
           {"type": "ScrollViewCell"}],
           "children": [{"name": "ScoreText", "components": [{"type": "Text"}]}]}]}]}]})");
    obj = engine::GameObject::Instantiate("UI/List");
    ASSERT_NE(obj, nullptr);
    list = obj->GetComponent<ScrollViewCtrl>();
    ASSERT_NE(list, nullptr);
    content = obj->Find("View/Content");
  }
  size_t LiveCellsUnderContent() const {
    // Counts the objects really in the tree, which shows leftovers that Cells() alone might not
    // list.
    return content->children().size() - 1;
  }  // less the template

  // Filled in by SetUp(). Tests use them unchecked, because a failed ASSERT there keeps the test
  // body from running.
  engine::GameObject* obj = nullptr;
  ScrollViewCtrl* list = nullptr;
  engine::GameObject* content = nullptr;
};

TEST_F(ListView, OneFilledCellPerRecordInOrder) {
  const std::vector<Row> rows = {{"0xa", 30}, {"0xb", 20}, {"0xc", 10}};
  std::vector<int> indices;
  list->SetDatas<Row>(rows, [&](int i, ScrollViewCell* cell, const Row& r) {
    indices.push_back(i);
    cell->gameObject().Find("ScoreText")->GetComponent<engine::ui::Text>()->text =
        std::to_string(r.score);
  });
  // No frame is stepped before this check: the callback must have run for all records, in order,
  // by the time SetDatas returns.
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
  auto cells = list->Cells();
  ASSERT_EQ(cells.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Row* r = cells[i]->GetData<Row>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->wallet, rows[i].wallet);
    EXPECT_TRUE(cells[i]->gameObject().activeSelf());
    EXPECT_EQ(cells[i]->gameObject().Find("ScoreText")->GetComponent<engine::ui::Text>()->text,
              std::to_string(rows[i].score));
    // Stacked one step apart below the template's place.
    auto* rt = cells[i]->gameObject().GetComponent<engine::ui::RectTransform>();
    // For the three cells this gives -10, -130 and -250. The height checked after the loop is two
    // steps of 120, one cell of 100 and the offset of 10, so 350.
    EXPECT_FLOAT_EQ(rt->anchoredPosition.y, -10.f - 120.f * float(i));
  }
  // The container grew to hold all three, so its scroll area scrolls over them.
  EXPECT_FLOAT_EQ(content->GetComponent<engine::ui::RectTransform>()->sizeDelta.y,
                  120.f * 2 + 100 + 10);
  EXPECT_FALSE(obj->Find("View/Content/Cell")->activeSelf());  // the template stays as it was
  // A record of another type reads as nothing.
  EXPECT_EQ(cells[0]->GetData<std::string>(), nullptr);
  // The type must match the stored record as a whole; that Row has an int member does not count.
  EXPECT_EQ(cells[0]->GetData<int>(), nullptr);
}

TEST_F(ListView, ASecondListReplacesTheFirstAtOnceAndAnEmptyOneLeavesNoCells) {
  // Three records first and then two, so a cell kept from the first list would show up in the
  // count. No callback is passed here, and the cells still carry their records.
  list->SetDatas<Row>({{"0xa", 1}, {"0xb", 2}, {"0xc", 3}});
  list->SetDatas<Row>({{"0xd", 4}, {"0xe", 5}});
  // Destroyed at once, not at the end of the frame.
  EXPECT_EQ(LiveCellsUnderContent(), 2u);
  auto cells = list->Cells();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0]->GetData<Row>()->wallet, "0xd");
  EXPECT_EQ(cells[1]->GetData<Row>()->wallet, "0xe");

  // Emptying the list must spare the template, as AddCell() below still has to make a cell.
  list->SetDatas<Row>({});
  EXPECT_TRUE(list->Cells().empty());
  EXPECT_EQ(LiveCellsUnderContent(), 0u);

  ScrollViewCell* added = list->AddCell();
  ASSERT_NE(added, nullptr);
  // A cell added by hand has no record until someone sets one.
  EXPECT_FALSE(added->data.has_value());
  // Clear() must also remove a cell that did not come from SetDatas.
  list->Clear();
  EXPECT_TRUE(list->Cells().empty());
}

}  // namespace
