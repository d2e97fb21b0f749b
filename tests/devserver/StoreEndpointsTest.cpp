// The shop over loopback without a chain: the catalogue, orders and their states, and paid
// reports that book nothing by themselves.
#include "devserver/Chores.h"
#include "devserver/StoreEndpoints.h"
#include "engine/Log.h"
#include "tests/devserver/ShopFixture.h"

namespace devserver::testing {
namespace {

using namespace PlarixApi;

// Runs the shop's order endpoints against a service given no chain settings, once on each store.
// Create opens an order, Paid reports a receipt for it and Cancel closes it, all over HTTP as the
// client would, while Status reads the stored row so that a reply can be held against what was
// really written. A paid report only makes an order pending. From there RunChores and the fake
// clock close it unpaid, or a direct call of BookOrder takes the place of a proven payment.
class StoreEndpointsTest : public ShopService {
 protected:
  Reply Create(const Player& p, std::int32_t propsId, std::int32_t quantity, const char* asset) {
    StoreOrderCreateRquest rq;
    rq.propsId = propsId;
    rq.quantity = quantity;
    rq.asset = asset;
    return Send(rq, p.bearer);
  }
  Reply Paid(const Player& p, std::int64_t orderId, const std::string& receipt,
             const char* chain = "bsc-testnet") {
    StoreOrderPaidRquest rq;
    rq.orderId = std::int32_t(orderId);
    rq.chain = chain;
    rq.receipt = receipt;
    return Send(rq, p.bearer);
  }
  Reply Cancel(const Player& p, std::int64_t orderId) {
    StoreOrderCancelRquest rq;
    rq.orderId = std::int32_t(orderId);
    return Send(rq, p.bearer);
  }
  // Gives -1 when no row has this id, by way of Int.
  std::int64_t Status(std::int64_t orderId) {
    return Int("SELECT status FROM shop_orders WHERE id = " + std::to_string(orderId));
  }
  // A well-formed transaction hash is 0x and 64 hex digits, so Hash('a') is 0x followed by 64
  // times a.
  static std::string Hash(char digit) { return "0x" + std::string(64, digit); }
};

DEVSERVER_ON_EACH_STORE(StoreEndpointsTest);

TEST_P(StoreEndpointsTest, TheCatalogueListsEveryPriceWithThePayeeOfEachChain) {
  Player p = NewPlayer("shop-1");
  auto r = Send(StoreItemsListRquest{}, p.bearer);
  ASSERT_TRUE(r.ok()) << r.body.dump();
  StoreItemsListResultData d;
  ASSERT_TRUE(FromJson(r.data(), d));
  ASSERT_EQ(d.count, 3);
  ASSERT_EQ(d.list.size(), 3u);
  // Read from the store rather than written here, so the test holds for whatever payee the
  // service's database carries.
  const std::string payee = *service_->WithDb([](Db& db) -> std::optional<std::string> {
    Stmt s(db, "SELECT address FROM shop_payees WHERE chain = 'bsc-testnet'");
    if (!s.Step()) return std::nullopt;
    return s.Text(0);
  });
  for (const StoreItemData& item : d.list) {
    EXPECT_EQ(item.title.count("en"), 1u) << item.propsId;
    ASSERT_EQ(item.prices.size(), 2u) << item.propsId;
    EXPECT_EQ(item.prices[0].asset, "VRT");
    EXPECT_EQ(item.prices[0].quantity, 1);
    EXPECT_EQ(item.prices[0].payee.at("bsc-testnet"), payee);
    // The catalogue names a payee for bsc as well, while an order names only the one for
    // bsc-testnet.
    EXPECT_EQ(item.prices[0].payee.count("bsc"), 1u);
    EXPECT_TRUE(item.prices[1].asset == "QPL" || item.prices[1].asset == "QPLC");
  }
  EXPECT_EQ(d.list[0].propsId, 20001);
  EXPECT_EQ(d.list[0].prices[0].amount, "30");
}

TEST_P(StoreEndpointsTest, AnOrderTakesTheCataloguePriceAndIsCancelledOnlyUnpaid) {
  Player p = NewPlayer("shop-2");
  Player other = NewPlayer("shop-3");
  // A price is found by item, quantity and asset together. 20001 is not sold by two for VRT, the
  // asset's letter case counts, 29999 is no item, and 20003 by five is sold for QPLC (see the last
  // test), not for QPL.
  struct Bad {
    std::int32_t propsId;
    std::int32_t quantity;
    const char* asset;
  } bad[] = {{20001, 2, "VRT"}, {20001, 1, "vrt"}, {29999, 1, "VRT"}, {20003, 5, "QPL"}};
  for (const Bad& b : bad)
    EXPECT_EQ(Create(p, b.propsId, b.quantity, b.asset).code(), codes::kNotFound) << b.propsId;

  auto created = Create(p, 20001, 1, "VRT");
  ASSERT_TRUE(created.ok()) << created.body.dump();
  StoreOrderResultData order;
  ASSERT_TRUE(FromJson(created.data(), order));
  EXPECT_EQ(order.order.price, "30");
  EXPECT_EQ(order.order.currency, "VRT");
  EXPECT_EQ(order.order.productId, 20001);
  EXPECT_EQ(order.order.status, kOrderCreated);
  EXPECT_EQ(order.order.userId, p.id);
  EXPECT_EQ(order.payee.size(), 1u);
  EXPECT_EQ(order.payee.count("bsc-testnet"), 1u);

  auto unfinished = Send(StoreOrderUnfinishedRquest{}, p.bearer);
  ASSERT_TRUE(unfinished.ok());
  EXPECT_EQ(unfinished.data()["order"]["orderId"], order.order.orderId);
  EXPECT_EQ(unfinished.data()["payee"]["bsc-testnet"], order.payee["bsc-testnet"]);
  // Another account neither sees nor closes it.
  EXPECT_TRUE(Send(StoreOrderUnfinishedRquest{}, other.bearer).data().is_null());
  // The answer is "not found", as for an order that does not exist, so it tells the other account
  // nothing about this one.
  EXPECT_EQ(Cancel(other, order.order.orderId).code(), codes::kNotFound);
  StoreOrderGetRquest get;
  get.orderId = order.order.orderId;
  EXPECT_EQ(Send(get, other.bearer).code(), codes::kNotFound);

  ASSERT_TRUE(Cancel(p, order.order.orderId).ok());
  EXPECT_TRUE(Cancel(p, order.order.orderId).ok());  // again: already so
  EXPECT_EQ(Status(order.order.orderId), kOrderCancelled);
  auto none = Send(StoreOrderUnfinishedRquest{}, p.bearer);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.data().is_null());
  // A cancelled order takes no payment: the report is refused although its receipt is new.
  EXPECT_EQ(Paid(p, order.order.orderId, Hash('a')).code(), codes::kUsed);

