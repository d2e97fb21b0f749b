/*
 * Gives screens shared ways to open links, show messages, refresh the menu balance and load
 * pictures. The world, UIRoot and browser are looked up at each call and tested for null. OpenLink
 * and ShowPicture can go on after they return, on a routine of the host.
 */
#include "screens/ScreenParts.h"

#include "backend/PlarixUtility.h"
#include "engine/Browser.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Services.h"
#include "screens/GameMainUI.h"
#include "screens/ScreenRules.h"
#include "ui/NormalTipUI.h"

namespace screens {

namespace {

void SayNotOpened(const std::string& url) {
  if (UIRoot* root = UIRoot::Instance())
    if (auto* tip = root->Open<NormalTipUI>()) tip->SetTips(kLinkNotOpened + url, false, nullptr);
}

// The opener reports a browser it could not find by giving up soon after it started.
engine::Routine WatchOpener(engine::Browser* browser, std::string url) {
  // Polls once a frame for 300 frames, five seconds at 60 frames a second; a later failure is not
  // reported. The address is a parameter by value because the routine outlives the caller's
  // string.
  for (int frame = 0; frame < 5 * 60; ++frame) {
    co_await engine::NextFrame{};
    // The world or its browser may change between frames, so the kept pointer is compared with the
    // current service before it is used.
    if (!engine::World::HasCurrent() ||
        engine::World::Current().services().browser.get() != browser)
      co_return;
    if (browser->Failed(url)) {
      SayNotOpened(url);
      co_return;
    }
  }
}

}  // namespace

// True means only that the opener was started. Without a host nothing watches for a later failure.
bool OpenLink(const std::string& url, engine::Component* host) {
  if (!engine::World::HasCurrent()) return false;
  engine::Browser* browser = engine::World::Current().services().browser.get();
  if (!browser) {
    engine::Log::Warning("no browser service to open a link");
    SayNotOpened(url);
    return false;
  }
  if (!browser->OpenURL(url)) {
    SayNotOpened(url);
    return false;
  }
  if (host) host->StartRoutine(WatchOpener(browser, url));
  return true;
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
  // The host may outlive the image during the download, so the image is held by Ref; `settled` is
  // called even when it is gone.
  auto target = image.ref<engine::ui::Image>();
  host.StartRoutine(PlarixApi::PlarixUtility::loadImage(
      url, [target, settled = std::move(settled)](engine::Sprite sprite) {
        if (engine::ui::Image* img = target.Get()) img->sprite = std::move(sprite);
        if (settled) settled();
      }));
}

}  // namespace screens
