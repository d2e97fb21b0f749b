/*
 * Grants each account its starter items once, answers its balance, props and airdrop queries, and
 * runs the claim that mints the free NFT. SetUpAccount copies the account_grants rows to the user
 * and opens an airdrop row with status 1; ReceiveMurbo moves that row to 2 once the minter has
 * succeeded. The minter, funder and airdrop options come from a process-wide map with one entry
 * per Service, guarded by a mutex and read as copies. MigrateAccounts has to run before anything
 * else here that touches the account tables, and ClearAccounts before a repeated SeedAccounts.
 */
#include "devserver/AccountEndpoints.h"

#include <map>
#include <mutex>

#include "backend/protocol/Records.h"
#include "devserver/ShopStore.h"
#include "devserver/Store.h"

namespace devserver {

using namespace PlarixApi;

namespace {

// The account tables of schema version 4. Balances are not here: the starter grant of an asset
// goes into the one in-game balance (asset_balances) through MoveBalance.
constexpr const char* kSchema = R"sql(
CREATE TABLE account_grants (
  kind TEXT NOT NULL,          -- 'props' or 'asset'
  item TEXT NOT NULL,          -- props id or token symbol
  amount TEXT NOT NULL,        -- integer text
  PRIMARY KEY (kind, item)
);
CREATE TABLE account_setup (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  created_at INTEGER NOT NULL
);
CREATE TABLE airdrops (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  status INTEGER NOT NULL,     -- 1 waiting, 2 claimed
  contract TEXT,
  token_id TEXT,
  claimed_at INTEGER
);
)sql";

std::mutex g_settingsMutex;
// Keyed by the service's address, so an entry must be dropped with ForgetAccountSettings before
// the service goes away; a later Service at the same address would otherwise pick up the old
// settings.
std::map<const Service*, AccountSettings>& SettingsMap() {
  static std::map<const Service*, AccountSettings> m;
  return m;
}

// Returns a copy, so the lock is released before a caller runs the minter or funder, which may be
// slow. An unregistered service gets the defaults: no minter, no funder, level "dash" and no
// image.
AccountSettings SettingsOf(const Service& s) {
  std::lock_guard lock(g_settingsMutex);
  auto it = SettingsMap().find(&s);
  return it == SettingsMap().end() ? AccountSettings{} : it->second;
}

template <class Result>
Service::Answer Ok(typename Result::DataType data) {
  Result r;
  r.code = "0";
  r.msg = "ok";
  r.success = true;
  r.data = std::move(data);
  return {200, WriteJson(r), true, {}};
}

// A refusal still travels with HTTP status 200; the client tells it from a success by `success`,
// `code` and the null `data`.
Service::Answer Refuse(std::string_view code, std::string_view msg) {
  OrderedJson j = OrderedJson::object();
  j["code"] = std::string(code);
  j["msg"] = std::string(msg);
  j["success"] = false;
  j["data"] = nullptr;
  return {200, Dump(j), false, {}};
}

std::string Wallet(AccountCall& c) {
  Stmt u(c.db, "SELECT wallet FROM users WHERE id = ?");
  u.BindAll(c.userId);
  return u.Step() ? u.Text(0) : std::string();
}

}  // namespace

