#pragma once
// The shop: the catalogue sorted into three lists by the asset an item is paid with (VRT bought,
// a QPL or QPLC NFT exchanged), and the purchase that pays an item by an on-chain transfer from
// the player's wallet to the backend's payee.
//
// Opening: the unfinished order the backend reports (created, never reported paid) is cancelled
// first, then the catalogue loads. The shop is made afresh on each opening (Back destroys it).
//
// One purchase: overlay shown -> the wallet has no unsettled transaction -> the wallet can pay
// (VRT balance in base units at least the price, or an NFT of the collection) -> order created
// -> transfer built, signed and sent -> poll every 5 s: the first check that finds the
// transaction settled, or the seventh tick (35 s) at the latest, sends the one paid report ->
// its answer hides the overlay and the notice panel says so. A refused or failed signature,
// and equally a wallet call that fails with an error (the transaction query, the holdings, the
// transfer's build), hide the overlay; an order already created is then cancelled at once.
// In the engine's editor a VRT purchase only creates the order and opens the wallet SDK's own
// send screen with the payee and the order's price. Closing the shop stops the poll and every step
// under way; the order left behind is cancelled at the next opening. The paid report grants nothing
// by itself: the backend books the item only once it has read the payment from the chain.
//
// Main thread only. Every step runs as a routine or timer of the shop, so an answer for a closed
// shop never reaches it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/protocol/StoreRecords.h"
#include "core/MonoTimer.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/ui/Widgets.h"
#include "ui/LoadingUI.h"
#include "ui/ScrollViewCtrl.h"
#include "ui/UIBase.h"
#include "wallet/WalletRecords.h"

// The shop's own notice panel, embedded in its layout; closing it only hides it.
class ShopTipsUI : public UIBase {
 public:
  engine::Ref<engine::ui::Button> BackBtn;
  engine::Ref<engine::ui::Button> JoinBtn;
  engine::Ref<engine::ui::Text> TipsText;

  void Awake() override;
  void Show() override { UIBase::Show(); }
  void Close() override { Hide(); }
  void Read(engine::FieldReader& fields) override;

  void SetTips(std::string str);
};

class ShopUI : public UIBase {
 public:
  // The texts keep the missing blanks between their words.
  static constexpr std::string_view kUnfinishedOrders =
      "YOU HAVE UNFINISHED ORDERS BEINGPROCESSED.PLEASE WAIT PATIENTLYFOR THEIR PROCESSING.";
  static constexpr std::string_view kInsufficient =
      "YOUR BALANCE IS INSUFFICIENT TOCOMPLETE THE PURCHASE.PLEASERECHARGE OR SWITCH THE "
      "WALLETWITH ENOUGH BALANCE.";
  static constexpr std::string_view kPaid =
      "You have paid successfully. The final confirmation of the on-chain transaction will be "
      "delayed for 5 to 10 minutes (may fail). Please wait patiently.";
  static constexpr float kPollSeconds = 5;
  static constexpr float kPollLimitSeconds = 30;  // the first tick past it reports paid

  engine::Ref<engine::ui::Button> BackBtn;
  // The notice's OK while it is up, else the shop's Back.
  engine::ui::Button* BackButton() const override;
  engine::Ref<ScrollViewCtrl> ShopList;
  engine::Ref<ScrollViewCtrl> QPLExList;
  engine::Ref<ScrollViewCtrl> KLNExList;
  engine::Ref<ShopTipsUI> Tips;
  engine::Ref<LoadingUI> loading;

  void Awake() override;
  void Show() override;
  void Read(engine::FieldReader& fields) override;
  void Refresh();

  void VRTBuy(int64_t propsId, int32_t quantity, std::string asset, std::string amount);
  void QPLBuy(int64_t propsId, int32_t quantity, std::string asset);
  void QPLCBuy(int64_t propsId, int32_t quantity, std::string asset);
  void CompleateOrder(PlarixApi::OrderData orderData, std::string receipt);
  void OrderPaid(PlarixApi::OrderData data, std::string receipt);
  void OrderCancel(PlarixApi::OrderData data, std::function<void(bool)> callback);
  // true and the wallet's unsettled transactions when there are any; false and nothing when
  // all are settled or the list could not be had.
  void CheckTransacions(std::function<void(bool, std::vector<TransacionData>)> callback);
  // true and the transaction when the wallet lists it (hash compared exactly) as settled.
  void CheckTransacion(std::string hash, std::function<void(bool, TransacionData)> callback);

  // The completion of the latest order sent (lives as long as its poll).
  struct Completion {
    PlarixApi::OrderData orderData;
    std::string receipt;
    float timing = 0;
    float time = kPollSeconds;
    bool isOver = false;
  };
  const Completion* completion() const { return _completion.get(); }
  bool buying() const { return _buying; }

 private:
  enum class Pay { VRT, QPL, QPLC };
  engine::Routine BuySteps(Pay pay, int64_t propsId, int32_t quantity, std::string asset,
                           std::string amount);
  // The editor's way: the order at once, then the wallet SDK's own send screen.
  engine::Routine EditorVRTBuy(int64_t propsId, int32_t quantity, std::string asset);
  void FillLists(const std::vector<PlarixApi::StoreItemData>& items);
  void EndPurchase();
  void ShowTips(std::string_view text);

  std::shared_ptr<Completion> _completion;
  MonoTimerHandle _poll;
  bool _buying = false;  // from a buy press until its outcome
};
