/*
 * Answers the shop's requests and carries an order from creation to its end. Create copies the
 * price and the payee into a new order row; Cancel and Paid read that row through OwnOrder, which
 * locks it, and move it on from the created state. BookOrder and MarkOrderUnpaid later take a
 * paid-pending row to finished or unpaid. These status changes name the state they start from in
 * their WHERE clause, so a row that has already moved on is left as it is. The listing calls
 * change nothing and see the caller's own orders on the server's chain.
 */
#include "devserver/StoreEndpoints.h"

#include <vector>

#include "devserver/EndpointKit.h"
#include "devserver/ShopStore.h"

namespace devserver {

using namespace PlarixApi;
using namespace kit;

namespace {

// The positions are a contract: HistoryOf and OrderOf read by index, and Unfinished takes the
// payee at index 14. Add a column at the end, or renumber all three. COALESCE gives an order
// without a reported payment an empty receipt instead of a null.
constexpr const char* kOrderColumns =
    "user_id, id, props_id, quantity, price, currency, status, create_time, update_time, "
    "finished_time, cancellation_reason, chain, COALESCE(receipt, ''), payment_time, payee";

OrderHistoryData HistoryOf(const Stmt& q) {
  OrderHistoryData o;
  o.userId = q.Int(0);
  o.orderId = q.Int(1);
  o.productId = Clamp32(q.Int(2));
  o.quantity = Clamp32(q.Int(3));
  o.price = q.Text(4);
  o.currency = q.Text(5);
  o.status = Clamp32(q.Int(6));
  o.createTime = q.Int(7);
  o.updateTime = q.Int(8);
  o.finishedTime = q.Int(9);
  o.cancellationReason = Clamp32(q.Int(10));
  o.chain = q.Text(11);
  o.receipt = q.Text(12);
  o.paymentTime = q.Int(13);
  return o;
}

// Reads the first nine columns of the same list, so one column order serves both record types.
OrderData OrderOf(const Stmt& q) {
  OrderData o;
  o.userId = q.Int(0);
  o.orderId = Clamp32(q.Int(1));
  o.productId = Clamp32(q.Int(2));
  o.quantity = Clamp32(q.Int(3));
  o.price = q.Text(4);
  o.currency = q.Text(5);
  o.status = Clamp32(q.Int(6));
  o.createTime = q.Int(7);
  o.updateTime = q.Int(8);
  return o;
}

// Text that does not parse as a JSON object gives an empty dictionary, so one bad title does not
// fail the whole catalogue.
Dictionary ReadDictionary(const std::string& json) {
  Dictionary d;
  if (auto j = ParseJsonObject(json)) FromJson(*j, d);
  return d;
}

// On a configured chain the shop is paid to the deployment's payee, an account of that node;
// the database's (demo) payees serve the chains that have none.
std::optional<std::string> PayeeOf(const Service& svc, Db& db, const std::string& chain) {
  if (const ChainDeployment* d = svc.deployment();
      d && !d->payee.empty() && d->chainName() == chain)
    return d->payee;
  // Reached when the deployment is absent, names no payee or is for another chain. Without a row
  // here either, Create refuses the order.
  Stmt p(db, "SELECT address FROM shop_payees WHERE chain = ?");
  p.BindAll(chain);
  if (!p.Step()) return std::nullopt;
  return p.Text(0);
}

// "0x" and 64 hexadecimal digits, lower-cased (the same transaction in either case is one).
std::optional<std::string> TransactionHash(const std::string& text) {
  if (text.size() != 66 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  // The prefix is written afresh, so "0X" also becomes "0x". Paid stores and compares this one
  // form, which lets plain text equality in SQL find a reused hash.
  std::string out = "0x";
  for (std::size_t i = 2; i < text.size(); ++i) {
    // The cast matters: passing a negative char to tolower is undefined behaviour.
    const char ch = char(std::tolower(static_cast<unsigned char>(text[i])));
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
    out.push_back(ch);
  }
  return out;
}

struct Owned {
  std::int64_t status = 0;
  std::string receipt;
};

// The caller's order, or nothing (another account's order is as unknown as a missing one).
// The row is locked first (a no-op update): the caller writes by the status it reads.
std::optional<Owned> OwnOrder(Call& c, std::int64_t orderId) {
  // The conditions are the same as in the read below. For a foreign or missing order this locks no
  // row, and the read then finds nothing.
  Stmt lock(c.db,
            "UPDATE shop_orders SET status = status WHERE id = ? AND user_id = ? AND chain = ?");
  lock.BindAll(orderId, c.userId, c.base.chain).Run();
  Stmt q(c.db,
         "SELECT status, COALESCE(receipt, '') FROM shop_orders WHERE id = ? AND user_id = ? "
         "AND chain = ?");
  q.BindAll(orderId, c.userId, c.base.chain);
  if (!q.Step()) return std::nullopt;
  return Owned{q.Int(0), q.Text(1)};
}

}  // namespace

Service::Answer StoreEndpoints::ItemsList(Service::Call& c, const StoreItemsListRquest&) {
  Dictionary payees;
  {
    Stmt p(c.db, "SELECT chain, address FROM shop_payees ORDER BY chain");
    while (p.Step()) payees[p.Text(0)] = p.Text(1);
    // Comes after the table is read, so the deployment's payee replaces the database's entry for
    // the same chain. This is the precedence PayeeOf applies when an order is created; the two
    // must agree, or the catalogue would show another address than the order.
    if (const ChainDeployment* d = c.svc.deployment(); d && !d->payee.empty())
      payees[d->chainName()] = d->payee;
  }
  StoreItemsListResultData d;
  Stmt items(c.db, "SELECT props_id, title, description FROM shop_items ORDER BY props_id");
  while (items.Step()) {
    StoreItemData item;
    item.propsId = items.Int(0);
    item.title = ReadDictionary(items.Text(1));
    item.description = ReadDictionary(items.Text(2));
    // Runs once per item. An item without price rows is still listed, with an empty price list.
    Stmt prices(c.db,
                "SELECT quantity, type, asset, amount FROM shop_prices WHERE props_id = ? "
                "ORDER BY position");
    prices.BindAll(item.propsId);
    // Each price carries the full map from chain to payee, not just the entry for this server's
    // chain.
    while (prices.Step())
      item.prices.push_back(
          {Clamp32(prices.Int(0)), prices.Text(1), prices.Text(2), prices.Text(3), payees});
    d.list.push_back(std::move(item));
  }
  d.count = Clamp32(std::int64_t(d.list.size()));
  return Ok<StoreItemsListResult>(std::move(d));
}

Service::Answer StoreEndpoints::Create(Service::Call& c, const StoreOrderCreateRquest& rq) {
  // The order takes the catalogue's price for that asset and quantity; the client names them
  // only to pick one.
  Stmt price(c.db,
             "SELECT amount FROM shop_prices WHERE props_id = ? AND asset = ? AND quantity = ? "
             "ORDER BY position LIMIT 1");
  // The three values must match one catalogue row exactly: a quantity of 3 is refused if the item
  // is priced for 1 and 5, and no price is worked out from the others. If several rows match, the
  // lowest position wins.
  price.BindAll(std::int64_t(rq.propsId), rq.asset, std::int64_t(rq.quantity));
  if (!price.Step()) return Refuse(codes::kNotFound, "no such item at that price");
  const std::string amount = price.Text(0);
  auto payee = PayeeOf(c.svc, c.db, c.base.chain);
  if (!payee) return Refuse(codes::kNotFound, "the shop takes no payment on this chain");

  Stmt ins(c.db,
           "INSERT INTO shop_orders(user_id, chain, props_id, quantity, price, currency, payee, "
           "create_time, update_time) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " +
               std::string(kOrderColumns));
  // The payee is stored with the order, so Unfinished can later return the address this order was
  // created with, even if the configured payee has changed since.
  ins.BindAll(c.userId, c.base.chain, std::int64_t(rq.propsId), std::int64_t(rq.quantity), amount,
              rq.asset, *payee, c.now, c.now);
  if (!ins.Step()) throw DbError("database: no id for an order");
  StoreOrderResultData d;
  d.order = OrderOf(ins);
  ins.Run();
  d.payee[c.base.chain] = *payee;
  return Ok<StoreOrderCreateResult>(std::move(d));
}

Service::Answer StoreEndpoints::Cancel(Service::Call& c, const StoreOrderCancelRquest& rq) {
  auto order = OwnOrder(c, rq.orderId);
  if (!order) return Refuse(codes::kNotFound, "unknown order");
  // Cancelling again succeeds without a write, so the first call's reason and times stay.
  if (order->status == kOrderCancelled) return Ok<StoreOrderCancelResult>(kOrderCancelled);
  // A reported payment may be on its way: only an order nobody paid can be cancelled.
  if (order->status != kOrderCreated) return Refuse(codes::kUsed, "the order was paid");
  Stmt upd(c.db,
           "UPDATE shop_orders SET status = ?, cancellation_reason = ?, update_time = ?, "
           "finished_time = ? WHERE id = ? AND status = ?");
  upd.BindAll(std::int64_t(kOrderCancelled), std::int64_t(rq.cancellationReason), c.now, c.now,
              std::int64_t(rq.orderId), std::int64_t(kOrderCreated))
      .Run();
  return Ok<StoreOrderCancelResult>(kOrderCancelled);
}

Service::Answer StoreEndpoints::Paid(Service::Call& c, const StoreOrderPaidRquest& rq) {
  if (rq.chain != c.base.chain) return Refuse(codes::kBadInput, "not the chain of this server");
  // The form of the hash is checked before OwnOrder, so a malformed report locks no row.
  auto hash = TransactionHash(rq.receipt);
  if (!hash) return BadInput("receipt must be a transaction hash");
  auto order = OwnOrder(c, rq.orderId);
  if (!order) return Refuse(codes::kNotFound, "unknown order");
  // The same report again (a client that never saw the answer) changes nothing.
  if ((order->status == kOrderPaidPending || order->status == kOrderFinished) &&
      order->receipt == *hash)
    return Ok<StoreOrderPaidResult>(Clamp32(order->status));
  // What arrives here is cancelled, unpaid, or already holds a different receipt. The last case
  // means a client cannot swap the transaction of an order while it is being checked.
  if (order->status != kOrderCreated) return Refuse(codes::kUsed, "the order is closed");
  // Hashes are public: only an order the transaction paid, or another of the caller's own
  // orders it is being checked for, holds it. Anyone else's claim is refuted by the chain (the
  // transfer is not from their wallet), and a refuted claim reserves nothing.
  Stmt used(c.db,
            "SELECT COUNT(*) FROM shop_orders WHERE chain = ? AND receipt = ? AND (status = ? OR "
            "(status = ? AND user_id = ?))");
  // Suppose the hash is on a paid-pending order. If that order is the caller's, this report is
  // refused; if it is another account's, the report goes on to be checked. Once any order is
  // finished with the hash, everyone is refused. The order being reported is still in the created
  // state, so it does not count itself.
  used.BindAll(c.base.chain, *hash, std::int64_t(kOrderFinished), std::int64_t(kOrderPaidPending),
               c.userId);
  // COUNT(*) without grouping yields one row even when nothing matches, so there is no empty
  // result to handle.
  used.Step();
  if (used.Int(0) > 0) {
    c.note = "a receipt already used for another order";
    return Refuse(codes::kUsed, "the transaction already paid another order");
  }
  Stmt upd(c.db,
           "UPDATE shop_orders SET status = ?, receipt = ?, payment_time = ?, check_until = ?, "
           "update_time = ? WHERE id = ? AND status = ?");
  // check_until is the report time plus the configured span: a report at 1,000,000 with
  // paidCheckMs at 60,000 stores 1,060,000.
  upd.BindAll(std::int64_t(kOrderPaidPending), *hash, c.now, c.now + c.svc.settings().paidCheckMs,
              c.now, std::int64_t(rq.orderId), std::int64_t(kOrderCreated))
      .Run();
  return Ok<StoreOrderPaidResult>(kOrderPaidPending);
}

Service::Answer StoreEndpoints::List(Service::Call& c, const StoreOrderListRquest& rq) {
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  if (!PageBounds(rq.pageStart, rq.pageSize, limit, offset))
    return BadInput("pageStart must be 0 or more and pageSize 1 to 100");
  StoreOrderListResultData d;
  // Counts the caller's orders on this chain, not those on the page: with 45 orders and a page
  // size of 20, the answer has up to 20 rows and a count of 45.
  Stmt n(c.db, "SELECT COUNT(*) FROM shop_orders WHERE user_id = ? AND chain = ?");
  n.BindAll(c.userId, c.base.chain);
  n.Step();
  d.count = Clamp32(n.Int(0));
  // Newest first by id, which is unique, so rows do not trade places between pages.
  Stmt q(c.db, "SELECT " + std::string(kOrderColumns) +
                   " FROM shop_orders WHERE user_id = ? AND chain = ? ORDER BY id DESC LIMIT ? "
                   "OFFSET ?");
  q.BindAll(c.userId, c.base.chain, limit, offset);
  while (q.Step()) d.list.push_back(HistoryOf(q));
  return Ok<StoreOrderListResult>(std::move(d));
}

Service::Answer StoreEndpoints::Get(Service::Call& c, const StoreOrderGetRquest& rq) {
  Stmt q(c.db, "SELECT " + std::string(kOrderColumns) +
                   " FROM shop_orders WHERE id = ? AND user_id = ? AND chain = ?");
  // The account and chain are part of the lookup, so an order of someone else gets the same answer
  // as an id that does not exist.
  q.BindAll(rq.orderId, c.userId, c.base.chain);
  if (!q.Step()) return Refuse(codes::kNotFound, "unknown order");
  StoreOrderGetResultData d;
  d.list.push_back(HistoryOf(q));
  d.count = 1;
  return Ok<StoreOrderGetResult>(std::move(d));
}

Service::Answer StoreEndpoints::Unfinished(Service::Call& c, const StoreOrderUnfinishedRquest&) {
  Stmt q(c.db, "SELECT " + std::string(kOrderColumns) +
                   " FROM shop_orders WHERE user_id = ? AND chain = ? AND status = ? "
                   "ORDER BY id DESC LIMIT 1");
  // With orders 5 and 9 both in the created state this returns 9; 5 turns up once 9 is cancelled
  // or reported as paid.
  q.BindAll(c.userId, c.base.chain, std::int64_t(kOrderCreated));
  if (!q.Step()) {
    // No order: a success whose data is null, so the client finds no order in it.
    return {200, R"({"code":"0","msg":"ok","success":true,"data":null})", false, nullptr};
  }
  StoreOrderResultData d;
  d.order = OrderOf(q);
  d.payee[c.base.chain] = q.Text(14);
  return Ok<StoreOrderUnfinishedResult>(std::move(d));
}

bool BookOrder(Db& db, std::int64_t orderId, std::int64_t now) {
  // One transaction pays one order: claims of it by the same wallet on several orders (a race
  // of reports, or across instances) book the first, and the others close unpaid.
  Stmt paid(db,
            "SELECT COUNT(*) FROM shop_orders o JOIN shop_orders p ON p.chain = o.chain AND "
            "p.receipt = o.receipt AND p.status = ? WHERE o.id = ? AND o.status = ?");
  // Counts finished orders with this order's chain and receipt. If order 7 is finished with a hash
  // and order 8 is pending with the same one, booking 8 finds 1 and closes it unpaid. If the order
  // is not pending, the count is 0 and the update below matches no row.
  paid.BindAll(std::int64_t(kOrderFinished), orderId, std::int64_t(kOrderPaidPending));
  paid.Step();
  if (paid.Int(0) > 0) {
    if (MarkOrderUnpaid(db, orderId, now))
      LogLine(engine::LogLevel::Warning, "devserver: order " + std::to_string(orderId) +
                                             " not paid: the transaction paid another order");
    return false;
  }
  Stmt upd(db,
           "UPDATE shop_orders SET status = ?, finished_time = ?, update_time = ? WHERE id = ? "
           "AND status = ? RETURNING user_id, props_id, quantity");
  // The status condition is what makes a booking happen once: a second call for the same order
  // gets no row back and returns before any props are added.
  upd.BindAll(std::int64_t(kOrderFinished), now, now, orderId, std::int64_t(kOrderPaidPending));
  if (!upd.Step()) return false;
  const std::int64_t user = upd.Int(0);
  const std::int64_t props = upd.Int(1);
  const std::int64_t quantity = upd.Int(2);
  upd.Run();
  // Adds to what the buyer holds: an amount of 3 and an order for 2 leave 5, and a first purchase
  // inserts the row. This must commit together with the status change, or an order could be
  // finished without its items.
  Stmt add(db,
           "INSERT INTO user_props(user_id, props_id, amount) VALUES(?, ?, ?) "
           "ON CONFLICT(user_id, props_id) DO UPDATE SET amount = user_props.amount + "
           "excluded.amount");
  add.BindAll(user, props, quantity).Run();
  return true;
}

// An order that BookOrder has finished no longer matches, so a late call cannot turn it unpaid.
// finished_time here marks the closing, not a payment.
bool MarkOrderUnpaid(Db& db, std::int64_t orderId, std::int64_t now) {
  Stmt upd(db,
           "UPDATE shop_orders SET status = ?, finished_time = ?, update_time = ? WHERE id = ? "
           "AND status = ? RETURNING id");
  upd.BindAll(std::int64_t(kOrderUnpaid), now, now, orderId, std::int64_t(kOrderPaidPending));
  if (!upd.Step()) return false;
  upd.Run();
  return true;
}

}  // namespace devserver
