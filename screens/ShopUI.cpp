/*
 * Loads the catalogue into the shop's lists and carries a purchase from the pressed cell to the
 * paid report. Show deals with a leftover order and then calls Refresh, whose answer FillLists
 * turns into cells. A cell's button starts BuySteps, the routine that checks the wallet, creates
 * the order and sends the transfer; CompleateOrder then polls the wallet until OrderPaid reports
 * the order. BuySteps sets _buying and EndPurchase clears it, so a way out that skipped
 * EndPurchase would leave the overlay up and later presses ignored.
 */
#include "screens/ShopUI.h"

#include <algorithm>
#include <cctype>

#include "backend/Plarix.h"
#include "backend/PlarixNet.h"
#include "backend/PlarixUtility.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "ui/NormalTipUI.h"
#include "ui/ScrollViewCell.h"
#include "ui/UIRoot.h"
#include "wallet/WalletSDK.h"

using PlarixApi::OrderData;
using PlarixApi::Plarix;
using screens::OnClick;

namespace {

// Used to compare contract addresses, whose hex letters may differ in case between the wallet and
// the backend. The lambda takes an unsigned char because std::tolower is undefined for negative
// values other than EOF.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return char(std::tolower(ch)); });
  return text;
}

// An answer that a routine awaits (`co_await box;`); shared, so a callback that outlives the
// routine writes into memory that is still there.
template <class T>
struct Box {
  bool done = false;
  T value{};
  bool Done() const { return done; }
  // The value is stored before the flag is raised, so whoever sees done also finds the answer in
  // place.
  void Set(T v) {
    value = std::move(v);
    done = true;
  }
};

// The wallet's transactions as the wallet SDK lists them: `failed` when the query itself failed,
// `listed` when the answer carried a `result` list.
struct TransactionList {
  bool failed = false;
  bool listed = false;
  std::vector<TransacionData> result;
};

// Fills `out` by reference, so the caller's list must outlive the await; the callers keep it in
// their own routine frame. A missing SDK and a refused query both set `failed`, while an answer
// without a readable list leaves both flags false and the result empty.
engine::Routine ListTransactions(TransactionList& out) {
  WalletCore* core = WalletSDK::Sdk();
  if (!core) {
    out.failed = true;
    engine::Log::Error("shop: no wallet SDK to list the wallet's transactions");
    co_return;
  }
  WalletCallResult answer;
  co_await core->TransactionsOf(core->CurrentAddress(),
                                [&](WalletCallResult r) { answer = std::move(r); });
  if (!answer.isSuccess) {
    out.failed = true;
    engine::Log::Error("shop: the wallet's transactions could not be listed: " + answer.data);
    co_return;
  }
  // "result" absent (or not a list) is told apart from an empty list.
  const auto object = PlarixApi::ParseJsonObject(answer.data);
  // contains is tested before the subscript, so "result" is read only when the key is there.
  if (!object || !object->contains("result") || !(*object)["result"].is_array()) co_return;
  if (auto parsed = PlarixApi::ReadRecord<Transactions>(answer.data)) {
    out.listed = true;
    out.result = std::move(parsed->result);
  }
}

engine::ui::Text* TextAt(engine::GameObject& cell, std::string_view path) {
  engine::GameObject* o = cell.Find(path);
  return o ? o->GetComponent<engine::ui::Text>() : nullptr;
}

// The pointer points into `item` and is good only as long as that item lives. Null means the item
// is not sold for this asset; with several prices in one asset the first one counts.
const PlarixApi::PriceInfo* FirstPrice(const PlarixApi::StoreItemData& item,
                                       std::string_view asset) {
  for (const auto& price : item.prices)
    if (price.asset == asset) return &price;
  return nullptr;
}

}  // namespace

// ---- notice panel ----

void ShopTipsUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("JoinBtn", JoinBtn);
  fields.Get("TipsText", TipsText);
}

