/*
 * Drives toggles, input fields, scroll areas and buttons on a small canvas, partly by direct calls
 * and partly by a scripted finger whose presses, moves and releases each take one world step.
 * Listeners record what the widgets report, so the tests check the notices as well as the
 * resulting state. Widgets are placed in canvas units while the finger works in screen pixels, two
 * units to a pixel, so the expected scroll distances are twice the finger's travel. The
 * parameterised suites at the end reuse the input field fixture to check character filtering and
 * deletion byte by byte.
 */
#include <string>
#include <vector>

#include "UiFixture.h"

namespace engine::ui {
namespace {

using testing::UiWorld;

// --- Toggle ---------------------------------------------------------------------------------

using ToggleTest = UiWorld;

// A toggle starts on, so the first tap turns it off and the second turns it back on. The graphic's
// enabled flag must follow the state each time.
TEST_F(ToggleTest, ClickFlipsAndNotifiesOnlyOnChange) {
  auto* t = Widget<Toggle>(canvasObj_, "Music", {0, 0, 200, 200});
  auto* mark = Element(&t->gameObject(), "Mark", {0, 0, 50, 50})->AddComponent<Image>();
  t->graphic = mark->ref<Image>();
  std::vector<bool> seen;
  t->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });

  ASSERT_TRUE(t->isOn());
  Tap(Px(100, 100));
  EXPECT_FALSE(t->isOn());
  EXPECT_FALSE(mark->enabled());
  Tap(Px(100, 100));
  EXPECT_TRUE(t->isOn());
  EXPECT_TRUE(mark->enabled());
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));

  t->SetIsOn(true);  // no change: no notice
  // The silent setter still updates the state and the graphic; only the listener is skipped, so
  // the count stays at 2.
  t->SetIsOnWithoutNotify(false);
  EXPECT_FALSE(t->isOn());
  EXPECT_FALSE(mark->enabled());
  EXPECT_EQ(seen.size(), 2u);

  // The toggle is off here, so an accepted tap would turn it on and add a third notice.
  t->interactable = false;
  Tap(Px(100, 100));
  EXPECT_FALSE(t->isOn());
  EXPECT_EQ(seen.size(), 2u);
}

// The group's default forbids having none on. Switching one dot on must switch the others off,
// with a notice from the dot that was on.
TEST_F(ToggleTest, AGroupKeepsOneOn) {
  auto* group = canvasObj_->AddComponent<ToggleGroup>();
  std::vector<Toggle*> dots;
  for (int i = 0; i < 3; ++i) {
    auto* t = Widget<Toggle>(canvasObj_, "Dot" + std::to_string(i), {i * 200.f, 0, 100, 100});
    t->group = group->ref<ToggleGroup>();
    // Sets up a single lit dot, the first, without raising notices.
    t->SetIsOnWithoutNotify(i == 0);
    dots.push_back(t);
  }
  int offNotices = 0;
  dots[0]->onValueChanged.AddListener([&](bool on) { offNotices += on ? 0 : 1; });

  dots[2]->SetIsOn(true);
  EXPECT_FALSE(dots[0]->isOn());
  EXPECT_FALSE(dots[1]->isOn());
  EXPECT_TRUE(dots[2]->isOn());
  EXPECT_EQ(offNotices, 1);

  // The third dot starts at 2 * 200 = 400 units and is 100 wide, so (450, 50) is its centre.
  Tap(Px(450, 50));  // a click on the one that is on leaves it on
  EXPECT_TRUE(dots[2]->isOn());
  // With this flag set, the same tap that was refused above turns the last lit dot off.
  group->allowSwitchOff = true;
  Tap(Px(450, 50));
  EXPECT_FALSE(dots[2]->isOn());
}

// --- InputField -----------------------------------------------------------------------------

