/*
 * Loads a JSON layout through the engine's resource lookup and checks the object tree built from
 * it: field values, defaults, component references and the fallback for a bad value. It then
 * clones live objects and checks that the clones carry run-time values and point at their own
 * parts. The fixture writes the layout into a temporary folder, hands the world a resource root
 * there and registers the UI component types, all before a test instantiates "UI/Panel" under the
 * canvas.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "UiFixture.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/Template.h"
#include "engine/ui/Register.h"

namespace engine::ui {
namespace {

// References are paths from the layout's root, such as "Pass/Label". The root's ScrollRect names
// Content before the children appear, so a reference can only be settled once its target has been
// built. Where "component" is left out, the type of the field being filled decides which component
// is meant.
constexpr const char* kLayout = R"({
  "name": "Panel",
  "components": [
    { "type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
    { "type": "ScrollRect", "content": { "ref": "Content", "component": "RectTransform" },
      "vertical": false }
  ],
  "children": [
    { "name": "Content", "components": [
        { "type": "RectTransform", "pivot": [0, 0.5], "sizeDelta": [3000, 100] } ] },
    { "name": "Pass", "components": [
        { "type": "RectTransform", "sizeDelta": [400, 80] },
        { "type": "InputField", "contentType": "Password", "characterLimit": 4, "text": "abcdef",
          "textComponent": { "ref": "Pass/Label" } } ],
      "children": [ { "name": "Label", "components": [
        { "type": "Text", "alignment": "TopLeft", "fontSize": 20, "color": [1, 0, 0, 1] } ] } ] },
    { "name": "Music", "components": [
        { "type": "Toggle", "isOn": false, "interactable": false, "graphic": { "ref": "Music/On" } } ],
      "children": [ { "name": "On", "components": [
        { "type": "Image", "sprite": "ItemIcon/7", "raycastTarget": false } ] } ] },
    { "name": "Odd", "components": [ { "type": "Text", "alignment": "Middle" } ] }
  ]
})";

class TemplateTest : public testing::UiWorld {
 protected:
  TemplateTest() {
    // The process id keeps test processes that run side by side out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("engine_ui_layouts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "UI");
    // The unnamed stream closes at the end of this statement, so the layout is complete on disk
    // before a test loads it.
    std::ofstream(dir_ / "UI" / "Panel.json") << kLayout;
    // world_ holds a pointer to services_, so resources set after the base constructor still reach
    // it.
    services_.resources = std::make_unique<Resources>(dir_);
    RegisterUiComponents();
  }
  ~TemplateTest() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(TemplateTest, EveryWidgetIsRegistered) {
  for (const char* name : {"RectTransform", "Canvas", "Text", "Image", "RectMask", "Selectable",
                           "Button", "Toggle", "ToggleGroup", "InputField", "ScrollRect"})
    EXPECT_TRUE(Registry::Has(name)) << name;
}

TEST_F(TemplateTest, ALayoutReadsFieldsAndReferences) {
  // Capturing has to start before the layout loads, because the warning checked at the end is
  // logged during Instantiate.
  LogCapture log;
  GameObject* panel = GameObject::Instantiate("UI/Panel", canvasObj_);
  ASSERT_NE(panel, nullptr);

  auto* scroll = panel->GetComponent<ScrollRect>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->content.Get(), panel->Find("Content")->GetComponent<RectTransform>());
  // The layout leaves "horizontal" out, so this is the component's own default, while "vertical"
  // was switched off.
  EXPECT_TRUE(scroll->horizontal);
  EXPECT_FALSE(scroll->vertical);
  EXPECT_EQ(panel->Find("Content")->GetComponent<RectTransform>()->pivot, (Vec2{0, 0.5f}));

  auto* pass = panel->Find("Pass")->GetComponent<InputField>();
  auto* label = panel->Find("Pass/Label")->GetComponent<Text>();
  ASSERT_NE(pass, nullptr);
  // The limit of 4 also applies to text from a layout: "abcdef" is cut to "abcd", which then gives
  // four mask characters.
  EXPECT_EQ(pass->text(), "abcd");
  EXPECT_EQ(pass->textComponent.Get(), label);
  EXPECT_EQ(label->text, "****");  // shown masked from its first frame on
  EXPECT_EQ(label->alignment, TextAlignment::TopLeft);
  EXPECT_EQ(label->fontSize, 20);
  EXPECT_EQ(label->color, (Color{1, 0, 0, 1}));

  auto* music = panel->Find("Music")->GetComponent<Toggle>();
  auto* on = panel->Find("Music/On")->GetComponent<Image>();
  EXPECT_FALSE(music->isOn());
  EXPECT_FALSE(music->interactable);
  // Loading "isOn": false must also reach the referenced graphic, although no click or setter has
  // run.
  EXPECT_FALSE(on->enabled());
  EXPECT_EQ(on->spritePath, "ItemIcon/7");
  EXPECT_FALSE(on->raycastTarget);

  // An unknown enum name does not fail the load: the text falls back to Center and the bad value
  // is logged.
  EXPECT_EQ(panel->Find("Odd")->GetComponent<Text>()->alignment, TextAlignment::Center);
  EXPECT_TRUE(log.Contains("unknown alignment \"Middle\""));
}

TEST_F(TemplateTest, CopiesCarryCurrentValuesAndReferencesIntoTheCopy) {
  // The score pop-up's shape: a picture with a "Text" child changed at run time.
  GameObject* pop = Element(canvasObj_, "AddScore", {10, 20, 100, 50});
  auto* img = pop->AddComponent<Image>();
  img->color = {1, 1, 0, 0.5f};
  GameObject* label = GameObject::Create("Text", pop);
  label->AddComponent<Text>()->text = "+5";

  GameObject* copy = GameObject::Instantiate(*pop, canvasObj_);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetComponent<Image>()->color, (Color{1, 1, 0, 0.5f}));
  EXPECT_EQ(copy->Find("Text")->GetComponent<Text>()->text, "+5");
  EXPECT_EQ(copy->GetComponent<RectTransform>()->anchoredPosition, (Vec2{10, 20}));

  GameObject* panel = GameObject::Instantiate("UI/Panel", canvasObj_);
  ASSERT_NE(panel, nullptr);
  GameObject* second = GameObject::Instantiate(*panel, canvasObj_);
  ASSERT_NE(second, nullptr);
  // Both sides are looked up in the second panel. A reference copied as it stood would still point
  // into the first panel and fail here.
  EXPECT_EQ(second->Find("Music")->GetComponent<Toggle>()->graphic.Get(),
            second->Find("Music/On")->GetComponent<Image>());
  EXPECT_EQ(second->GetComponent<ScrollRect>()->content.Get(),
            second->Find("Content")->GetComponent<RectTransform>());
}

}  // namespace
}  // namespace engine::ui