void ShopTipsUI::Awake() {
  OnClick(BackBtn, [this] { Close(); });
  OnClick(JoinBtn, [] { OpenCommunityLink(); });
}

void ShopTipsUI::SetTips(std::string str) {
  if (auto* t = TipsText.Get()) t->text = std::move(str);
}

// ---- catalogue ----

void ShopUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("ShopList", ShopList);
  fields.Get("QPLExList", QPLExList);
  fields.Get("KLNExList", KLNExList);
  fields.Get("Tips", Tips);
  fields.Get("loading", loading);
}

engine::ui::Button* ShopUI::BackButton() const {
  const ShopTipsUI* tips = Tips.Get();
  if (tips && tips->gameObject().activeSelf()) return tips->BackBtn.Get();
  return BackBtn.Get();
}

void ShopUI::Awake() {
  OnClick(BackBtn, [this] { Close(); });
}

void ShopUI::Show() {
  UIBase::Show();
  if (auto* l = loading.Get()) l->Show();
  for (auto* list : {&ShopList, &QPLExList, &KLNExList})
    if (auto* l = list->Get()) l->Clear();
  // Not scoped to the shop: the check runs on the backend client's object.
  auto self = ref<ShopUI>();
  Plarix::Instance()->Rquest<PlarixApi::StoreOrderUnfinishedResult>(
      PlarixApi::StoreOrderUnfinishedRquest{},
      [self](std::shared_ptr<PlarixApi::StoreOrderUnfinishedResult> r) {
        ShopUI* ui = self.Get();
        // The ref gives null once the shop is gone. The order is then left alone, and the next
        // opening asks for it again.
        if (!ui) return;
        // An orderId of 0 in a successful answer means there is no unfinished order, and the
        // catalogue loads at once.
        if (Plarix::isSuccess(r) && r->data.order.orderId != 0) {
          engine::Log::Info("shop: cancelling the unfinished order " +
                            std::to_string(r->data.order.orderId));
          // The result of the cancel is ignored: the catalogue loads whether or not the backend
          // accepted it, so a refused cancel cannot keep the shop empty.
          ui->OrderCancel(r->data.order, [self](bool) {
            if (ShopUI* ui = self.Get()) ui->Refresh();
          });
          return;
        }
        ui->Refresh();
      });
}

// Hides the overlay that Show put up before it asks for the catalogue, so a refused or lost list
// never leaves the screen covered. The request is tied to the shop, which is why its callback may
// use `this` directly.
void ShopUI::Refresh() {
  if (auto* l = loading.Get()) l->Hide();
  Plarix::Instance()->Rquest<PlarixApi::StoreItemsListResult>(
      PlarixApi::StoreItemsListRquest{},
      [this](std::shared_ptr<PlarixApi::StoreItemsListResult> r) {
        if (!Plarix::isSuccess(r)) {
          if (auto* tip = UIRoot::Instance()->Open<NormalTipUI>())
            tip->SetTips(screens::kBusyTip, false, nullptr);
          return;
        }
        FillLists(r->data.list);
      },
      this);
}