class InputFieldTest : public UiWorld {
 protected:
  // The text and hint are children covering the whole field, so a tap at (100, 50) lands on them
  // as well and must still focus the field. The button at y 1000 to 1200 gives the tests something
  // else to press.
  InputFieldTest() {
    field = Widget<InputField>(canvasObj_, "Login", {0, 0, 600, 100});
    shown = Element(&field->gameObject(), "Text", {0, 0, 600, 100})->AddComponent<Text>();
    hint = Element(&field->gameObject(), "Hint", {0, 0, 600, 100})->AddComponent<Text>();
    field->textComponent = shown->ref<Text>();
    field->placeholder = hint->ref<Text>();
    field->onValueChanged.AddListener([this](const std::string& s) { changes.push_back(s); });
    field->onEndEdit.AddListener([this](const std::string& s) { ends.push_back(s); });
    Widget<Button>(canvasObj_, "Elsewhere", {0, 1000, 200, 200});
  }
  InputField* field;
  Text* shown;
  Text* hint;
  // Every notice in order: texts reported by onValueChanged, and texts reported when an edit ends.
  std::vector<std::string> changes, ends;
};

TEST_F(InputFieldTest, TypingNeedsFocusAndAPressElsewhereEndsTheEdit) {
  // Without focus the typed text is dropped and no change is reported, which is why the list
  // checked below starts at "a@b".
  field->TypeText("ignored");
  EXPECT_EQ(field->text(), "");

  Tap(Px(100, 50));
  ASSERT_TRUE(field->isFocused());
  EXPECT_EQ(InputField::Focused(), field);
  field->TypeText("a@b");
  field->TypeText("\n.io\t");  // one line: control characters are dropped
  EXPECT_EQ(field->text(), "a@b.io");
  EXPECT_EQ(shown->text, "a@b.io");
  EXPECT_FALSE(hint->enabled());
  field->Backspace();
  // One notice per call, not per character: two TypeText calls and one Backspace give three
  // entries.
  EXPECT_EQ(changes, (std::vector<std::string>{"a@b", "a@b.io", "a@b.i"}));

  // (100, 1100) is the centre of the other button. Pressing it takes the focus away and reports
  // the final text once.
  Tap(Px(100, 1100));
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(InputField::Focused(), nullptr);
  EXPECT_EQ(ends, (std::vector<std::string>{"a@b.i"}));
  field->TypeText("x");
  EXPECT_EQ(field->text(), "a@b.i");
}

// text() keeps the real value, while displayText() and the Text component hold only the mask. The
// mask has one star per character, so the two-byte character must count once.
TEST_F(InputFieldTest, PasswordShowsOneMaskPerCharacterAndNoMarkup) {
  field->contentType = InputField::ContentType::Password;
  field->SetText("s3cr\xC3\xA9t");  // 6 characters, 7 bytes
  EXPECT_EQ(field->text(), "s3cr\xC3\xA9t");
  EXPECT_EQ(field->displayText(), "******");
  EXPECT_EQ(shown->text, "******");
  EXPECT_EQ(shown->text.find("s3cr"), std::string::npos);

  // Markup typed by a user must appear literally. If the tags were interpreted, the plain text
  // would be just "x".
  field->contentType = InputField::ContentType::Standard;
  field->SetText("<color=red>x</color>");
  EXPECT_EQ(PlainText(shown->Lines()), "<color=red>x</color>");
}

// With a limit of 3, four two-byte characters are cut from 8 bytes to 6. A limit counted in bytes
// would leave 3 bytes and split the second character.
TEST_F(InputFieldTest, CharacterLimitCountsCharactersNotBytes) {
  field->characterLimit = 3;
  field->SetText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // four two-byte characters
  EXPECT_EQ(field->text(), "\xC3\xA9\xC3\xA9\xC3\xA9");
  Tap(Px(100, 50));
  field->TypeText("z");
  EXPECT_EQ(field->text(), "\xC3\xA9\xC3\xA9\xC3\xA9");
  field->Backspace();  // a whole character goes
  EXPECT_EQ(field->text(), "\xC3\xA9\xC3\xA9");
  // Two characters are held, so only the first "z" fits and the second is dropped.
  field->TypeText("zz");
  EXPECT_EQ(field->text(), "\xC3\xA9\xC3\xA9z");
  // Backspace on an empty text does nothing, and the hint is shown again because the text is
  // empty.
  field->SetText("");
  field->Backspace();
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(hint->enabled());
}

