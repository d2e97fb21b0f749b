// The shop against the reference backend with a wallet double whose chain the test scripts: the
// catalogue's three lists, the purchase's refusals, the poll's timing on the engine's fixed frame
// time, and the orders a failed or abandoned purchase leaves behind.
#include "engine/Log.h"
#include "screens/ShopUI.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/screens/ShopCells.h"
#include "ui/NormalTipUI.h"
#include "ui/ScrollViewCell.h"

namespace screentest {
namespace {

constexpr float kDt = 1.0f / 60.0f;
// The hash SignAndSend answers with. TransactionsOf lists the sent transaction under it, and the
// order's receipt must equal it.
constexpr const char* kHash = "0x1111111111111111111111111111111111111111111111111111111111111111";

// The double's chain: the wallet's transactions and the transfer it builds and sends.
class ShopWallet : public FakeWallet {
 public:
  std::vector<TransacionData> listed;  // what the wallet lists besides the one it sent
  // Each of these flags makes one step of a purchase fail: listing the transactions, building the
  // transfer, or signing it.
  bool listFails = false;
  bool buildFails = false;
  bool signFails = false;
  // The sent transaction reads settled from this query on (counting from 1 after sending);
  // 0: never.
  int settledAtQuery = 0;
  int queries = 0;  // transaction queries after sending
  // Also counts queries made before sending, so a test can show that the wallet was not asked at
  // all.
  int allQueries = 0;
  bool sent = false;
  // The zero point for the poll timings the tests measure.
  float sentAt = -1;  // world time of the send
  std::string erc721TokenId, erc721Contract, erc20Receiver;
  BigNumber erc20Amount = 0;
  // Must be set before a purchase reaches SignAndSend, which reads the time from it.
  engine::World* world = nullptr;

  engine::Routine TransactionsOf(std::string, Done done) override {
    ++allQueries;
    // Counted before the status is worked out below, so the first query after sending is number 1.
    // With settledAtQuery at 2, that query reads status 1 (pending) and the next reads 3
    // (settled).
    if (sent) ++queries;
    if (listFails) return Soon(WalletCallResult::Fail("node down"), std::move(done));
    nlohmann::json list = nlohmann::json::array();
    for (const auto& t : listed) list.push_back({{"hash", t.hash}, {"status", t.status}});
    if (sent)
      list.push_back(
          {{"hash", kHash}, {"status", settledAtQuery > 0 && queries >= settledAtQuery ? 3 : 1}});
    return Soon(WalletCallResult::Ok(nlohmann::json{{"result", list}}.dump()), std::move(done));
  }
  engine::Routine Erc20TransferData(std::string, std::string receiver, BigNumber amount,
                                    Done done) override {
    // Receiver and amount are recorded even when the build is set to fail.
    erc20Receiver = receiver;
    erc20Amount = amount;
    return Soon(buildFails ? WalletCallResult::Fail("no node") : Data(), std::move(done));
  }
  engine::Routine Erc721TransferData(std::string contract, std::string, std::string,
                                     std::string tokenId, Done done) override {
    erc721Contract = contract;
    erc721TokenId = tokenId;
    return Soon(buildFails ? WalletCallResult::Fail("no node") : Data(), std::move(done));
  }
  engine::Routine EstimateGas(std::string, std::string, std::string, std::string,
                              Done done) override {
    return Soon(WalletCallResult::Ok(R"({"result":"0x5208"})"), std::move(done));
  }
  engine::Routine SuggestedGasFees(Done done) override {
    return Soon(WalletCallResult::Ok(R"({"result":{"high":{"maxFeePerGas":1.5}}})"),
                std::move(done));
  }
  // Only records its arguments, joined by spaces. Nothing counts as sent, so `sent` stays false.
  void OpenTokenSend(std::string token, std::string receiver, std::string amount) override {
    tokenSend = token + " " + receiver + " " + amount;
  }
  std::string tokenSend;
  engine::Routine SignAndSend(std::string, Done done) override {
    // A refusal leaves `sent` false, so the transaction list does not gain a pending entry that
    // would block the next purchase.
    if (signFails) return Soon(WalletCallResult::Fail("refused by the player"), std::move(done));
    sent = true;
    sentAt = float(world->time().time);
    return Soon(WalletCallResult::Ok(kHash), std::move(done));
  }