// Runs one shared fill over the three lists, each with its own asset and way to pay. An item with
// both a VRT and a QPL price therefore appears in two lists, each time with the price of that
// list.
void ShopUI::FillLists(const std::vector<PlarixApi::StoreItemData>& items) {
  engine::Resources& resources = gameObject().world().resources();
  auto fill = [&](const engine::Ref<ScrollViewCtrl>& part, const char* asset, Pay pay) {
    ScrollViewCtrl* list = part.Get();
    if (!list) return;
    std::vector<PlarixApi::StoreItemData> priced;
    for (const auto& item : items)
      if (FirstPrice(item, asset)) priced.push_back(item);
    list->SetDatas<PlarixApi::StoreItemData>(
        priced, [&, asset, pay](int, ScrollViewCell* cell, const PlarixApi::StoreItemData& item) {
          // The dereference holds because `priced` contains only items for which FirstPrice found
          // this asset.
          const PlarixApi::PriceInfo price = *FirstPrice(item, asset);
          engine::GameObject& root = cell->gameObject();
          const std::string quantity = "x" + std::to_string(price.quantity);
          // The two cell layouts name their children differently: a bought item has "numText", a
          // description and a price on its button, an exchanged one only "NumText". The lookup
          // goes by these names, so their case matters.
          if (pay == Pay::VRT) {
            const auto en = item.description.find("en");
            if (auto* t = TextAt(root, "DisText"))
              t->text = en == item.description.end() ? std::string() : en->second;
            if (auto* t = TextAt(root, "numText")) t->text = quantity;
            // Amount and asset are joined without a blank: amount "10" in VRT reads "10VRT".
            if (auto* t = TextAt(root, "BuyBtn/PriceText")) t->text = price.amount + price.asset;
          } else if (auto* t = TextAt(root, "NumText")) {
            t->text = quantity;
          }
          if (engine::GameObject* icon = root.Find("Icon")) {
            const std::string sprite = "ItemIcon/" + std::to_string(item.propsId);
            // An item whose sprite is not among the resources has its icon hidden, so the layout's
            // own picture is not shown as if it belonged to the item.
            const bool found = resources.Exists(sprite);
            if (auto* img = icon->GetComponent<engine::ui::Image>(); img && found)
              img->spritePath = sprite;
            icon->SetActive(found);
          }
          engine::GameObject* button = root.Find(pay == Pay::VRT ? "BuyBtn" : "ExchangeBtn");
          auto* b = button ? button->GetComponent<engine::ui::Button>() : nullptr;
          if (!b) return;
          const int64_t id = item.propsId;
          // The listener keeps its own copies of the id and the price, because the item reference
          // is only good during this call while a press can come much later.
          b->onClick.AddListener([this, pay, id, price] {
            if (pay == Pay::VRT)
              VRTBuy(id, price.quantity, price.asset, price.amount);
            else if (pay == Pay::QPL)
              QPLBuy(id, price.quantity, price.asset);
            else
              QPLCBuy(id, price.quantity, price.asset);
          });
        });
  };
  fill(ShopList, "VRT", Pay::VRT);
  fill(QPLExList, "QPL", Pay::QPL);
  fill(KLNExList, "QPLC", Pay::QPLC);
}

// ---- purchase ----

void ShopUI::VRTBuy(int64_t propsId, int32_t quantity, std::string asset, std::string amount) {
  StartRoutine(BuySteps(Pay::VRT, propsId, quantity, std::move(asset), std::move(amount)));
}

// An exchange has no amount to compare, since one NFT of the collection pays for it; the empty
// string only fills the parameter that the VRT way uses.
void ShopUI::QPLBuy(int64_t propsId, int32_t quantity, std::string asset) {
  StartRoutine(BuySteps(Pay::QPL, propsId, quantity, std::move(asset), std::string()));
}

void ShopUI::QPLCBuy(int64_t propsId, int32_t quantity, std::string asset) {
  StartRoutine(BuySteps(Pay::QPLC, propsId, quantity, std::move(asset), std::string()));
}

void ShopUI::ShowTips(std::string_view text) {
  if (auto* tips = Tips.Get()) {
    tips->Show();
    tips->SetTips(std::string(text));
  }
}

// Ends the purchase for the player: the overlay goes and a new press is accepted. It does not
// touch the order itself; cancelling or reporting that is up to the caller.
void ShopUI::EndPurchase() {
  if (auto* l = loading.Get()) l->Hide();
  _buying = false;
}

