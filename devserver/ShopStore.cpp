/*
 * Creates, empties and fills the tables behind balances, withdrawals, the check-in task and the
 * shop, and changes a balance together with its ledger row. MigrateShop lays the tables down and
 * MigrateShopReceipts later swaps one of their indexes, so they run in that order, once users and
 * seasons exist. ClearShop has to run before SeedShop, whose fixed ids would collide with rows
 * left behind. None of these functions opens a transaction: steps that belong together are held
 * together only by the caller's.
 */
#include "devserver/ShopStore.h"

#include <string>

#include "devserver/Crypto.h"
#include "devserver/Store.h"

namespace devserver {

namespace {

// Balances are whole tokens; the CHECK is the last guard behind the conditional updates.
constexpr const char* kShopSchema = R"sql(
CREATE TABLE asset_balances (
  user_id INTEGER NOT NULL REFERENCES users(id),
  asset TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK (amount >= 0),
  PRIMARY KEY (user_id, asset)
);
CREATE TABLE asset_ledger (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  asset TEXT NOT NULL,
  amount INTEGER NOT NULL,
  balance INTEGER NOT NULL CHECK (balance >= 0),
  kind TEXT NOT NULL,
  ref_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX asset_ledger_user ON asset_ledger(user_id, id);
CREATE TABLE withdrawals (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  chain TEXT NOT NULL,
  wallet TEXT NOT NULL,
  asset TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK (amount > 0),
  fee INTEGER NOT NULL CHECK (fee >= 0 AND fee < amount),
  status INTEGER NOT NULL DEFAULT 0, -- 0 filed, 1 sent, 2 settled, 3 failed and credited back
  transaction_id TEXT,
  raw_tx TEXT, -- the signed transfer, sent again until the chain has it
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL
);
CREATE INDEX withdrawals_user ON withdrawals(user_id, id);
CREATE INDEX withdrawals_open ON withdrawals(status) WHERE status < 2;
CREATE TABLE season_payouts (
  season_id INTEGER NOT NULL REFERENCES seasons(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  place INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  paid_at INTEGER NOT NULL,
  PRIMARY KEY (season_id, user_id)
);
CREATE TABLE season_settlements (
  season_id INTEGER PRIMARY KEY REFERENCES seasons(id),
  settled_at INTEGER NOT NULL
);
CREATE TABLE task_defs (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  handler TEXT NOT NULL,
  title TEXT NOT NULL,       -- JSON object by language code
  description TEXT NOT NULL  -- JSON object by language code
);
-- One step per day; season 0 holds the steps of every season without its own.
CREATE TABLE task_contents (
  task_id INTEGER NOT NULL REFERENCES task_defs(id) ON DELETE CASCADE,
  season_id INTEGER NOT NULL,
  content_index INTEGER NOT NULL CHECK (content_index >= 0),
  reward_type TEXT NOT NULL,
  reward_asset TEXT NOT NULL,
  reward_amount INTEGER NOT NULL CHECK (reward_amount >= 0),
  delay_receive INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (task_id, season_id, content_index)
);
CREATE TABLE task_records (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  task_id INTEGER NOT NULL REFERENCES task_defs(id),
  season_id INTEGER NOT NULL REFERENCES seasons(id),
  content_index INTEGER NOT NULL,
  create_time INTEGER NOT NULL,
  finish_time INTEGER NOT NULL,
  status INTEGER NOT NULL,
  UNIQUE (user_id, task_id, season_id, content_index)
);
CREATE TABLE shop_items (
  props_id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,       -- JSON object by language code
  description TEXT NOT NULL  -- JSON object by language code
);
CREATE TABLE shop_prices (
  props_id INTEGER NOT NULL REFERENCES shop_items(props_id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  quantity INTEGER NOT NULL CHECK (quantity > 0),
  type TEXT NOT NULL,
  asset TEXT NOT NULL,
  amount TEXT NOT NULL,  -- whole tokens, decimal text
  PRIMARY KEY (props_id, position)
);
CREATE TABLE shop_payees (
  chain TEXT PRIMARY KEY,
  address TEXT NOT NULL
);
CREATE TABLE shop_orders (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  chain TEXT NOT NULL,
  props_id INTEGER NOT NULL,
  quantity INTEGER NOT NULL,
  price TEXT NOT NULL,
  currency TEXT NOT NULL,
  payee TEXT NOT NULL,
  -- 0 created, 1 paid and being checked on chain, 2 finished (booked), 3 cancelled,
  -- 4 payment not proven
  status INTEGER NOT NULL DEFAULT 0,
  create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  finished_time INTEGER NOT NULL DEFAULT 0,
  cancellation_reason INTEGER NOT NULL DEFAULT 0,
  receipt TEXT,
  payment_time INTEGER NOT NULL DEFAULT 0,
  check_until INTEGER NOT NULL DEFAULT 0,
  nft_contract TEXT,
  nft_token_id TEXT
);
CREATE INDEX shop_orders_user ON shop_orders(user_id, id);
CREATE INDEX shop_orders_checking ON shop_orders(status) WHERE status = 1;
-- A transaction pays for one order only (narrowed to paid orders by MigrateShopReceipts).
CREATE UNIQUE INDEX shop_orders_receipt ON shop_orders(chain, receipt) WHERE receipt IS NOT NULL;
-- An NFT pays for one order only.
CREATE UNIQUE INDEX shop_orders_nft ON shop_orders(chain, nft_contract, nft_token_id)
  WHERE nft_contract IS NOT NULL;
)sql";

// The text stored in asset_ledger.kind. Rows already written keep the old spelling, so changing a
// string here splits one kind into two in the history.
const char* KindName(LedgerKind kind) {
  switch (kind) {
    case LedgerKind::Checkin:
      return "checkin";
    case LedgerKind::SeasonAward:
      return "season-award";
    case LedgerKind::Withdrawal:
      return "withdrawal";
    case LedgerKind::WithdrawalRefund:
      return "withdrawal-refund";
    case LedgerKind::StarterGrant:
      return "starter-grant";
  }
  // Reached only by a value outside the enumerators. A new LedgerKind without its own case would
  // be filed under this name too.
  return "other";
}

// Demo addresses of the seed; the local chain's deployment replaces them with real ones.
std::string DemoAddress(std::string_view label) {
  // Forty hex digits are the 20 bytes of an address. The hash makes the result depend on the label
  // alone, so seeding again yields the same addresses.
  return "0x" + Sha256Hex(label).substr(0, 40);
}

}  // namespace

// The text is written in SQLite's dialect; ForPostgres widens the integers and turns each plain
// `id` key into an identity column. Keys such as props_id stay values the caller supplies.
void MigrateShop(Db& db) {
  // Version 3 only adds tables, so both stores take the same text.
  if (db.dialect() == Dialect::Postgres)
    db.Exec(ForPostgres(kShopSchema).c_str());
  else
    db.Exec(kShopSchema);
}

// The index keeps its name, so the drop must come before the create. Existing rows cannot make the
// create fail, because the wider index already kept receipts unique per chain. From here on the
// conflict shows when an order is set to status 2: a second order with the same chain and receipt
// is refused at that update, not when the claim is stored.
void MigrateShopReceipts(Db& db) {
  // Transaction hashes are public: an index over every claim let anyone's refuted report of a
  // hash lock its true payer out. Only the order a transaction paid holds it now; the claims
  // being checked are found through the plain index.
  db.Exec(R"sql(
DROP INDEX shop_orders_receipt;
CREATE UNIQUE INDEX shop_orders_receipt ON shop_orders(chain, receipt) WHERE status = 2;
CREATE INDEX shop_orders_claims ON shop_orders(chain, receipt) WHERE receipt IS NOT NULL;
)sql");
}

void ClearShop(Db& db) {
  // Rows that refer to others go first: task_records and task_contents before task_defs,
  // shop_prices before shop_items. A new table belongs ahead of the one it references, or the
  // delete can fail on a foreign key.
  for (const char* table : {"asset_ledger", "asset_balances", "withdrawals", "season_payouts",
                            "season_settlements", "task_records", "task_contents", "task_defs",
                            "shop_orders", "shop_prices", "shop_items", "shop_payees"}) {
    // Table names come from the fixed list above, never from a request.
    std::string sql = std::string("DELETE FROM ") + table;
    db.Exec(sql.c_str());
  }
}

// The time parameter is unnamed because no seeded row carries a timestamp.
void SeedShop(Db& db, std::int64_t) {
  Stmt task(db,
            "INSERT INTO task_defs(id, name, handler, title, description) VALUES(?, ?, ?, ?, ?)");
  task.BindAll(std::int64_t(kCheckinTaskId), "daily-checkin", "checkin",
               R"({"en":"Daily check-in"})",
               R"({"en":"Sign in every day of the season without a break."})")
      .Run();
  // Every season: 10 VRT a day, 30 on each seventh day.
  Stmt content(db,
               "INSERT INTO task_contents(task_id, season_id, content_index, reward_type, "
               "reward_asset, reward_amount) VALUES(?, 0, ?, 'token', 'VRT', ?)");
  for (std::int64_t day = 0; day < 100; ++day) {
    // Steps count from zero, so the seventh day is index 6: days 0 to 5 give 10, day 6 gives 30,
    // day 7 gives 10 again. The 100 steps hold 14 such days, the last at index 97.
    content.BindAll(std::int64_t(kCheckinTaskId), day, std::int64_t(day % 7 == 6 ? 30 : 10)).Run();
    // One prepared statement serves the whole loop; the reset readies it for the next row's
    // values.
    content.Reset();
  }

  Stmt item(db, "INSERT INTO shop_items(props_id, title, description) VALUES(?, ?, ?)");
  Stmt price(db,
             "INSERT INTO shop_prices(props_id, position, quantity, type, asset, amount) "
             "VALUES(?, ?, ?, ?, ?, ?)");
  struct Item {
    std::int64_t id;
    const char* name;
    const char* vrt;
  };
  // Names are pasted into the JSON below without escaping, so an entry must not contain a quote or
  // a backslash. The price is text because shop_prices.amount is decimal text.
  const Item items[] = {{20001, "Rocket", "30"}, {20002, "Helmet", "10"}, {20003, "Magnet", "20"}};
  for (const Item& it : items) {
    item.BindAll(it.id, std::string(R"({"en":")") + it.name + "\"}",
                 std::string(R"({"en":")") + it.name + " x1\"}")
        .Run();
    item.Reset();
    // Position tells an item's offers apart within its primary key. The Rocket gets position 0,
    // one piece for 30 VRT, and position 1, five pieces for one QPL.
    price.BindAll(it.id, 0, 1, "buy", "VRT", it.vrt).Run();
    price.Reset();
    // One NFT of a collection buys five.
    price.BindAll(it.id, 1, 5, "exchange", it.id == 20003 ? "QPLC" : "QPL", "1").Run();
    price.Reset();
  }

  Stmt payee(db, "INSERT INTO shop_payees(chain, address) VALUES(?, ?)");
  // The chain name is part of the hashed label, so each chain gets a payee address of its own.
  for (const char* chain : {"bsc-testnet", "bsc"}) {
    payee.BindAll(chain, DemoAddress(std::string("shop payee ") + chain)).Run();
    payee.Reset();
  }
}

// A credit inserts the balance row or adds to it; a debit only updates an existing row, so an
// account without one cannot be debited. A delta of zero takes the credit path and still leaves a
// ledger row. The balance and its ledger row are two statements, so without the caller's
// transaction a failure between them would leave a change the ledger does not explain.
std::optional<std::int64_t> MoveBalance(Db& db, std::int64_t userId, std::string_view asset,
                                        std::int64_t delta, LedgerKind kind, std::int64_t refId,
                                        std::int64_t nowMs) {
  // One statement decides: a debit that would go below zero changes no row.
  Stmt up(db, delta >= 0
                  ? "INSERT INTO asset_balances(user_id, asset, amount) VALUES(?, ?, ?) "
                    "ON CONFLICT(user_id, asset) DO UPDATE SET amount = asset_balances.amount + "
                    "excluded.amount RETURNING amount"
                  : "UPDATE asset_balances SET amount = amount + ? WHERE user_id = ? AND "
                    "asset = ? AND amount + ? >= 0 RETURNING amount");
  // Placeholders are filled from left to right, and the debit names the delta twice: once to
  // change the amount, once to test the result.
  if (delta >= 0)
    up.BindAll(userId, asset, delta);
  else
    up.BindAll(delta, userId, asset, delta);
  // With a balance of 25, a delta of -30 matches no row and ends here before the ledger is
  // touched, while -25 passes and returns 0. The caller must tell that 0 from an empty result.
  if (!up.Step()) return std::nullopt;
  // The amount comes from the RETURNING row, so it is the result of this very update and not of a
  // separate read. It is taken while the statement still stands on that row, before Run moves it
  // on.
  const std::int64_t after = up.Int(0);
  up.Run();
  Stmt row(db,
           "INSERT INTO asset_ledger(user_id, asset, amount, balance, kind, ref_id, created_at) "
           "VALUES(?, ?, ?, ?, ?, ?, ?)");
  // The ledger keeps the signed delta beside the balance it led to, so each row can be checked
  // against the account's previous one for the same asset.
  row.BindAll(userId, asset, delta, after, KindName(kind), refId, nowMs).Run();
  return after;
}

std::int64_t BalanceOf(Db& db, std::int64_t userId, std::string_view asset) {
  Stmt s(db, "SELECT amount FROM asset_balances WHERE user_id = ? AND asset = ?");
  s.BindAll(userId, asset);
  // An account that never held the asset has no row and reads as 0. The figure is no reservation:
  // whether a debit fits is decided again inside MoveBalance.
  return s.Step() ? s.Int(0) : 0;
}

}  // namespace devserver
