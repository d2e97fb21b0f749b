#include "screens/ScreenParts.h"

#include "backend/PlarixUtility.h"
#include "engine/Browser.h"
#include "engine/Log.h"
#include "engine/Services.h"
#include "screens/GameMainUI.h"
#include "screens/ScreenRules.h"
#include "ui/NormalTipUI.h"

namespace screens {

bool OpenLink(const std::string& url) {
  if (!engine::World::HasCurrent()) return false;
  engine::Browser* browser = engine::World::Current().services().browser.get();
  if (!browser) {
    engine::Log::Warning("no browser service to open a link");
    return false;
  }
  return browser->OpenURL(url);
}

void ShowBusyTip() {
  if (UIRoot* root = UIRoot::Instance())
    if (auto* tip = root->Open<NormalTipUI>()) tip->SetTips(kBusyTip, false, nullptr);
}

void RefreshMenuBalance() {
  if (UIRoot* root = UIRoot::Instance())
    if (auto* menu = root->FindUI<GameMainUI>()) menu->RefreshVRT(true);
}

void ShowPicture(engine::Component& host, engine::ui::Image& image, const std::string& url,
                 std::function<void()> settled) {
  image.sprite = nullptr;  // the layout's picture until the download arrives
  if (url.empty()) {
    if (settled) settled();
    return;
  }
  auto target = image.ref<engine::ui::Image>();
  host.StartRoutine(PlarixApi::PlarixUtility::loadImage(
      url, [target, settled = std::move(settled)](engine::Sprite sprite) {
        if (engine::ui::Image* img = target.Get()) img->sprite = std::move(sprite);
        if (settled) settled();
      }));
}

}  // namespace screens