// The whole purchase as one routine, in an order that matters: all wallet checks come before the
// order is created, so a player who cannot pay leaves nothing behind at the backend. After a
// successful send the routine ends with _buying still set, and the answer to the paid report
// clears it.
engine::Routine ShopUI::BuySteps(Pay pay, int64_t propsId, int32_t quantity, std::string asset,
                                 std::string amount) {
  // A second press during a purchase ends here, before it could show the overlay again or create a
  // second order.
  if (_buying) co_return;
  _buying = true;
  if (auto* l = loading.Get()) l->Show();
  if (pay == Pay::VRT && gameObject().world().services().platform == engine::Platform::Editor) {
    co_await EditorVRTBuy(propsId, quantity, std::move(asset));
    co_return;
  }

  TransactionList transactions;
  co_await ListTransactions(transactions);
  if (transactions.failed) {
    // Nothing was created yet: the overlay goes and the player may press again.
    EndPurchase();
    co_return;
  }
  // One unsettled transaction is enough to refuse.
  const bool unsettled = std::any_of(transactions.result.begin(), transactions.result.end(),
                                     [](const TransacionData& t) { return !t.settled(); });
  if (unsettled) {
    ShowTips(kUnfinishedOrders);
    EndPurchase();
    co_return;
  }

  // The box is shared with the callback, so a late answer still has somewhere to write after the
  // routine is gone.
  auto holdings = std::make_shared<Box<std::shared_ptr<NFTsResult>>>();
  WalletSDK::Instance()->GetTokensAndNFTs(
      [holdings](std::shared_ptr<NFTsResult> r) { holdings->Set(std::move(r)); });
  co_await holdings;
  // An answer without holdings leaves `held` null; both searches are then skipped and the purchase
  // ends with the insufficient-balance notice.
  const NFTsResultData* held = holdings->value ? &holdings->value->result : nullptr;
  // Also serves as the verdict of the search below: it stays empty unless the wallet holds
  // something that can pay.
  std::string contract;  // the token's or the NFT's collection
  std::string tokenId;
  if (held && pay == Pay::VRT) {
    const std::string vrt = Lower(Plarix::VRTAddress.value_or(std::string()));
    const auto price = PlarixApi::PlarixUtility::CovertToVRTAmount(amount);
    for (const TokenData& token : held->tokens) {
      // With no VRT address known no token can match, so the purchase is refused. The comparison
      // ignores case, but `contract` keeps the wallet's own spelling.
      if (vrt.empty() || Lower(token.address) != vrt) continue;
      const auto balance = walletfmt::ParseDecimal(token.amount);
      const auto needed = price ? walletfmt::ParseDecimal(*price) : std::nullopt;
      // Both sides are parsed as decimals rather than compared as text, where "9" would rank above
      // "10". A balance equal to the price is enough, and a side that cannot be parsed counts as
      // not enough. The search stops at the first entry for the token either way.
      if (balance && needed && *balance >= *needed) contract = token.address;
      break;
    }
  } else if (held) {
    std::vector<std::string> collections;
    for (const auto& a : pay == Pay::QPL ? Plarix::QPLAddress : Plarix::QPLCAddress)
      collections.push_back(Lower(a));
    // Takes the first NFT the wallet lists from any of the accepted collections; the player is not
    // asked which one to give. Its tokenId and address later go into the transfer.
    for (const NftData& nft : held->nfts) {
      if (std::find(collections.begin(), collections.end(), Lower(nft.address)) ==
          collections.end())
        continue;
      contract = nft.address;
      tokenId = nft.tokenId;
      break;
    }
  }
  if (contract.empty()) {
    ShowTips(kInsufficient);
    EndPurchase();
    co_return;
  }

  PlarixApi::StoreOrderCreateRquest create;
  create.propsId = static_cast<int32_t>(propsId);
  create.quantity = quantity;
  create.asset = asset;
  auto created = std::make_shared<Box<std::shared_ptr<PlarixApi::StoreOrderCreateResult>>>();
  Plarix::Instance()->Rquest<PlarixApi::StoreOrderCreateResult>(
      create, [created](auto r) { created->Set(std::move(r)); }, this);
  co_await created;
  if (!Plarix::isSuccess(created->value)) {
    EndPurchase();
    if (pay == Pay::VRT)
      if (auto* tip = UIRoot::Instance()->Open<NormalTipUI>())
        tip->SetTips(screens::kBusyTip, false, nullptr);
    co_return;
  }
  // A copy, so that giveUp and the poll can hand the order on without depending on the answer
  // object.
  const OrderData order = created->value->data.order;
  // From here on an order exists: every way out that does not send the transfer cancels it.
  auto giveUp = [this, order](const std::string& why) {
    engine::Log::Warning("shop: order " + std::to_string(order.orderId) + " not paid: " + why);
    EndPurchase();
    OrderCancel(order, nullptr);
  };
  const auto payee = created->value->data.payee.find(PlarixApi::PlarixNet::chainName());
  if (payee == created->value->data.payee.end() || payee->second.empty()) {
    giveUp("the backend named no payee for this chain");
    co_return;
  }
  std::shared_ptr<WalletTask<std::string>> built;
  if (pay == Pay::VRT) {
    // The order's price, not the catalogue's, decides the transfer.
    const auto units = PlarixApi::PlarixUtility::CovertToVRTAmount(order.price);
    const auto value = units ? walletfmt::ParseDecimal(*units) : std::nullopt;
    if (!value) {
      giveUp("the order's price is not an amount");
      co_return;
    }
    // The token path sends an amount of `contract`, the NFT path below one tokenId of it. Both
    // yield a task that may carry an error instead of a transaction, which is tested before its
    // value is used.
    built =
        WalletSDK::Instance()->GetEVMTransacionUnsupportEip1559(payee->second, contract, *value);
  } else {
    built = WalletSDK::Instance()->GetEVMTransacionByErc721(tokenId, payee->second, contract);
  }
  co_await built;
  WalletCore* core = WalletSDK::Sdk();
  if (!built->ok() || !core) {
    giveUp("the transfer could not be built: " + built->error);
    co_return;
  }
  WalletCallResult sent;
  co_await core->SignAndSend(*built->value, [&](WalletCallResult r) { sent = std::move(r); });
  if (!sent.isSuccess) {
    giveUp("signing or sending failed: " + sent.data);
    co_return;
  }
  // The transfer is out, so the order is no longer cancelled here. sent.data serves as the receipt
  // for the backend and as the hash that the poll looks for in the wallet's list.
  CompleateOrder(order, sent.data);
}