// Read-only blocks focus by tapping, but SetText from code still works.
TEST_F(InputFieldTest, ReadOnlyAndHiddenFieldsTakeNoTyping) {
  field->readOnly = true;
  field->SetText("shown only");
  Tap(Px(100, 50));
  EXPECT_FALSE(field->isFocused());

  field->readOnly = false;
  Tap(Px(100, 50));
  ASSERT_TRUE(field->isFocused());
  field->gameObject().SetActive(false);  // its screen closes mid-edit
  EXPECT_FALSE(field->isFocused());
  EXPECT_TRUE(ends.empty());  // listeners may be closing with it: no end-edit notice
  EXPECT_EQ(InputField::Focused(), nullptr);
  // Activating the object again does not give the focus back, so the "x" is dropped.
  field->gameObject().SetActive(true);
  field->TypeText("x");
  EXPECT_EQ(field->text(), "shown only");
}

// --- ScrollRect -----------------------------------------------------------------------------

class ScrollTest : public UiWorld {
 protected:
  // Content is 3240 units wide in a 1080-unit view, which leaves 2160 hidden. With anchors and
  // pivot at the left edge, its x runs from 0 on the first page to -2160 on the last, matching
  // normalised positions 0 to 1.
  ScrollTest() {
    // A horizontal pager: 1080-unit view (the whole screen width) over 3 pages of content.
    GameObject* view = Element(canvasObj_, "Pager", {0, 500, 1080, 800});
    scroll = view->AddComponent<ScrollRect>();
    content = Element(view, "Content", {0, 0, 3240, 800})->GetComponent<RectTransform>();
    scroll->content = content->ref<RectTransform>();
    scroll->vertical = false;
    scroll->onValueChanged.AddListener([this](Vec2 v) { values.push_back(v.x); });
  }
  // Takes screen pixels, not canvas units. The finger passes through the midpoint, so the drag
  // spans four frames: press, two moves and release.
  void Drag(Vec2 from, Vec2 to) {
    Press(from);
    MoveTo({(from.x + to.x) / 2, (from.y + to.y) / 2});
    MoveTo(to);
    Release();
  }
  ScrollRect* scroll;
  RectTransform* content;
  std::vector<float> values;
};

TEST_F(ScrollTest, DragMovesTheContentWithTheFingerAlongScrollingAxesOnly) {
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0);
  // The whole distance from the press point counts: no part of the 270 px is lost to recognising
  // the drag.
  Drag({400, 500}, {130, 560});  // 270 px left = 540 units of 2160 hidden; 60 px up ignored
  EXPECT_FLOAT_EQ(content->anchoredPosition.x, -540);
  EXPECT_FLOAT_EQ(content->anchoredPosition.y, 0);
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0.25f);
  EXPECT_FALSE(scroll->isDragging());
  ASSERT_FALSE(values.empty());
  EXPECT_FLOAT_EQ(values.back(), 0.25f);
}

// The first drag covers 2500 px, or 5000 units, far past the 2160 hidden; the second covers 5800
// units back. The finger also leaves the screen, and the drag must keep following it.
TEST_F(ScrollTest, DragIsClampedAtBothEnds) {
  Drag({500, 500}, {-2000, 500});
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 1);
  EXPECT_FLOAT_EQ(content->anchoredPosition.x, -2160);
  Drag({100, 500}, {3000, 500});
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0);
  EXPECT_FLOAT_EQ(content->anchoredPosition.x, 0);
}

// Half of 2160 gives x = -1080. A position of 7 is limited to 1, and listeners are told the
// limited value, not the one asked for.
TEST_F(ScrollTest, SettingTheNormalisedPositionMovesAndClamps) {
  scroll->SetHorizontalNormalizedPosition(0.5f);
  EXPECT_FLOAT_EQ(content->anchoredPosition.x, -1080);
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0.5f);
  scroll->SetHorizontalNormalizedPosition(7);
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 1);
  EXPECT_EQ(values, (std::vector<float>{0.5f, 1}));
}

TEST_F(ScrollTest, ContentThatShrankIsPutBackInTheView) {
  scroll->SetHorizontalNormalizedPosition(1);
  // Now 2160 - 1080 = 1080 units are hidden, so the old x of -2160 is out of range. The step pulls
  // it back to -1080, which is still the far end.
  content->sizeDelta.x = 2160;  // a page removed
  Frame();
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 1);
  EXPECT_FLOAT_EQ(content->anchoredPosition.x, -1080);

  // The hidden width would be negative here, so the position reads 0 and setting it to 1 must
  // leave the content at x = 0.
  content->sizeDelta.x = 500;  // smaller than the view: nothing to scroll
  Frame();
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0);
  scroll->SetHorizontalNormalizedPosition(1);
  EXPECT_FLOAT_EQ(content->anchoredPosition.x, 0);
}

