#include "devserver/AssetEndpoints.h"

#include "devserver/Crypto.h"
#include "devserver/EndpointKit.h"
#include "devserver/ShopStore.h"

namespace devserver {

using namespace PlarixApi;
using namespace kit;

namespace {

AssetEstimateResultData EstimateOf(Call& c, const std::string& asset) {
  AssetEstimateResultData d;
  d.amount = std::to_string(BalanceOf(c.db, c.userId, asset));
  d.fee = std::to_string(c.svc.settings().withdrawFee);
  d.asset = asset;
  d.wallet = WalletOf(c);
  return d;
}

}  // namespace

Service::Answer AssetEndpoints::Record(Service::Call& c, const AssetsRecordRquest& rq) {
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  if (!PageBounds(rq.pageStart, rq.pageSize, limit, offset))
    return BadInput("pageStart must be 0 or more and pageSize 1 to 100");
  AssetsRecordResultData d;
  Stmt n(c.db, "SELECT COUNT(*) FROM asset_ledger WHERE user_id = ?");
  n.BindAll(c.userId);
  n.Step();
  d.count = Clamp32(n.Int(0));
  // Newest first; a withdrawal shows its transaction once it is sent.
  Stmt q(c.db,
         "SELECT l.asset, l.created_at, l.balance, l.amount, COALESCE(w.transaction_id, '') "
         "FROM asset_ledger l LEFT JOIN withdrawals w ON l.kind IN ('withdrawal', "
         "'withdrawal-refund') AND w.id = l.ref_id WHERE l.user_id = ? ORDER BY l.id DESC "
         "LIMIT ? OFFSET ?");
  q.BindAll(c.userId, limit, offset);
  while (q.Step())
    d.list.push_back(
        {q.Text(0), q.Int(1), std::to_string(q.Int(2)), std::to_string(q.Int(3)), q.Text(4)});
  return Ok<AssetsRecordResult>(std::move(d));
}

Service::Answer AssetEndpoints::Estimate(Service::Call& c, const AssetEstimateRquest& rq) {
  if (rq.asset != kVrt) return Refuse(codes::kBadInput, "only VRT can be withdrawn");
  Answer a = Ok<AssetEstimateResult>(EstimateOf(c, rq.asset));
  a.commit = false;  // an estimate writes nothing
  return a;
}

Service::Answer AssetEndpoints::Withdraw(Service::Call& c, const AssetWithdrawRquest& rq) {
  const AssetWithdrawRquestData& w = rq.data;
  if (w.asset != kVrt) return Refuse(codes::kBadInput, "only VRT can be withdrawn");
  if (auto refusal = BlockRefusal(c)) return std::move(*refusal);
  // The request must repeat what an estimate made now would say: the whole balance, the fee of
  // the settings and the account's wallet. A second withdrawal racing the first finds the
  // balance already taken and is refused here.
  {
    // The balance row is locked before it is read (a no-op update), so a concurrent withdrawal
    // waits and then reads what this one left.
    Stmt lock(c.db, "UPDATE asset_balances SET amount = amount WHERE user_id = ? AND asset = ?");
    lock.BindAll(c.userId, w.asset).Run();
  }
  const AssetEstimateResultData fresh = EstimateOf(c, w.asset);
  if (w.amount != fresh.amount || w.fee != fresh.fee || !SameAddress(w.wallet, fresh.wallet)) {
    c.note = "withdrawal differs from a fresh estimate";
    return Refuse(codes::kUsed, "the estimate has changed; ask for a new one");
  }
  const std::int64_t amount = std::stoll(fresh.amount);
  const std::int64_t fee = c.svc.settings().withdrawFee;
  if (amount <= fee) return Refuse(codes::kBadInput, "the balance does not cover the fee");

  Stmt ins(c.db,
           "INSERT INTO withdrawals(user_id, chain, wallet, asset, amount, fee, create_time, "
           "update_time) VALUES(?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
  ins.BindAll(c.userId, c.base.chain, fresh.wallet, w.asset, amount, fee, c.now, c.now);
  if (!ins.Step()) throw DbError("database: no id for a withdrawal");
  const std::int64_t id = ins.Int(0);
  ins.Run();
  if (!MoveBalance(c.db, c.userId, w.asset, -amount, LedgerKind::Withdrawal, id, c.now))
    return Refuse(codes::kUsed, "the balance has changed; ask for a new estimate");
  return Ok<AssetWithdrawResult>(true);
}

Service::Answer AssetEndpoints::WithdrawList(Service::Call& c, const AssetswithdrawListRquest&) {
  AssetswithdrawListResultData d;
  Stmt n(c.db, "SELECT COUNT(*) FROM withdrawals WHERE user_id = ?");
  n.BindAll(c.userId);
  n.Step();
  d.count = Clamp32(n.Int(0));
  // The latest hundred, newest first.
  Stmt q(c.db,
         "SELECT create_time, wallet, asset, amount, fee, COALESCE(transaction_id, ''), "
         "update_time, chain FROM withdrawals WHERE user_id = ? ORDER BY id DESC LIMIT 100");
  q.BindAll(c.userId);
  while (q.Step())
    d.list.push_back({c.userId, q.Int(0), q.Text(1), q.Text(2), q.Int(3), q.Int(4), q.Text(5),
                      std::to_string(q.Int(6)), q.Text(7)});
  return Ok<AssetswithdrawListResult>(std::move(d));
}

}  // namespace devserver
