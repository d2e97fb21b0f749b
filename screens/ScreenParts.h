#pragma once
// Small helpers the screens share for the parts their layouts give them.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"

namespace screens {

// Shows or hides the object a layout part sits on; nothing when the part is missing.
template <class T>
engine::GameObject* ObjectOf(const engine::Ref<T>& part) {
  T* p = part.Get();
  if constexpr (std::is_same_v<T, engine::GameObject>)
    return p;
  else
    return p ? &p->gameObject() : nullptr;
}
template <class T>
void SetShown(const engine::Ref<T>& part, bool shown) {
  if (engine::GameObject* o = ObjectOf(part)) o->SetActive(shown);
}
template <class T>
bool IsShown(const engine::Ref<T>& part) {
  engine::GameObject* o = ObjectOf(part);
  return o && o->activeSelf();
}

// Adds a click listener when the layout has the button.
inline void OnClick(const engine::Ref<engine::ui::Button>& button, std::function<void()> action) {
  if (auto* b = button.Get()) b->onClick.AddListener(std::move(action));
}

// Sets the text of the named descendant of `root`; nothing when it is missing or no text.
void SetChildText(engine::GameObject& root, std::string_view child, std::string text);

// Opens a link of the build settings in the system browser (logged when there is none).
bool OpenLink(const std::string& url);

}  // namespace screens