// A pager's shape: a second drag handler on the scroll area's object, reading the position the
// scroll area has reached.
class PagerProbe : public Component, public PointerHandler {
 public:
  // Asks for drags only, so the probe takes no part in presses.
  bool HandlesPress() const override { return false; }
  bool HandlesDrag() const override { return true; }
  void OnBeginDrag(const PointerEventData&) override {
    begin = scroll->horizontalNormalizedPosition();
  }
  void OnEndDrag(const PointerEventData&) override { end = scroll->horizontalNormalizedPosition(); }
  ScrollRect* scroll = nullptr;
  // -1 lies outside the 0 to 1 range, so a handler that was not called shows up in the checks.
  float begin = -1, end = -1;
};

TEST_F(ScrollTest, EveryDragHandlerOnTheScrollAreaSeesTheDrag) {
  scroll->SetHorizontalNormalizedPosition(0.5f);
  auto* probe = scroll->gameObject().AddComponent<PagerProbe>();
  // Must be set before the drag, because both handlers read through this pointer.
  probe->scroll = scroll;
  Drag({200, 500}, {470, 500});  // 270 px right = 540 units: back by a quarter
  // The start is seen before the content moves and the end after its last move: 0.5 - 540 / 2160 =
  // 0.25.
  EXPECT_FLOAT_EQ(probe->begin, 0.5f);
  EXPECT_FLOAT_EQ(probe->end, 0.25f);
}

// Anchors and pivot at the top make y = 0 the top of the list, and scrolling down raises y. The
// normalised position runs the other way: at y = 400 of 800 it reads 1 - 0.5 = 0.5, and at 0 the
// list sits at y = 800.
TEST_F(ScrollTest, VerticalPositionReadsOneAtTheTop) {
  // A list 1200 units tall in a 400-unit view, hung from the view's top edge.
  GameObject* view = Element(canvasObj_, "List", {0, 0, 600, 400});
  auto* list = view->AddComponent<ScrollRect>();
  list->horizontal = false;
  auto* items = GameObject::Create("Items", view)->AddComponent<RectTransform>();
  items->anchorMin = items->anchorMax = {0, 1};
  items->pivot = {0, 1};
  items->sizeDelta = {600, 1200};
  list->content = items->ref<RectTransform>();
  EXPECT_FLOAT_EQ(list->verticalNormalizedPosition(), 1);
  Drag({100, 100}, {100, 300});  // 200 px up = 400 units of 800 hidden: towards the bottom
  EXPECT_FLOAT_EQ(list->verticalNormalizedPosition(), 0.5f);
  EXPECT_FLOAT_EQ(items->anchoredPosition.x, 0);
  list->SetVerticalNormalizedPosition(0);
  EXPECT_FLOAT_EQ(items->anchoredPosition.y, 800);
}

// --- Button ---------------------------------------------------------------------------------

using ButtonTest = UiWorld;

// The first listener clears the list in the middle of a click. The second must still run for that
// click, and the next click must reach neither.
TEST_F(ButtonTest, ListenersMayRemoveListenersWhileClicked) {
  auto* b = Widget<Button>(canvasObj_, "Claim", {0, 0, 100, 100});
  int first = 0, second = 0;
  b->onClick.AddListener([&] {
    ++first;
    b->onClick.RemoveAllListeners();
  });
  b->onClick.AddListener([&] { ++second; });
  b->Click();
  b->Click();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);  // the running click still reaches every listener it started with
  EXPECT_EQ(b->onClick.listenerCount(), 0u);

  int clicks = 0;
  b->onClick.AddListener([&] { ++clicks; });
  // Click() on an inactive object must not reach its listeners, even when called from code.
  b->gameObject().SetActive(false);
  b->Click();
  EXPECT_EQ(clicks, 0);
}

}  // namespace
// Typed text, byte for byte: what the field keeps of it.
struct TypedCase {
  // Becomes part of the test's name, so it must be unique in the suite and made of letters and
  // digits.
  const char* name;
  // std::string rather than a C string, so that a text may contain a zero byte.
  std::string typed, kept;
};

