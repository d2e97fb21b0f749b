#pragma once
// "/asset:record", "/asset:estimate", "/asset:withdraw" and "/asset:withdrawList": the in-game
// balances' ledger and the withdrawal of the whole VRT balance to the account's wallet. A
// withdrawal must repeat a fresh estimate exactly; it is debited in the transaction that files
// it, and paid out on chain by the background work.
#include "backend/protocol/Records.h"
#include "devserver/Service.h"

namespace devserver {

struct AssetEndpoints {
  static Service::Answer Record(Service::Call& c, const PlarixApi::AssetsRecordRquest& rq);
  static Service::Answer Estimate(Service::Call& c, const PlarixApi::AssetEstimateRquest& rq);
  static Service::Answer Withdraw(Service::Call& c, const PlarixApi::AssetWithdrawRquest& rq);
  static Service::Answer WithdrawList(Service::Call& c,
                                      const PlarixApi::AssetswithdrawListRquest& rq);
};

}  // namespace devserver
