#include <string>
#include <vector>

#include "UiFixture.h"

namespace engine::ui {
namespace {

using testing::UiWorld;

// Counts clicks of buttons by name.
class RouterTest : public UiWorld {
 protected:
  Button* Counted(GameObject* parent, const std::string& name, Rect r) {
    auto* b = Widget<Button>(parent, name, r);
    b->onClick.AddListener([this, name] { clicks_.push_back(name); });
    return b;
  }
  std::vector<std::string> TakeClicks() { return std::exchange(clicks_, {}); }
  std::vector<std::string> clicks_;
};

TEST_F(RouterTest, TheTopmostElementTakesThePress) {
  Button* back = Counted(canvasObj_, "Back", {0, 0, 400, 400});
  Counted(canvasObj_, "Front", {200, 200, 400, 400});       // later sibling: on top
  Counted(&back->gameObject(), "Child", {0, 0, 100, 100});  // child: above its parent

  Tap(Px(300, 300));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Front"});
  Tap(Px(50, 50));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Child"});
  Tap(Px(150, 150));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Back"});
  Tap(Px(900, 900));
  EXPECT_TRUE(TakeClicks().empty());

  // Canvases stack by sorting order, not by creation order.
  GameObject* overlay = GameObject::Create("Overlay");
  overlay->AddComponent<Canvas>()->sortingOrder = 5;
  Counted(overlay, "Overlay", {250, 250, 100, 100});
  GameObject* under = GameObject::Create("Under");
  under->AddComponent<Canvas>()->sortingOrder = -1;
  Counted(under, "Under", {0, 0, 1080, 1920});
  Tap(Px(300, 300));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Overlay"});
  Tap(Px(800, 1500));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Under"});
}

TEST_F(RouterTest, InactiveDisabledAndPassThroughElementsAreSkipped) {
  Counted(canvasObj_, "Below", {0, 0, 400, 400});
  Button* top = Counted(canvasObj_, "Top", {0, 0, 400, 400});
  GameObject* label = Element(canvasObj_, "Label", {0, 0, 400, 400});
  label->AddComponent<Text>()->text = "labels let presses through";
  auto* clear = Element(canvasObj_, "Clear", {0, 0, 400, 400})->AddComponent<Image>();
  clear->raycastTarget = false;

  Tap(Px(100, 100));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Top"});

  top->gameObject().SetActive(false);
  Tap(Px(100, 100));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Below"});

  top->gameObject().SetActive(true);
  top->SetEnabled(false);
  Tap(Px(100, 100));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Below"});

  // A picture that takes the pointer blocks what lies below it.
  clear->raycastTarget = true;
  Tap(Px(100, 100));
  EXPECT_TRUE(TakeClicks().empty());

  // An inactive canvas takes nothing.
  clear->raycastTarget = false;
  canvasObj_->SetActive(false);
  Tap(Px(100, 100));
  EXPECT_TRUE(TakeClicks().empty());
}

TEST_F(RouterTest, APressOnAPictureInsideAButtonGoesToTheButton) {
  Button* b = Counted(canvasObj_, "Buy", {0, 0, 400, 200});
  Element(&b->gameObject(), "Icon", {0, 0, 100, 100})->AddComponent<Image>();
  Tap(Px(50, 50));
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"Buy"});
}

TEST_F(RouterTest, ClickOnlyWhenReleasedOverTheButtonThatWasPressed) {
  Button* a = Counted(canvasObj_, "A", {0, 0, 200, 200});
  Counted(canvasObj_, "B", {400, 0, 200, 200});

  Press(Px(100, 100));
  EXPECT_TRUE(a->isPointerDown());
  MoveTo(Px(500, 100));
  Release();
  EXPECT_TRUE(TakeClicks().empty());  // released over B: neither clicks
  EXPECT_FALSE(a->isPointerDown());   // A still got its pointer-up

  Press(Px(100, 100));
  MoveTo(Px(300, 100));
  MoveTo(Px(120, 100));  // leaves and comes back
  Release();
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"A"});

  a->interactable = false;
  Tap(Px(100, 100));
  EXPECT_TRUE(TakeClicks().empty());
}

TEST_F(RouterTest, AButtonDestroyedWhilePressedIsForgotten) {
  Button* a = Counted(canvasObj_, "A", {0, 0, 200, 200});
  Press(Px(100, 100));
  GameObject::Destroy(&a->gameObject());
  Frame();
  EXPECT_EQ(PointerRouter::Of(world_).pressTarget(), nullptr);
  Release();
  EXPECT_TRUE(TakeClicks().empty());
}

