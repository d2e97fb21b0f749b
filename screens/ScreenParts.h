#pragma once
// Small helpers the screens share for the parts their layouts give them.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIRoot.h"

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

// The T screen of the manager while it is shown and not closing; nothing otherwise.
template <class T>
T* ShownScreen() {
  UIRoot* root = UIRoot::Instance();
  T* ui = root ? root->FindUI<T>() : nullptr;
  return ui && ui->gameObject().activeInHierarchy() && !ui->gameObject().pendingDestroy() ? ui
                                                                                          : nullptr;
}

// The named child of a cell or panel: shown or hidden, or its text set; nothing when missing.
inline void SetChildShown(engine::GameObject& parent, std::string_view child, bool shown) {
  if (engine::GameObject* o = parent.Find(child)) o->SetActive(shown);
}
inline void SetChildText(engine::GameObject& parent, std::string_view child, std::string text) {
  if (engine::GameObject* o = parent.Find(child))
    if (auto* t = o->GetComponent<engine::ui::Text>()) t->text = std::move(text);
}

// Opens a link of the build settings in the system browser (logged when there is none). When it
// cannot be opened, at once or once the browser's opener gives up within a few seconds (watched
// on a routine of `host`, so a closed screen says nothing), the message dialog says so and shows
// the address for the player to open by hand.
bool OpenLink(const std::string& url, engine::Component* host = nullptr);
inline constexpr const char* kLinkNotOpened = "The link could not be opened. Its address:\n";

// The common message dialog with the busy text, Join hidden.
void ShowBusyTip();

// The main menu's balance asked again after something changed it (a purchase, a sign-in claim,
// a withdrawal); a failed answer says so. Nothing when the menu is not there.
void RefreshMenuBalance();

// Puts the picture at `url` into `image` once it has downloaded, on a routine of `host` (so a
// closed screen takes nothing), then calls `settled`. Without an address (no picture is set)
// nothing is asked for and nothing logged; then, and after a failed download, the image shows
// the picture its layout names (spritePath). `settled` runs in every case, at once when there
// is no address.
void ShowPicture(engine::Component& host, engine::ui::Image& image, const std::string& url,
                 std::function<void()> settled = nullptr);

}  // namespace screens
