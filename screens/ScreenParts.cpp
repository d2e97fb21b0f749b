#include "screens/ScreenParts.h"

#include "engine/Browser.h"
#include "engine/Log.h"
#include "engine/Services.h"

namespace screens {

void SetChildText(engine::GameObject& root, std::string_view child, std::string text) {
  engine::GameObject* o = root.Find(child);
  if (auto* t = o ? o->GetComponent<engine::ui::Text>() : nullptr) t->text = std::move(text);
}

bool OpenLink(const std::string& url) {
  if (!engine::World::HasCurrent()) return false;
  engine::Browser* browser = engine::World::Current().services().browser.get();
  if (!browser) {
    engine::Log::Warning("no browser service to open a link");
    return false;
  }
  return browser->OpenURL(url);
}

}  // namespace screens