  auto got = Send(get, p.bearer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.data()["list"][0]["status"], kOrderCancelled);
  EXPECT_EQ(got.data()["list"][0]["cancellationReason"], 1);
}

TEST_P(StoreEndpointsTest, APaidReportBooksNothingByItselfAndClosesUnpaidWhenNeverProven) {
  engine::LogCapture log;
  Player p = NewPlayer("shop-4");
  // One account holds two open orders at once, so that the receipt of the first can be tried on
  // the second.
  const std::int64_t first = Create(p, 20002, 1, "VRT").data()["order"]["orderId"];
  const std::int64_t second = Create(p, 20002, 1, "VRT").data()["order"]["orderId"];

  struct Bad {
    std::string receipt;
    const char* chain;
    int status;
    const char* code;
  } bad[] = {
      {Hash('a'), "bsc", 200, codes::kBadInput},  // another chain than this base's
      {"0x1234", "bsc-testnet", 400, codes::kBadInput},
      {"0x" + std::string(64, 'g'), "bsc-testnet", 400, codes::kBadInput},
      {"", "bsc-testnet", 400, codes::kBadInput},
  };
  // A well-formed report for the wrong chain gets HTTP 200 with an error code, a malformed receipt
  // gets HTTP 400. None of them may move the order out of its created state.
  for (const Bad& b : bad) {
    auto r = Paid(p, first, b.receipt, b.chain);
    EXPECT_EQ(r.status, b.status) << b.receipt;
    EXPECT_EQ(r.code(), b.code) << b.receipt;
  }
  EXPECT_EQ(Status(first), kOrderCreated);

  auto paid = Paid(p, first, Hash('b'));
  ASSERT_TRUE(paid.ok()) << paid.body.dump();
  EXPECT_EQ(Status(first), kOrderPaidPending);
  EXPECT_TRUE(Paid(p, first, Hash('b')).ok());                 // the same report again
  EXPECT_EQ(Paid(p, first, Hash('c')).code(), codes::kUsed);   // another receipt for it
  // Hash('B') is the same number as Hash('b') in capitals. Receipts must match regardless of
  // letter case, or one payment could be shown for two orders.
  EXPECT_EQ(Paid(p, second, Hash('B')).code(), codes::kUsed);  // its receipt for another order
  EXPECT_EQ(Cancel(p, first).code(), codes::kUsed);            // a payment may be on its way

  StoreOrderListRquest list;
  list.pageStart = 1;
  list.pageSize = 10;
  auto orders = Send(list, p.bearer);
  ASSERT_TRUE(orders.ok());
  EXPECT_EQ(orders.data()["count"], 2);
  EXPECT_EQ(orders.data()["list"][0]["orderId"], second);  // newest first
  EXPECT_EQ(orders.data()["list"][1]["receipt"], Hash('b'));
  // The fake clock has not moved since SetUp, so the time of the report is exactly kStart.
  EXPECT_EQ(orders.data()["list"][1]["paymentTime"], kStart);

  // Nothing booked while the chain has not proven it; closed unpaid when the time is up.
  service_->RunChores();
  EXPECT_EQ(Status(first), kOrderPaidPending);
  // The limit itself is enough: reported at kStart, the order closes at kStart + paidCheckMs, not
  // one millisecond later.
  now_ += settings_.paidCheckMs;
  service_->RunChores();
  EXPECT_EQ(Status(first), kOrderUnpaid);
  // This counts the rows of every account, which works because SetUp deletes the starter grants
  // before a player registers.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM user_props"), 0);
  EXPECT_TRUE(log.Contains("closed unpaid"));
  EXPECT_FALSE(log.Contains(p.bearer));
}

TEST_P(StoreEndpointsTest, BookingAPaidOrderRaisesThePropsOnce) {
  Player p = NewPlayer("shop-5");
  const std::int64_t id = Create(p, 20003, 5, "QPLC").data()["order"]["orderId"];
  ASSERT_TRUE(Paid(p, id, Hash('d')).ok());
  // The order is pending here, as booking expects. The second call must return false and add
  // nothing, and a finished order can no longer be marked unpaid, so a payment checked twice has
  // no further effect.
  service_->WithDb([&](Db& db) {
    EXPECT_TRUE(BookOrder(db, id, now_));
    EXPECT_FALSE(BookOrder(db, id, now_));
    EXPECT_FALSE(MarkOrderUnpaid(db, id, now_));
  });
  EXPECT_EQ(Status(id), kOrderFinished);
  // Five is the quantity of one booking; a second one would show as ten.
  EXPECT_EQ(Int("SELECT amount FROM user_props WHERE props_id = 20003 AND user_id = " +
                std::to_string(p.id)),
            5);
}

}  // namespace
}  // namespace devserver::testing