engine::Routine ShopUI::EditorVRTBuy(int64_t propsId, int32_t quantity, std::string asset) {
  // In the editor the wallet SDK's own send screen pays; the shop's part ends with the order.
  PlarixApi::StoreOrderCreateRquest create;
  create.propsId = static_cast<int32_t>(propsId);
  create.quantity = quantity;
  create.asset = std::move(asset);
  auto created = std::make_shared<Box<std::shared_ptr<PlarixApi::StoreOrderCreateResult>>>();
  Plarix::Instance()->Rquest<PlarixApi::StoreOrderCreateResult>(
      create, [created](auto r) { created->Set(std::move(r)); }, this);
  co_await created;
  // Placed before the success check, so a refused order releases the shop as well. No poll or paid
  // report follows on this path.
  EndPurchase();
  if (!Plarix::isSuccess(created->value)) co_return;
  const auto& d = created->value->data;
  const auto payee = d.payee.find(PlarixApi::PlarixNet::chainName());
  const auto units = PlarixApi::PlarixUtility::CovertToVRTAmount(d.order.price);
  WalletCore* core = WalletSDK::Sdk();
  if (payee == d.payee.end() || !units || !Plarix::VRTAddress || !core) {
    engine::Log::Warning("shop: the editor's send screen lacks a payee, an amount or the token");
    co_return;
  }
  core->OpenTokenSend(*Plarix::VRTAddress, payee->second, *units);
}