bool SetUpAccount(Db& db, std::int64_t userId, std::int64_t now) {
  Stmt seen(db, "SELECT 1 FROM account_setup WHERE user_id = ?");
  seen.BindAll(userId);
  if (seen.Step()) return false;
  // Marked before the grants are copied; the primary key on user_id admits one row per account, so
  // the grants cannot be entered twice.
  Stmt mark(db, "INSERT INTO account_setup(user_id, created_at) VALUES(?, ?)");
  mark.BindAll(userId, now).Run();
  Stmt grants(db, "SELECT kind, item, amount FROM account_grants ORDER BY kind, item");
  while (grants.Step()) {
    const std::string kind = grants.Text(0);
    if (kind == "props") {
      // Adds to props the user already holds: 3 owned plus a grant of 2 gives 5.
      Stmt p(db,
             "INSERT INTO user_props(user_id, props_id, amount) VALUES(?, ?, ?) "
             "ON CONFLICT(user_id, props_id) DO UPDATE SET amount = user_props.amount + "
             "excluded.amount");
      p.BindAll(userId, std::int64_t(std::stoll(grants.Text(1))),
                std::int64_t(std::stoll(grants.Text(2))))
          .Run();
    } else if (kind == "asset") {
      // A grant of zero or less is skipped. A failed credit throws instead of returning false,
      // because false tells the caller that the account was set up earlier.
      const std::int64_t amount = std::stoll(grants.Text(2));
      if (amount > 0 &&
          !MoveBalance(db, userId, grants.Text(1), amount, LedgerKind::StarterGrant, 0, now))
        throw DbError("database: starter grant not credited");
    }
  }
  // An existing airdrop row is left as it is, so a claimed status 2 never falls back to 1 here.
  Stmt air(db, "INSERT INTO airdrops(user_id, status) VALUES(?, 1) ON CONFLICT DO NOTHING");
  air.BindAll(userId).Run();
  return true;
}

void FundNewWallet(const Service& service, const std::string& wallet) {
  const AccountSettings settings = SettingsOf(service);
  const ChainDeployment* chain = service.deployment();
  // Without a funder or a chain deployment this returns silently; only an attempted transfer is
  // logged.
  if (!settings.funder || !chain) return;
  std::string error;
  if (settings.funder(wallet, *chain, error))
    LogLine(engine::LogLevel::Info, "devserver: starter holdings sent to the new wallet " + wallet);
  else
    LogLine(engine::LogLevel::Warning,
            "devserver: no starter holdings for the new wallet " + wallet + ": " + error);
}

void SetAccountSettings(const Service& service, AccountSettings settings) {
  std::lock_guard lock(g_settingsMutex);
  SettingsMap()[&service] = std::move(settings);
}

void ForgetAccountSettings(const Service& service) {
  std::lock_guard lock(g_settingsMutex);
  SettingsMap().erase(&service);
}

// The tables are created without IF NOT EXISTS, so this step can run only once per database.
void MigrateAccounts(Db& db) {
  // Version 4 only adds tables, so both stores take the same text.
  if (db.dialect() == Dialect::Postgres)
    db.Exec(ForPostgres(kSchema).c_str());
  else
    db.Exec(kSchema);
}

// Props and balances already granted stay. With account_setup empty, a user who is kept would
// receive the grants again at the next SetUpAccount.
void ClearAccounts(Db& db) {
  for (const char* table : {"airdrops", "account_setup", "account_grants"}) {
    // Table names come from the fixed list above, never from a request.
    std::string sql = std::string("DELETE FROM ") + table;
    db.Exec(sql.c_str());
  }
}

void SeedAccounts(Db& db) {
  Stmt g(db, "INSERT INTO account_grants(kind, item, amount) VALUES(?, ?, ?)");
  const char* grants[][3] = {{"props", "20001", "2"},
                             {"props", "20002", "3"},
                             {"props", "20003", "1"},
                             {"asset", "VRT", "100"}};
  // One prepared statement serves all rows, reset after each run so it can be bound again. The key
  // (kind, item) rejects a second seeding unless the table was emptied first.
  for (const auto& row : grants) {
    g.BindAll(row[0], row[1], row[2]).Run();
    g.Reset();
  }
}

Service::Answer AssetsBalance(AccountCall c) {
  std::vector<AssetsBlanceData> rows;
  Stmt q(c.db, "SELECT asset, amount FROM asset_balances WHERE user_id = ? ORDER BY asset");
  q.BindAll(c.userId);
  while (q.Step()) rows.push_back({q.Text(0), std::to_string(q.Int(1))});
  return Ok<AssetsBalanceResult>(std::move(rows));
}

Service::Answer QueryAirDropStatus(AccountCall c) {
  AssetQueryAirDropStatusResultData d;
  Stmt q(c.db, "SELECT status FROM airdrops WHERE user_id = ?");
  q.BindAll(c.userId);
  // An account that was never set up has no row and reads as 0, not entitled.
  d.status = q.Step() ? std::int32_t(q.Int(0)) : 0;
  d.image = SettingsOf(c.service).airdropImage;
  return Ok<AssetQueryAirDropStatusResult>(std::move(d));
}