// Records every pointer event and the disable hook, in order.
class Recorder : public Selectable {
 public:
  bool HandlesDrag() const override { return takesDrag; }
  void OnPointerDown(const PointerEventData& e) override {
    Selectable::OnPointerDown(e);
    log.push_back("down");
  }
  void OnPointerUp(const PointerEventData& e) override {
    Selectable::OnPointerUp(e);
    log.push_back("up");
  }
  void OnPointerClick(const PointerEventData&) override { log.push_back("click"); }
  void OnBeginDrag(const PointerEventData& e) override {
    log.push_back("begin " + std::to_string(int(e.position.x)));
  }
  void OnDrag(const PointerEventData& e) override {
    log.push_back("drag " + std::to_string(int(e.delta.x)));
  }
  void OnEndDrag(const PointerEventData&) override { log.push_back("end"); }
  void OnDisable() override {
    Selectable::OnDisable();
    log.push_back("disable");
  }
  bool takesDrag = true;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(RouterTest, SelectableDragEventsComeInOrder) {
  auto* r = Widget<Recorder>(canvasObj_, "Surface", {0, 0, 1080, 1920});
  Press({100, 100});
  MoveTo({105, 100});  // under the threshold: no drag yet
  MoveTo({115, 100});
  MoveTo({115, 100});  // held still: no drag event
  MoveTo({130, 100});
  Release();
  EXPECT_EQ(r->log, (Log{"down", "begin 115", "drag 10", "drag 15", "up", "click", "end"}));

  // A small wobble is still a tap.
  r->log.clear();
  Press({100, 100});
  MoveTo({104, 103});
  Release();
  EXPECT_EQ(r->log, (Log{"down", "up", "click"}));
}

TEST_F(RouterTest, ADisabledSelectableForgetsItsPressAndGetsNoMoreEvents) {
  auto* r = Widget<Recorder>(canvasObj_, "Surface", {0, 0, 1080, 1920});
  Press({100, 100});
  EXPECT_TRUE(r->isPointerDown());
  r->gameObject().SetActive(false);
  EXPECT_FALSE(r->isPointerDown());
  MoveTo({200, 100});
  Release();
  EXPECT_EQ(r->log, (Log{"down", "disable"}));
}

TEST_F(RouterTest, ADragFromAButtonGoesToTheScrollListAndCancelsTheClick) {
  // A 540-unit view (270 px) over 1620 units of content: 540 px can scroll out of sight.
  GameObject* view = Element(canvasObj_, "View", {0, 0, 540, 400});
  auto* scroll = view->AddComponent<ScrollRect>();
  view->AddComponent<RectMask>();
  GameObject* content = Element(view, "Content", {0, 0, 1620, 400});
  scroll->content = content->GetComponent<RectTransform>()->ref<RectTransform>();
  scroll->vertical = false;
  Button* cell = Counted(content, "Cell", {0, 0, 400, 400});
  // A recorder above the list that does not take drags: its drag goes nowhere.
  auto* still = Widget<Recorder>(canvasObj_, "Still", {0, 1000, 200, 200});
  still->takesDrag = false;

  Press(Px(200, 200));
  MoveTo(Px(100, 200));  // 50 px: a drag
  EXPECT_FALSE(cell->isPointerDown());
  MoveTo(Px(0, 200));
  Release();
  EXPECT_TRUE(TakeClicks().empty());
  // The content followed the finger from the press: 100 px of 540.
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 100.f / 540);

  // The content is masked by the view: a cell scrolled outside it cannot be pressed.
  Counted(content, "FarCell", {600, 0, 400, 400});
  scroll->SetHorizontalNormalizedPosition(0);
  Tap(Px(800, 200));  // on the screen and the content, outside the view
  EXPECT_TRUE(TakeClicks().empty());
  scroll->SetHorizontalNormalizedPosition(0.5f);
  Tap(Px(200, 200));  // FarCell now sits at 60..460 canvas units
  EXPECT_EQ(TakeClicks(), std::vector<std::string>{"FarCell"});

  Press(Px(100, 1100));
  MoveTo(Px(300, 1100));
  Release();
  EXPECT_EQ(still->log, (Log{"down", "up"}));  // released off it: no click, no drag events
}

TEST_F(RouterTest, APressElsewhereMovesTheSelection) {
  auto* a = Widget<Recorder>(canvasObj_, "A", {0, 0, 200, 200});
  Tap(Px(100, 100));
  auto& router = PointerRouter::Of(world_);
  EXPECT_EQ(router.selected(), a);
  Tap(Px(900, 900));
  EXPECT_EQ(router.selected(), nullptr);
}

}  // namespace
}  // namespace engine::ui