// The state is shared by the poll, the pending checks and completion(), so a check that answers
// after a later tick still sees the current isOver.
void ShopUI::CompleateOrder(OrderData orderData, std::string receipt) {
  auto state = std::make_shared<Completion>();
  state->orderData = std::move(orderData);
  state->receipt = std::move(receipt);
  _completion = state;
  _poll = MonoTimer::Loop(
      kPollSeconds,
      [this, state] {
        // Adds 5 per tick. After the sixth tick timing is 30, which is not past the limit of 30;
        // the seventh makes it 35 and reports without waiting for a settled transaction.
        state->timing += state->time;
        if (!state->isOver)
          CheckTransacion(state->receipt, [this, state](bool settled, TransacionData) {
            // Several checks can be under way at once when the wallet answers slowly. The first
            // one to find the transaction settled sets isOver, and the others then stop here, so
            // one order gets one report.
            if (!settled || state->isOver) return;
            state->isOver = true;
            OrderPaid(state->orderData, state->receipt);
          });
        if (state->timing > kPollLimitSeconds && !state->isOver) {
          OrderPaid(state->orderData, state->receipt);
          state->isOver = true;
        }
      },
      &gameObject());
}

// Sends the receipt together with the chain's name. The overlay and _buying stay until the answer
// comes, so no new purchase can start between the transfer and the report.
void ShopUI::OrderPaid(OrderData data, std::string receipt) {
  PlarixApi::StoreOrderPaidRquest rq;
  rq.orderId = data.orderId;
  rq.chain = PlarixApi::PlarixNet::chainName();
  rq.receipt = std::move(receipt);
  Plarix::Instance()->Rquest<PlarixApi::StoreOrderPaidResult>(
      rq,
      [this](std::shared_ptr<PlarixApi::StoreOrderPaidResult>) {
        EndPurchase();
        ShowTips(kPaid);
        screens::RefreshMenuBalance();
      },
      this);
}

void ShopUI::OrderCancel(OrderData data, std::function<void(bool)> callback) {
  PlarixApi::StoreOrderCancelRquest rq;
  rq.orderId = data.orderId;
  rq.cancellationReason = 1;
  Plarix::Instance()->Rquest<PlarixApi::StoreOrderCancelResult>(
      rq,
      [callback = std::move(callback)](std::shared_ptr<PlarixApi::StoreOrderCancelResult> r) {
        if (callback) callback(Plarix::isSuccess(r));
      },
      this);
}

void ShopUI::CheckTransacions(std::function<void(bool, std::vector<TransacionData>)> callback) {
  // The lambda captures nothing and takes the callback as a parameter: a routine keeps its
  // parameters in its own frame, whereas captures would die with the lambda when this method
  // returns.
  auto steps = [](std::function<void(bool, std::vector<TransacionData>)> cb) -> engine::Routine {
    TransactionList list;
    co_await ListTransactions(list);
    std::vector<TransacionData> unsettled;
    for (auto& t : list.result)
      if (!t.settled()) unsettled.push_back(std::move(t));
    if (unsettled.empty())
      cb(false, {});
    else
      cb(true, std::move(unsettled));
  };
  StartRoutine(steps(std::move(callback)));
}

void ShopUI::CheckTransacion(std::string hash, std::function<void(bool, TransacionData)> callback) {
  auto steps = [](std::string hash,
                  std::function<void(bool, TransacionData)> cb) -> engine::Routine {
    TransactionList list;
    co_await ListTransactions(list);
    // The first entry with this hash decides. An unknown hash, an unsettled transaction and a
    // failed query all answer false, so the poll simply tries again at its next tick.
    for (const auto& t : list.result) {
      if (t.hash != hash) continue;
      if (t.settled())
        cb(true, t);
      else
        cb(false, {});
      co_return;
    }
    cb(false, {});
  };
  StartRoutine(steps(std::move(hash), std::move(callback)));
}