// The leading :: is needed: inside engine::ui a plain "testing" would find the fixture's own
// namespace.
class TypedTextTest : public InputFieldTest, public ::testing::WithParamInterface<TypedCase> {};

// The tap comes first because typing without focus is dropped, which would leave the text empty in
// every case.
TEST_P(TypedTextTest, KeepsOnlyPrintableText) {
  Tap(Px(100, 50));
  field->TypeText(GetParam().typed);
  EXPECT_EQ(field->text(), GetParam().kept);
}

// Only the unwanted character goes, not what follows it: after the escape byte is dropped, "[31m"
// stays as ordinary text. The NUL case passes its length, 5, since a plain literal would end at
// the zero byte. Literals are split where the next letter is a hex digit, because "\x7fc" would be
// read as one escape. In the malformed case each broken sequence vanishes while the letters around
// it stay, including the cut-off one at the end.
INSTANTIATE_TEST_SUITE_P(
    Characters, TypedTextTest,
    ::testing::Values(TypedCase{"EscapeSequence", "\x1b[31mred", "[31mred"},
                      TypedCase{"NulAndDel",
                                std::string("a\0b\x7f"
                                            "c",
                                            5),
                                "abc"},
                      TypedCase{"C1NextLineAndCsi",
                                "a\xC2\x85"
                                "b\xC2\x9B"
                                "c",
                                "abc"},
                      TypedCase{"RightToLeftOverride", "user\xE2\x80\xAEgnp.exe", "usergnp.exe"},
                      TypedCase{"EmbeddingsAndPop",
                                "\xE2\x80\xAA"
                                "a\xE2\x80\xAB"
                                "b\xE2\x80\xAC",
                                "ab"},
                      TypedCase{"Isolates",
                                "\xE2\x81\xA6"
                                "x\xE2\x81\xA9",
                                "x"},
                      TypedCase{"Marks",
                                "\xE2\x80\x8F"
                                "a\xE2\x80\x8E"
                                "b\xD8\x9C",
                                "ab"},
                      TypedCase{"MalformedUtf8",
                                "a\xFF"
                                "b\xC0\xAF"
                                "c\xED\xA0\x80"
                                "d\xE2\x82",
                                "abcd"},
                      TypedCase{"PrintableKept",
                                "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                                "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// What one Backspace removes from the end of the text.
struct BackspaceCase {
  const char* name;
  std::string before, after;
};

class BackspaceTest : public InputFieldTest, public ::testing::WithParamInterface<BackspaceCase> {};

TEST_P(BackspaceTest, RemovesOneWholeCharacter) {
  // SetText needs no focus; the tap then focuses the field, as it would be when a user presses
  // Backspace.
  field->SetText(GetParam().before);
  Tap(Px(100, 50));
  field->Backspace();
  EXPECT_EQ(field->text(), GetParam().after);
}

// A character here is what the reader sees as one, however many code points it takes: the family
// is 18 bytes and goes in one step. Flags are pairs of indicators, counted from the start of their
// run. Four lose the last pair, while three lose only the unpaired third; pairing from the end
// would wrongly leave one. A modifier with nothing before it is still removed by itself.
INSTANTIATE_TEST_SUITE_P(
    Characters, BackspaceTest,
    ::testing::Values(
        BackspaceCase{"Ascii", "ab", "a"},
        BackspaceCase{"ThumbWithSkinTone", "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "a"},
        BackspaceCase{"FamilyJoinedByZwj",
                      "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
                      "a"},
        BackspaceCase{"HeartWithVariationSelector", "x\xE2\x9D\xA4\xEF\xB8\x8F", "x"},
        BackspaceCase{"Keycap", "#1\xEF\xB8\x8F\xE2\x83\xA3", "#"},
        BackspaceCase{"CombiningAccent", "ne\xCC\x81", "n"},
        BackspaceCase{"TwoFlags",
                      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
                      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
        BackspaceCase{"OddIndicator", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9",
                      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
        BackspaceCase{"AloneModifier", "\xF0\x9F\x8F\xBD", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace engine::ui
