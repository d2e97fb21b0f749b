#pragma once
// Tables of the in-game balances and their ledger, withdrawals, the check-in task, the shop
// catalogue and its orders: their migration step, their part of the demo seed, and the one
// way money moves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/Db.h"

namespace devserver {

inline constexpr std::int32_t kCheckinTaskId = 10001;
inline constexpr const char* kVrt = "VRT";

// The schema step that adds these tables (inside the migration's transaction).
void MigrateShop(Db& db);
// The later step that reserves a receipt only for the order it paid (a refuted or foreign
// claim keeps its hash in the history but blocks nobody).
void MigrateShopReceipts(Db& db);
// Empties them (before the seed replaces the accounts they refer to).
void ClearShop(Db& db);
// The demo check-in task, catalogue and payees.
void SeedShop(Db& db, std::int64_t nowMs);

// Why money moved; written to the ledger.
enum class LedgerKind { Checkin, SeasonAward, Withdrawal, WithdrawalRefund, StarterGrant };

// Moves `delta` (whole tokens, signed) into the account's balance of `asset` and writes the
// ledger row, inside the caller's transaction. Nothing (and nothing written) when the balance
// would go below zero. Returns the balance after the move.
std::optional<std::int64_t> MoveBalance(Db& db, std::int64_t userId, std::string_view asset,
                                        std::int64_t delta, LedgerKind kind, std::int64_t refId,
                                        std::int64_t nowMs);

std::int64_t BalanceOf(Db& db, std::int64_t userId, std::string_view asset);

}  // namespace devserver
