// Template fields of the UI components (engine/TEMPLATES.md) and their registration.
//
// Enumerations are written as their names: "alignment": "TopLeft", "contentType": "Password".
// "sprite" of an Image is a resource path. References: Toggle "graphic" and "group", InputField
// "textComponent" and "placeholder", ScrollRect "content" and "viewport".
#include <array>
#include <string_view>
#include <utility>

#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Register.h"
#include "engine/ui/Widgets.h"

namespace engine::ui {
namespace {

// Text::Read compares these names exactly and case counts, so "topleft" finds nothing. The array
// size is written out, so a new row needs the 9 raised as well.
constexpr std::array<std::pair<std::string_view, TextAlignment>, 9> kAlignments{{
    {"TopLeft", TextAlignment::TopLeft},
    {"Top", TextAlignment::Top},
    {"TopRight", TextAlignment::TopRight},
    {"Left", TextAlignment::Left},
    {"Center", TextAlignment::Center},
    {"Right", TextAlignment::Right},
    {"BottomLeft", TextAlignment::BottomLeft},
    {"Bottom", TextAlignment::Bottom},
    {"BottomRight", TextAlignment::BottomRight},
}};

}  // namespace

// Values are taken as written, with no range check: an anchor of 1.5 ties that corner to a point
// beyond the parent's far edge.
void RectTransform::Read(FieldReader& f) {
  f.Get("anchorMin", anchorMin);
  f.Get("anchorMax", anchorMax);
  f.Get("pivot", pivot);
  f.Get("anchoredPosition", anchoredPosition);
  f.Get("sizeDelta", sizeDelta);
}

// matchWidthOrHeight is not limited here; CanvasScaleFactor clamps it to 0..1 when the scale is
// worked out.
void Canvas::Read(FieldReader& f) {
  f.Get("sortingOrder", sortingOrder);
  f.Get("referenceResolution", referenceResolution);
  f.Get("matchWidthOrHeight", matchWidthOrHeight);
}

void Graphic::Read(FieldReader& f) {
  f.Get("color", color);
  f.Get("raycastTarget", raycastTarget);
}

// The Graphic part is read first by an explicit call, because an override replaces the base Read;
// dropping the call would lose "color" and "raycastTarget".
void Text::Read(FieldReader& f) {
  Graphic::Read(f);
  f.Get("text", text);
  f.Get("fontSize", fontSize);
  f.Get("supportRichText", supportRichText);
  // The name goes into a local first, so an unknown one leaves the alignment member as it was and
  // only logs a warning.
  std::string align;
  if (f.Get("alignment", align)) {
    bool known = false;
    for (const auto& [name, value] : kAlignments)
      if (name == align) {
        alignment = value;
        known = true;
      }
    if (!known) Log::Warning("Text: unknown alignment \"" + align + "\"");
  }
}

void Image::Read(FieldReader& f) {
  Graphic::Read(f);
  f.Get("sprite", spritePath);
  f.Get("preserveAspect", preserveAspect);
}

void Selectable::Read(FieldReader& f) {
  f.Get("interactable", interactable);
}

// isOn_ is filled directly rather than through a setter, so setting the state here runs no toggle
// logic.
void Toggle::Read(FieldReader& f) {
  Selectable::Read(f);
  f.Get("isOn", isOn_);
  f.Get("graphic", graphic);
  f.Get("group", group);
}

void ToggleGroup::Read(FieldReader& f) {
  f.Get("allowSwitchOff", allowSwitchOff);
}

void InputField::Read(FieldReader& f) {
  Selectable::Read(f);
  std::string type;
  if (f.Get("contentType", type)) {
    if (type == "Standard")
      contentType = ContentType::Standard;
    else if (type == "Password")
      contentType = ContentType::Password;
    else
      Log::Warning("InputField: unknown contentType \"" + type + "\"");
  }
  f.Get("characterLimit", characterLimit);
  f.Get("readOnly", readOnly);
  std::string mask;
  // Exactly one byte is accepted. An empty or longer string is ignored without a warning, and so
  // is a single character that takes several bytes in UTF-8.
  if (f.Get("asteriskChar", mask) && mask.size() == 1) asteriskChar = mask[0];
  f.Get("textComponent", textComponent);
  f.Get("placeholder", placeholder);
  std::string value;
  // The text is applied last and through the setter, so the content type, character limit and
  // references from the same template are already in place when it runs.
  if (f.Get("text", value)) SetTextWithoutNotify(std::move(value));
}

void ScrollRect::Read(FieldReader& f) {
  f.Get("content", content);
  f.Get("viewport", viewport);
  f.Get("horizontal", horizontal);
  f.Get("vertical", vertical);
}

// The flag is raised before the first Add, so each type is added once however often this is
// called. Graphic gets no entry of its own: it is read only as the base part of Text and Image.
void RegisterUiComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  Registry::Add<RectTransform>("RectTransform");
  Registry::Add<Canvas>("Canvas");
  Registry::Add<Text>("Text");
  Registry::Add<Image>("Image");
  Registry::Add<RectMask>("RectMask");
  Registry::Add<Selectable>("Selectable");
  Registry::Add<Button>("Button");
  Registry::Add<Toggle>("Toggle");
  Registry::Add<ToggleGroup>("ToggleGroup");
  Registry::Add<InputField>("InputField");
  Registry::Add<ScrollRect>("ScrollRect");
}

}  // namespace engine::ui
