#pragma once
// Registers every UI component type with engine::Registry under its class name, so layouts in
// JSON can use them ("RectTransform", "Canvas", "Text", "Image", "RectMask", "Selectable",
// "Button", "Toggle", "ToggleGroup", "InputField", "ScrollRect"). Safe to call more than once.
namespace engine::ui {

void RegisterUiComponents();

}  // namespace engine::ui