 private:
  static WalletCallResult Data() { return WalletCallResult::Ok(R"({"result":"0xa9059cbb"})"); }
  // Answers one frame later and not inside the call, so the shop has to cope with a real wait at
  // each wallet step. Both parameters are taken by value because they must outlive the suspension.
  static engine::Routine Soon(WalletCallResult r, Done done) {
    co_await engine::NextFrame{};
    done(std::move(r));
  }
};

// Puts a ShopWallet in place of the base fixture's wallet and logs in with it. Each test then
// scripts the wallet through shopWallet_ and reads the outcome from the shop's screen, the
// wallet's records and the backend's database.
class Shop : public ScreensWorld {
 protected:
  void SetUp() override {
    ScreensWorld::SetUp();
    auto wallet = std::make_shared<ShopWallet>();
    // The address and login carry over from the base fixture's wallet, so the replacement stands
    // for the same player.
    wallet->address = wallet_->address;
    wallet->login = wallet_->login;
    wallet->world = world_.get();
    shopWallet_ = wallet;
    // Both pointers share one object: wallet_ is the base fixture's handle, shopWallet_ gives
    // access to the scripting fields.
    wallet_ = wallet;
    WalletSDK::SetCore(wallet);
    LogIn();
    root_ = Manager();
    using PlarixApi::Plarix;
    // The addresses are copied from the backend's own table, so the client and the backend agree
    // on which contract each symbol means.
    vrt_ = ServerText("SELECT address FROM contract_addresses WHERE symbol = 'VRT'");
    qpl_ = ServerText("SELECT address FROM contract_addresses WHERE symbol = 'QPL'");
    qplc_ = ServerText("SELECT address FROM contract_addresses WHERE symbol = 'QPLC'");
    Plarix::VRTAddress = vrt_;
    Plarix::QPLAddress = {qpl_};
    Plarix::QPLCAddress = {qplc_};
    // The token's address in another letter case than the backend's: compared without case.
    SetHoldings("10000000000000000000", {{qpl_, "7"}, {qpl_, "8"}, {qplc_, "9"}});
  }

  // Replaces everything the wallet reports as held. An empty `vrtUnits` leaves the VRT token out
  // altogether, which is a different case from a balance of zero.
  void SetHoldings(const std::string& vrtUnits,
                   const std::vector<std::pair<std::string, std::string>>& nfts) {
    nlohmann::json tokens = nlohmann::json::array();
    std::string upper = vrt_;
    // Starts at 2 to keep the "0x" prefix as it is.
    for (size_t i = 2; i < upper.size(); ++i) upper[i] = char(std::toupper(upper[i]));
    if (!vrtUnits.empty())
      tokens.push_back({{"decimals", 18}, {"amount", vrtUnits}, {"address", upper}});
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [contract, id] : nfts)
      list.push_back({{"address", contract}, {"tokenId", id}});
    shopWallet_->holdings =
        nlohmann::json{{"result", {{"native", "0"}, {"nfts", list}, {"tokens", tokens}}}}.dump();
  }

  // The catalogue loads after the screen opens, so this waits for the first cells. A test that
  // changes items in the database for the list to show must do so before calling it.
  ShopUI* OpenShop() {
    ShopUI* shop = root_->Open<ShopUI>();
    EXPECT_TRUE(shop);
    EXPECT_TRUE(StepUntil([&] { return !shop->ShopList->Cells().empty(); }));
    return shop;
  }

  std::string Text(ScrollViewCell* cell, std::string_view path) {
    engine::GameObject* o = cell ? cell->gameObject().Find(path) : nullptr;
    auto* t = o ? o->GetComponent<engine::ui::Text>() : nullptr;
    return t ? t->text : "<none>";
  }
  bool TapIn(ScrollViewCell* cell, std::string_view path) {
    return cell && Tap(cell->gameObject().Find(path));
  }
  // Buys item 20002 (10 VRT) with the shop's Buy button.
  void PressBuy(ShopUI* shop) { ASSERT_TRUE(TapIn(CellOf(shop->ShopList.Get(), 20002), "BuyBtn")); }