// The checks that can refuse come before the mint, because rolling back the database transaction
// does not undo a mint on the chain.
Service::Answer ReceiveMurbo(AccountCall c) {
  // Gives an account that has not been set up yet its airdrop row, so the status check below finds
  // 1. The result is ignored: false only means the row was made earlier.
  SetUpAccount(c.db, c.userId, c.now);
  Stmt q(c.db, "SELECT status FROM airdrops WHERE user_id = ?");
  q.BindAll(c.userId);
  const std::int64_t status = q.Step() ? q.Int(0) : 0;
  if (status == 2) return Refuse("PC409", "the free NFT was already claimed");
  if (status != 1) return Refuse("PC403", "no free NFT for this account");
  const AccountSettings settings = SettingsOf(c.service);
  if (!settings.minter) return Refuse("PC503", "no chain to mint on");
  const std::string wallet = Wallet(c);
  // The collection the game start checks ownership in: the chain's, when one is configured.
  const std::vector<std::string> kln = c.service.ContractAddresses(c.db, "KLN");
  if (kln.empty()) return Refuse("PC503", "no character collection to mint in");
  const std::string collection = kln.front();
  std::string error;
  auto minted = settings.minter(wallet, collection, settings.airdropLevel, error);
  if (!minted) {
    // `note` is a reference, so the chain's reason reaches the caller's log even though `c` is a
    // copy; the client sees only the general message. The status is still 1, so the claim can be
    // tried again.
    c.note = "airdrop mint failed: " + error;
    return Refuse("PC502", "the chain did not mint the NFT");
  }
  // If the token is already recorded, its level is replaced by the one just minted.
  Stmt nft(c.db,
           "INSERT INTO nfts(contract, token_id, level) VALUES(?, ?, ?) "
           "ON CONFLICT(contract, token_id) DO UPDATE SET level = excluded.level");
  nft.BindAll(minted->contract, minted->tokenId, settings.airdropLevel).Run();
  Stmt upd(c.db,
           "UPDATE airdrops SET status = 2, contract = ?, token_id = ?, claimed_at = ? "
           "WHERE user_id = ?");
  upd.BindAll(minted->contract, minted->tokenId, c.now, c.userId).Run();
  return Ok<AssetReceiveMurboResult>(1);
}

Service::Answer PropsUserList(AccountCall c) {
  PropsUserListResultData d;
  Stmt q(c.db,
         "SELECT props_id, amount FROM user_props WHERE user_id = ? AND amount > 0 "
         "ORDER BY props_id");
  q.BindAll(c.userId);
  while (q.Step()) {
    PropsData p;
    p.userId = c.userId;
    p.propsId = std::int32_t(q.Int(0));
    // Props are stacked per id and have no item ids of their own, so the props id stands in for
    // both.
    p.propsItemId = p.propsId;
    p.level = 1;
    p.amount = std::int32_t(q.Int(1));
    d.list.push_back(p);
  }
  // Counts the kinds of props, not the pieces: the seed's grants of 2, 3 and 1 give a count of 3,
  // not 6.
  d.count = std::int32_t(d.list.size());
  return Ok<PropsUserListResult>(std::move(d));
}

std::optional<std::string> LinkPage(std::string_view path) {
  struct Page {
    const char* path;
    const char* title;
    const char* text;
  };
  static constexpr Page kPages[] = {
      {"/links/community", "Community", "Runners meet here: news, seasons and help."},
      {"/links/collection-a", "Character collection", "The runners' collection on market A."},
      {"/links/collection-b", "Character collection", "The runners' collection on market B."},
      {"/links/market", "Market", "A marketplace for game characters."},
  };
  for (const Page& p : kPages) {
    // The match is exact, so a trailing slash or a query string finds no page.
    if (path != p.path) continue;
    // Title and text go into the HTML unescaped, which works because they are constants from the
    // table above; a new entry must already be valid HTML.
    return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + p.title +
           "</title></head><body><h1>" + p.title + "</h1><p>" + p.text +
           "</p><p>A page of the local reference backend.</p></body></html>\n";
  }
  return std::nullopt;
}

}  // namespace devserver
