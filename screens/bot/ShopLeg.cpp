// The tour's shop leg: Shop on the main menu -> the catalogue -> Buy on the first item of the
// VRT list -> the outcome in the shop's notice panel -> OK -> Back to the main menu. The
// purchase pays with the wallet's VRT on the chain, as a player's does. A platform whose menu has
// no shop button (the backend's entrance switches know phones and the web only) skips the leg
// with the step marked false.
#include "screens/GameMainUI.h"
#include "screens/ScreenParts.h"
#include "screens/ShopUI.h"
#include "screens/bot/Autoplay.h"
#include "ui/ScrollViewCell.h"
#include "ui/UIRoot.h"

namespace {

// Frames for the catalogue, and for a purchase: its poll reports paid within 35 s of frame time.
constexpr int kCatalogueFrames = 3000;
constexpr int kPurchaseFrames = 6000;

template <class T>
T* Live() {
  return screens::ShownScreen<T>();
}

class ShopLeg : public AutoplayLeg {
 public:
  const char* name() const override { return "shop"; }

  bool Step(AutoplayDriver& d) override {
    switch (_stage) {
      case Stage::Open: {
        auto* menu = Live<GameMainUI>();
        if (!menu) return d.Waited(kCatalogueFrames, "main menu for the shop"), false;
        engine::GameObject* button = screens::ObjectOf(menu->ShopBtn);
        if (!button || !button->activeInHierarchy()) {
          // The entrance switches arrive with the menu; give them a moment.
          if (d.waited() < 120) return false;
          d.Mark("shop", false);
          d.Detail("shop", "no shop button on this platform");
          return true;
        }
        if (!d.Tap(button)) return d.Fail("Shop cannot be pressed"), false;
        return Go(d, Stage::Catalogue);
      }
      case Stage::Catalogue: {
        auto* shop = Live<ShopUI>();
        ScrollViewCtrl* list = shop ? shop->ShopList.Get() : nullptr;
        if (!list || list->Cells().empty() || shop->loading->gameObject().activeSelf())
          return d.Waited(kCatalogueFrames, "shop catalogue"), false;
        ScrollViewCell* cell = list->Cells().front();
        const auto* item = cell->GetData<PlarixApi::StoreItemData>();
        engine::GameObject* price = cell->gameObject().Find("BuyBtn/PriceText");
        _item = item ? std::to_string(item->propsId) : "?";
        _price = price ? price->GetComponent<engine::ui::Text>()->text : "?";
        d.Line("ShopUI", "buying " + _item + " for " + _price);
        if (!d.Tap(cell->gameObject().Find("BuyBtn")))
          return d.Fail("Buy cannot be pressed"), false;
        return Go(d, Stage::Buying);
      }
      case Stage::Buying: {
        auto* shop = Live<ShopUI>();
        if (!shop) return d.Fail("the shop went away during the purchase"), false;
        const bool told = shop->Tips->gameObject().activeSelf();
        if (!told || shop->loading->gameObject().activeSelf())
          return d.Waited(kPurchaseFrames, "purchase outcome"), false;
        const std::string outcome = shop->Tips->TipsText->text;
        d.Mark("shop", outcome == ShopUI::kPaid);
        d.Detail("shop", _item + " for " + _price + ": " + outcome);
        if (!d.Tap(screens::ObjectOf(shop->Tips->BackBtn)))
          return d.Fail("OK cannot be pressed"), false;
        return Go(d, Stage::Closing);
      }
      case Stage::Closing: {
        auto* shop = Live<ShopUI>();
        if (shop) {
          if (shop->Tips->gameObject().activeSelf()) return d.Waited(60, "notice closing"), false;
          if (!d.Tap(screens::ObjectOf(shop->BackBtn)))
            return d.Fail("Back cannot be pressed"), false;
          return false;
        }
        if (!Live<GameMainUI>())
          return d.Waited(kCatalogueFrames, "main menu after the shop"), false;
        return true;
      }
    }
    return false;
  }

 private:
  enum class Stage { Open, Catalogue, Buying, Closing };
  bool Go(AutoplayDriver& d, Stage next) {
    _stage = next;
    d.Restart();
    return false;
  }
  Stage _stage = Stage::Open;
  std::string _item, _price;
};

}  // namespace

std::unique_ptr<AutoplayLeg> MakeShopLeg() {
  return std::make_unique<ShopLeg>();
}