  // "<hidden>" is returned while the notice is closed, because its label may still hold the text
  // of an earlier purchase.
  std::string TipsText(ShopUI* shop) {
    return shop->Tips->gameObject().activeSelf() ? shop->Tips->TipsText->text : "<hidden>";
  }
  bool Loading(ShopUI* shop) { return shop->loading->gameObject().activeSelf(); }
  // Joins the statuses in order of creation, such as "3,3" for two cancelled orders. group_concat
  // gives NULL when there are no rows, and COALESCE turns that into "".
  std::string OrderStatuses() {
    return ServerText(
        "SELECT COALESCE(group_concat(status), '') FROM (SELECT status FROM "
        "shop_orders ORDER BY id)");
  }
  // Counts the reports by their path in the captured log, so the LogCapture has to exist before
  // the purchase starts.
  int PaidReports(const engine::LogCapture& log) {
    int n = 0;
    for (const auto& line : log.lines())
      if (line.text.find("/store/order:paid") != std::string::npos) ++n;
    return n;
  }

  std::shared_ptr<ShopWallet> shopWallet_;
  UIRoot* root_ = nullptr;
  std::string vrt_, qpl_, qplc_;
};

TEST_F(Shop, TheCatalogueSortsItemsByTheAssetTheyArePaidWith) {
  // Beside the seed (20001 and 20002: VRT and QPL, 20003: VRT and QPLC): an item without an
  // English text or icon, and one whose asset differs only in case, which no list takes.
  ServerExec(R"(INSERT INTO shop_items(props_id, title, description) VALUES
                (20009, '{}', '{"fr":"Bouclier"}'), (20010, '{}', '{"en":"Odd"}'))");
  ServerExec(R"(INSERT INTO shop_prices(props_id, position, quantity, type, asset, amount) VALUES
                (20009, 0, 2, 'buy', 'VRT', '7.5'), (20010, 0, 1, 'buy', 'vrt', '1'))");
  ShopUI* shop = OpenShop();
  EXPECT_FALSE(Loading(shop));
  // Collects the item ids in cell order, so the comparisons below check the sorting as well as the
  // membership.
  auto ids = [](ScrollViewCtrl* list) {
    std::vector<int64_t> out;
    for (ScrollViewCell* c : list->Cells())
      out.push_back(c->GetData<PlarixApi::StoreItemData>()->propsId);
    return out;
  };
  EXPECT_EQ(ids(shop->ShopList.Get()), (std::vector<int64_t>{20001, 20002, 20003, 20009}));
  // An item with two prices stands in two lists: 20001 and 20002 are sold for VRT and exchanged
  // for QPL.
  EXPECT_EQ(ids(shop->QPLExList.Get()), (std::vector<int64_t>{20001, 20002}));
  // KLNExList is the list that takes the items priced in QPLC.
  EXPECT_EQ(ids(shop->KLNExList.Get()), (std::vector<int64_t>{20003}));

  ScrollViewCell* rocket = CellOf(shop->ShopList.Get(), 20001);
  EXPECT_EQ(Text(rocket, "BuyBtn/PriceText"), "30VRT");
  EXPECT_EQ(Text(rocket, "numText"), "x1");
  EXPECT_EQ(Text(rocket, "DisText"), "Rocket x1");
  EXPECT_TRUE(rocket->gameObject().Find("Icon")->activeSelf());
  // The same item in the exchange list shows its own price.
  EXPECT_EQ(Text(CellOf(shop->QPLExList.Get(), 20001), "NumText"), "x5");
  ScrollViewCell* shield = CellOf(shop->ShopList.Get(), 20009);
  // The item's description has only a French text, and the label stays empty instead of falling
  // back to it.
  EXPECT_EQ(Text(shield, "DisText"), "");
  EXPECT_EQ(Text(shield, "numText"), "x2");
  EXPECT_EQ(Text(shield, "BuyBtn/PriceText"), "7.5VRT");
  EXPECT_FALSE(shield->gameObject().Find("Icon")->activeSelf()) << "no ItemIcon/20009";
}

TEST_F(Shop, AVrtPurchaseReportsPaidOnceWhenTheChainConfirmsAtTheSecondPoll) {
  engine::LogCapture log;
  ShopUI* shop = OpenShop();
  // The poll asks every 5 seconds after sending, so the second query falls at 10 seconds.
  shopWallet_->settledAtQuery = 2;
  PressBuy(shop);
  ASSERT_TRUE(StepUntil([&] { return TipsText(shop) == ShopUI::kPaid; }, 40 * 60));
  const float reportedAfter = float(world_->time().time) - shopWallet_->sentAt;
  // The lower bound rules out a report at the first poll. The half second above it leaves room for
  // the frames the wallet's answer and the request take.
  EXPECT_GT(reportedAfter, 10.0f);
  EXPECT_LT(reportedAfter, 10.5f) << "reported at the second poll, not at 35 s";
  EXPECT_FALSE(Loading(shop));
  EXPECT_FALSE(shop->buying());
  // The order's price decides the transfer: 10 VRT in base units, to this chain's payee.
  EXPECT_EQ(shopWallet_->erc20Amount, BigNumber("10000000000000000000"));
  EXPECT_EQ(shopWallet_->erc20Receiver,
            ServerText("SELECT address FROM shop_payees WHERE chain = 'bsc-testnet'"));
  EXPECT_EQ(OrderStatuses(), "1") << "paid-pending: the backend books once the chain proves it";
  EXPECT_EQ(ServerText("SELECT receipt || ' ' || chain FROM shop_orders"),
            std::string(kHash) + " bsc-testnet");
  Frames(40 * 60);  // past 35 s: the poll has nothing more to send
  EXPECT_EQ(PaidReports(log), 1);
  // One query found the transaction pending and one found it settled. The 40 seconds just passed
  // added none.
  EXPECT_EQ(shopWallet_->queries, 2);
}

TEST_F(Shop, TheOrdersPriceNotTheCataloguesDecidesTheTransfer) {
  ShopUI* shop = OpenShop();
  ASSERT_EQ(Text(CellOf(shop->ShopList.Get(), 20002), "BuyBtn/PriceText"), "10VRT");
  // The price changes while the shop is open: the order the backend makes carries the new one.
  ServerExec("UPDATE shop_prices SET amount = '7.25' WHERE props_id = 20002 AND asset = 'VRT'");
  PressBuy(shop);
  ASSERT_TRUE(StepUntil([&] { return shopWallet_->sent; }));
  // 7.25 VRT with 18 decimals is 7250000000000000000 base units. Had the shop used the price still
  // on its button, this would be 10 VRT.
  EXPECT_EQ(shopWallet_->erc20Amount, BigNumber("7250000000000000000"));
}

TEST_F(Shop, AnUnconfirmedPurchaseIsReportedPaidAtThirtyFiveSeconds) {
  engine::LogCapture log;
  ShopUI* shop = OpenShop();
  // settledAtQuery keeps its default of 0, so the transaction stays pending in every answer and
  // only the time limit can end the poll.
  PressBuy(shop);
  ASSERT_TRUE(StepUntil([&] { return shopWallet_->sent; }));
  ASSERT_TRUE(StepUntil([&] { return PaidReports(log) == 1; }, 40 * 60));
  const float reportedAfter = float(world_->time().time) - shopWallet_->sentAt;
  // The last query, at 35 seconds, still reads pending, and the order is reported all the same.
  // Whether it was paid is then for the backend to find out.
  EXPECT_GT(reportedAfter, 35.0f);
  EXPECT_LT(reportedAfter, 35.5f);
  ASSERT_TRUE(StepUntil([&] { return TipsText(shop) == ShopUI::kPaid; }));
  EXPECT_FALSE(Loading(shop));
  Frames(20 * 60);
  EXPECT_EQ(PaidReports(log), 1);
  EXPECT_EQ(shopWallet_->queries, 7) << "queried at 5, 10, ..., 35 s and no more";
  EXPECT_EQ(OrderStatuses(), "1");
}

TEST_F(Shop, AWalletThatCannotPayIsToldWhyAndNoOrderIsMade) {
  ShopUI* shop = OpenShop();
  struct Case {
    const char* name;
    std::vector<int64_t> statuses;  // of the wallet's listed transactions
    std::string vrtUnits;           // the VRT balance ("" no token)
    std::string_view expected;      // the notice; "" none (the purchase went on)
  };
  // Statuses 3 and 4 count as settled; 0, 1, 2 and 5 block a purchase, and a single one among
  // settled transactions is enough. The balance cases sit on either side of the price:
  // 9999999999999999999 units is one short of 10 VRT, and 10000000000000000000 is exactly enough.
  const Case cases[] = {
      {"a pending transaction (1)", {3, 1}, "10000000000000000000", ShopUI::kUnfinishedOrders},
      {"status 0", {0}, "10000000000000000000", ShopUI::kUnfinishedOrders},
      {"status 2", {2}, "10000000000000000000", ShopUI::kUnfinishedOrders},
      {"status 5", {5}, "10000000000000000000", ShopUI::kUnfinishedOrders},
      {"one unit short of the price", {3, 4}, "9999999999999999999", ShopUI::kInsufficient},
      {"no VRT token", {}, "", ShopUI::kInsufficient},
      {"exactly the price, settled transactions only", {3, 4}, "10000000000000000000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shopWallet_->listed.clear();
    for (int64_t s : c.statuses) {
      TransacionData t;
      t.hash = "0x" + std::to_string(s);
      t.status = s;
      shopWallet_->listed.push_back(t);
    }
    SetHoldings(c.vrtUnits, {});
    // The loop reuses one open shop, so a notice left from the previous case would otherwise be
    // read as this one's.
    shop->Tips->Close();
    shopWallet_->sent = false;
    // Stopping at the signature keeps the accepted case short: the order exists by then, but there
    // is no transaction to poll for.
    shopWallet_->signFails = true;  // a purchase that goes on ends at the signature
    const std::string ordersBefore = OrderStatuses();
    PressBuy(shop);
    // buying() turns false however the purchase ends, so the same wait serves refused and accepted
    // cases.
    ASSERT_TRUE(StepUntil([&] { return !shop->buying(); }));
    EXPECT_FALSE(Loading(shop));
    if (c.expected.empty()) {
      EXPECT_EQ(TipsText(shop), "<hidden>");
      // The accepted purchase leaves one more status in the list, whatever becomes of that order
      // after the refused signature.
      EXPECT_NE(OrderStatuses(), ordersBefore) << "an order was made";
    } else {
      EXPECT_EQ(TipsText(shop), c.expected);
      EXPECT_EQ(OrderStatuses(), ordersBefore) << "no order";
    }
  }
}

TEST_F(Shop, AFailedWalletCallHidesTheOverlayAndCancelsTheOrderItMade) {
  ShopUI* shop = OpenShop();
  struct Case {
    const char* name;
    bool listFails, buildFails, signFails;
    const char* orders;  // statuses after the purchase: "" none made, 3 cancelled
  };
  // The cases share one database, so the expected statuses add up: no order when the query fails
  // first, then "3", then "3,3" once the second order is cancelled too.
  const Case cases[] = {
      {"the transaction query fails", true, false, false, ""},
      {"the transfer cannot be built", false, true, false, "3"},
      {"the player refuses to sign", false, false, true, "3,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three flags are set anew each time, so exactly one step fails per case.
    shopWallet_->listFails = c.listFails;
    shopWallet_->buildFails = c.buildFails;
    shopWallet_->signFails = c.signFails;
    PressBuy(shop);
    ASSERT_TRUE(StepUntil([&] { return !shop->buying(); }));
    EXPECT_FALSE(Loading(shop));
    EXPECT_EQ(TipsText(shop), "<hidden>") << "no notice";
    // Awaited instead of read once, because the cancellation is a request of its own and may reach
    // the backend after buying() has turned false.
    ASSERT_TRUE(StepUntil([&] { return OrderStatuses() == c.orders; }));
  }
  EXPECT_FALSE(shopWallet_->sent);
  // A failed wallet call must not raise the general notice screen either.
  EXPECT_FALSE(root_->FindUI<NormalTipUI>());
}

TEST_F(Shop, ClosingTheShopStopsThePollAndTheNextOpeningCancelsTheOrder) {
  engine::LogCapture log;
  ShopUI* shop = OpenShop();
  // The transaction would settle at the third query, 15 seconds after sending. The shop is closed
  // after the first, so a poll that kept running would go on to report the order paid.
  shopWallet_->settledAtQuery = 3;
  PressBuy(shop);
  ASSERT_TRUE(StepUntil([&] { return shopWallet_->queries == 1; }, 10 * 60));
  // The overlay covers Back while the poll runs: the shop goes as when the app leaves it.
  root_->Close<ShopUI>();
  // Long enough to pass both the query that would have settled and the report at 35 seconds.
  Frames(40 * 60);
  EXPECT_EQ(shopWallet_->queries, 1) << "no query after the shop closed";
  EXPECT_EQ(PaidReports(log), 0);
  // Closing the shop cancels nothing by itself: the order stays open until the shop is opened
  // again.
  EXPECT_EQ(OrderStatuses(), "0");

  shop = OpenShop();
  // OpenShop returns once the cells are there, so finding status 3 at this point shows that the
  // cancellation came no later than the catalogue.
  EXPECT_EQ(OrderStatuses(), "3") << "cancelled before the catalogue came";
  EXPECT_EQ(ServerText("SELECT cancellation_reason FROM shop_orders"), "1");
}

TEST_F(Shop, AnExchangeGivesTheFirstNftOfTheCollection) {
  ShopUI* shop = OpenShop();
  shopWallet_->settledAtQuery = 1;
  ASSERT_TRUE(TapIn(CellOf(shop->QPLExList.Get(), 20001), "ExchangeBtn"));
  ASSERT_TRUE(StepUntil([&] { return shopWallet_->sent; }));
  // The wallet holds tokens 7 and 8 of this collection, in that order.
  EXPECT_EQ(shopWallet_->erc721TokenId, "7");
  EXPECT_EQ(shopWallet_->erc721Contract, qpl_);
  ASSERT_TRUE(StepUntil([&] { return TipsText(shop) == ShopUI::kPaid; }, 40 * 60));
  // The order is counted in items received, five for this exchange, and not in NFTs given.
  EXPECT_EQ(ServerText("SELECT currency || ' ' || quantity FROM shop_orders"), "QPL 5");

  // Without an NFT of the collection there is nothing to give.
  SetHoldings("10000000000000000000", {{qpl_, "7"}});
  // Closes the paid notice, so the text read at the end belongs to the second exchange.
  shop->Tips->Close();
  // Item 20003 costs a QPLC NFT. The wallet now holds only a QPL one, and its VRT balance does not
  // make up for that.
  ASSERT_TRUE(TapIn(CellOf(shop->KLNExList.Get(), 20003), "ExchangeBtn"));
  ASSERT_TRUE(StepUntil([&] { return !shop->buying(); }));
  EXPECT_EQ(TipsText(shop), ShopUI::kInsufficient);
}

TEST_F(Shop, InTheEditorAVrtPurchaseOpensTheWalletsSendScreenForTheOrder) {
  // Set before the purchase starts, so that it takes the editor's path: the order is made and the
  // wallet's send screen is opened for it, with no signing and no poll.
  services_->platform = engine::Platform::Editor;
  shopWallet_->listFails = true;  // not asked in the editor
  ShopUI* shop = OpenShop();
  PressBuy(shop);
  ASSERT_TRUE(StepUntil([&] { return !shop->buying(); }));
  EXPECT_FALSE(Loading(shop));
  // The order stays at status 0, since the shop has no transaction hash to report as its receipt.
  EXPECT_EQ(OrderStatuses(), "0");
  // Token, receiver and amount as OpenTokenSend recorded them; the amount is the order's 10 VRT in
  // base units.
  EXPECT_EQ(shopWallet_->tokenSend,
            vrt_ + " " + ServerText("SELECT address FROM shop_payees WHERE chain = 'bsc-testnet'") +
                " 10000000000000000000");
  EXPECT_EQ(shopWallet_->allQueries, 0);
}

TEST(ShopRecords, APaidReportCarriesTheClientsChainUnlessTheCallerNamesOne) {
  // No world: the test switch is the build's setting.
  const BuildSettings saved = BuildSettings::Current();
  // Looks through the name and value pairs the request would send. "<absent>" tells a missing
  // field apart from an empty one.
  auto chainOf = [](const PlarixApi::StoreOrderPaidRquest& rq) {
    for (const auto& [name, value] : rq.datas())
      if (name == "chain") return value;
    return std::string("<absent>");
  };
  BuildSettings::Current().IsTest = true;
  EXPECT_EQ(chainOf(PlarixApi::StoreOrderPaidRquest{}), "bsc-testnet");
  BuildSettings::Current().IsTest = false;
  EXPECT_EQ(chainOf(PlarixApi::StoreOrderPaidRquest{}), "bsc");
  PlarixApi::StoreOrderPaidRquest named;
  named.chain = "bsc-testnet";
  // IsTest is still false here, which alone would give "bsc", so the result can only come from the
  // caller's value.
  EXPECT_EQ(chainOf(named), "bsc-testnet");
  BuildSettings::Current() = saved;
}

}  // namespace
}  // namespace screentest
