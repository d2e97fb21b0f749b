#pragma once
// The shop: "/store/items:list" and the orders ("/store/order:create", ":cancel", ":paid",
// ":list", ":get", ":unfinished"). A paid report only names a transaction: the order waits as
// paid-pending until the background work has read that transaction from the chain and found
// it pays the order (StoreSettle); nothing the client says books an item.
#include <cstdint>
#include <string>

#include "backend/protocol/Records.h"
#include "devserver/Service.h"

namespace devserver {

// Order states as "status" carries them.
enum OrderStatus : std::int32_t {
  kOrderCreated = 0,
  kOrderPaidPending = 1,  // a receipt was reported; its transaction is being checked
  kOrderFinished = 2,     // the payment proved out and the item is booked
  kOrderCancelled = 3,
  kOrderUnpaid = 4,  // the reported transaction never proved out in time
};

struct StoreEndpoints {
  static Service::Answer ItemsList(Service::Call& c, const PlarixApi::StoreItemsListRquest& rq);
  static Service::Answer Create(Service::Call& c, const PlarixApi::StoreOrderCreateRquest& rq);
  static Service::Answer Cancel(Service::Call& c, const PlarixApi::StoreOrderCancelRquest& rq);
  static Service::Answer Paid(Service::Call& c, const PlarixApi::StoreOrderPaidRquest& rq);
  static Service::Answer List(Service::Call& c, const PlarixApi::StoreOrderListRquest& rq);
  static Service::Answer Get(Service::Call& c, const PlarixApi::StoreOrderGetRquest& rq);
  static Service::Answer Unfinished(Service::Call& c,
                                    const PlarixApi::StoreOrderUnfinishedRquest& rq);
};

// Books a paid order inside the caller's transaction: the order finished and its items added
// to the buyer's props. False when the order is not paid-pending (nothing written).
bool BookOrder(Db& db, std::int64_t orderId, std::int64_t nowMs);
// Closes a paid-pending order whose payment did not prove out. False when it is not pending.
bool MarkOrderUnpaid(Db& db, std::int64_t orderId, std::int64_t nowMs);

}  // namespace devserver
