#include "devserver/Store.h"

#include <cctype>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "devserver/AccountEndpoints.h"
#include "devserver/Crypto.h"
#include "devserver/PgCache.h"
#include "devserver/ShopStore.h"

namespace devserver {

namespace {

constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  wallet TEXT NOT NULL UNIQUE,
  uuid TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  strikes INTEGER NOT NULL DEFAULT 0,
  blocked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE bearer_tokens (
  hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  login_time INTEGER NOT NULL,
  refresh_time INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX bearer_tokens_user ON bearer_tokens(user_id);
CREATE TABLE seasons (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  beg_time INTEGER NOT NULL,
  end_time INTEGER NOT NULL,
  images TEXT NOT NULL DEFAULT '',
  create_time INTEGER NOT NULL,
  CHECK (end_time > beg_time)
);
CREATE TABLE season_awards (
  id INTEGER PRIMARY KEY,
  season_id INTEGER NOT NULL REFERENCES seasons(id) ON DELETE CASCADE,
  order_count INTEGER NOT NULL,
  vrt_count TEXT NOT NULL,
  UNIQUE (season_id, order_count)
);
CREATE TABLE games (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  season_id INTEGER NOT NULL REFERENCES seasons(id),
  token_hash TEXT NOT NULL UNIQUE,
  nft_contract TEXT NOT NULL,
  nft_token_id TEXT NOT NULL,
  nft_level TEXT,
  started_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  state INTEGER NOT NULL DEFAULT 0, -- 0 open, 1 accepted, 2 refused as implausible, 3 expired
  ended_at INTEGER
);
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL UNIQUE REFERENCES games(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  season_id INTEGER NOT NULL REFERENCES seasons(id),
  total_score INTEGER NOT NULL,
  distance INTEGER NOT NULL,
  distance_score INTEGER NOT NULL,
  awards_score INTEGER NOT NULL,
  awards_count INTEGER NOT NULL,
  run_time INTEGER NOT NULL,
  ended_at INTEGER NOT NULL
);
CREATE TABLE season_scores (
  season_id INTEGER NOT NULL REFERENCES seasons(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  top_score INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (season_id, user_id)
);
CREATE INDEX season_scores_rank ON season_scores(season_id, top_score DESC, updated_at, user_id);
CREATE TABLE strikes (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  game_id INTEGER REFERENCES games(id),
  reason TEXT NOT NULL,
  time INTEGER NOT NULL
);
CREATE TABLE user_props (
  user_id INTEGER NOT NULL REFERENCES users(id),
  props_id INTEGER NOT NULL,
  amount INTEGER NOT NULL CHECK (amount >= 0),
  PRIMARY KEY (user_id, props_id)
);
CREATE TABLE nfts (
  contract TEXT NOT NULL,
  token_id TEXT NOT NULL,
  level TEXT NOT NULL,
  PRIMARY KEY (contract, token_id)
);
CREATE TABLE murbo_config (
  level INTEGER PRIMARY KEY,
  commission TEXT NOT NULL,
  qualities TEXT NOT NULL
);
CREATE TABLE contract_addresses (
  symbol TEXT NOT NULL,
  position INTEGER NOT NULL,
  address TEXT NOT NULL,
  PRIMARY KEY (symbol, position)
);
CREATE TABLE entrance (
  platform TEXT PRIMARY KEY,
  checkin INTEGER NOT NULL,
  ranking INTEGER NOT NULL,
  shop INTEGER NOT NULL
);
CREATE TABLE tasks (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  reward_props_id INTEGER,
  reward_amount INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE store_items (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  props_id INTEGER,
  amount INTEGER NOT NULL DEFAULT 1,
  price_vrt TEXT NOT NULL
);
)sql";

// Accounts belong to one base's chain (the same wallet on the test and the production base is two
// accounts), and a game keeps the end report that closed it with its answer, so that the same
// report sent again gets the same answer. Accounts from version 1 are test-base accounts.
constexpr const char* kSchemaV2 = R"sql(
CREATE TABLE users_v2 (
  id INTEGER PRIMARY KEY,
  chain TEXT NOT NULL,
  wallet TEXT NOT NULL,
  uuid TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  strikes INTEGER NOT NULL DEFAULT 0,
  blocked INTEGER NOT NULL DEFAULT 0,
  UNIQUE (chain, wallet)
);
INSERT INTO users_v2(id, chain, wallet, uuid, created_at, strikes, blocked)
  SELECT id, 'bsc-testnet', wallet, uuid, created_at, strikes, blocked FROM users;
DROP TABLE users;
ALTER TABLE users_v2 RENAME TO users;
ALTER TABLE games ADD COLUMN end_token_hash TEXT;
ALTER TABLE games ADD COLUMN end_answer TEXT;
)sql";

// The same version 2 on PostgreSQL, which alters tables in place (they were never SQLite files).
constexpr const char* kSchemaV2Postgres = R"sql(
ALTER TABLE users ADD COLUMN chain TEXT NOT NULL DEFAULT 'bsc-testnet';
ALTER TABLE users ALTER COLUMN chain DROP DEFAULT;
ALTER TABLE users DROP CONSTRAINT users_wallet_key;
ALTER TABLE users ADD CONSTRAINT users_chain_wallet_key UNIQUE (chain, wallet);
ALTER TABLE games ADD COLUMN end_token_hash TEXT;
ALTER TABLE games ADD COLUMN end_answer TEXT;
)sql";

// Tables whose ids the store assigns: the seed writes explicit ones, after which PostgreSQL's
// sequences must start past them.
constexpr const char* kIdTables[] = {"users",   "seasons", "season_awards", "games",    "runs",
                                     "strikes", "tasks",   "store_items",   "task_defs"};

}  // namespace

// The schema text for PostgreSQL: 64-bit integers throughout (times are milliseconds), and the
// ids SQLite assigns to `INTEGER PRIMARY KEY` from an identity column.
std::string ForPostgres(std::string_view sql) {
  std::string out(sql);
  auto replaceAll = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = out.find(from); at != std::string::npos;
         at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  };
  // Only a column named `id` takes an identity: `props_id INTEGER PRIMARY KEY` is a key the
  // store is given.
  constexpr std::string_view kKey = "id INTEGER PRIMARY KEY";
  for (std::size_t at = out.find(kKey); at != std::string::npos; at = out.find(kKey, at + 1)) {
    const char before = at == 0 ? ' ' : out[at - 1];
    if (std::isalnum(static_cast<unsigned char>(before)) || before == '_') continue;
    out.replace(at, kKey.size(), "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  }
  replaceAll("INTEGER", "BIGINT");
  return out;
}

namespace {

// Every change of a configuration table is announced to the instances, whose copies of those
// reads it ends (PgCache.h): one statement trigger per table that exists.
void InstallChangeNotices(Db& db) {
  db.Exec(
      "CREATE OR REPLACE FUNCTION endless_config_changed() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN PERFORM pg_notify('endless_config', TG_TABLE_NAME); RETURN NULL; END $$");
  for (std::string_view table : ConfigTables()) {
    Stmt exists(db,
                "SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "WHERE c.relname = ? AND c.relkind = 'r' AND n.nspname = current_schema()");
    exists.BindAll(table);
    if (!exists.Step() || exists.Int(0) == 0) continue;
    // Table names come from the fixed list, never from a request.
    const std::string sql =
        "CREATE OR REPLACE TRIGGER endless_config_changed AFTER INSERT OR "
        "UPDATE OR DELETE OR TRUNCATE ON " +
        std::string(table) + " FOR EACH STATEMENT EXECUTE FUNCTION endless_config_changed()";
    db.Exec(sql.c_str());
  }
}

int PostgresMigrate(Db& db, int target) {
  Transaction tx(db);
  // Instances starting together on a new database: one migrates, the others wait and find it
  // done.
  db.Exec("SELECT pg_advisory_xact_lock(4242001)");
  db.Exec("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
  int version = 0;
  {
    Stmt s(db, "SELECT version FROM schema_version");
    if (s.Step()) version = int(s.Int(0));
  }
  if (version > kSchemaVersion)
    throw DbError("database schema is newer than this service (version " + std::to_string(version) +
                  ")");
  if (version >= target) {
    InstallChangeNotices(db);
    tx.Commit();
    return -1;
  }
  if (version < 1 && target >= 1) db.Exec(ForPostgres(kSchemaV1).c_str());
  if (version < 2 && target >= 2) db.Exec(kSchemaV2Postgres);
  if (version < 3 && target >= 3) MigrateShop(db);
  if (version < 4 && target >= 4) MigrateAccounts(db);
  if (version < 5 && target >= 5) MigrateShopReceipts(db);
  // Later versions add their steps here, each guarded by `version < N`, in both dialects.
  db.Exec("DELETE FROM schema_version");
  Stmt set(db, "INSERT INTO schema_version(version) VALUES(?)");
  set.BindAll(std::int64_t(target)).Run();
  InstallChangeNotices(db);
  tx.Commit();
  return version;
}

constexpr std::int64_t kDay = 24LL * 3600 * 1000;

// Demo addresses of the seed; the local chain's deployment replaces them with real ones.
std::string DemoAddress(std::string_view label) {
  return "0x" + Sha256Hex(label).substr(0, 40);
}

}  // namespace

bool Migrate(Db& db, int target) {
  if (db.dialect() == Dialect::Postgres) return PostgresMigrate(db, target) == 0;
  int version = 0;
  {
    Stmt s(db, "PRAGMA user_version");
    if (s.Step()) version = int(s.Int(0));
  }
  if (version > kSchemaVersion)
    throw DbError("database schema is newer than this service (version " + std::to_string(version) +
                  ")");
  if (version >= target) return false;
  // Rebuilding a table that others refer to needs the foreign-key checks off (dropping the old
  // table would otherwise cascade); the whole result is checked before the commit.
  db.Exec("PRAGMA foreign_keys=OFF");
  try {
    Transaction tx(db);
    if (version < 1 && target >= 1) db.Exec(kSchemaV1);
    if (version < 2 && target >= 2) db.Exec(kSchemaV2);
    if (version < 3 && target >= 3) MigrateShop(db);
    if (version < 4 && target >= 4) MigrateAccounts(db);
    if (version < 5 && target >= 5) MigrateShopReceipts(db);
    // Later versions add their steps here, each guarded by `version < N`.
    {
      Stmt check(db, "PRAGMA foreign_key_check");
      if (check.Step()) throw DbError("database: migration broke a foreign key");
    }
    db.Exec(("PRAGMA user_version = " + std::to_string(target)).c_str());
    tx.Commit();
  } catch (...) {
    db.Exec("PRAGMA foreign_keys=ON");
    throw;
  }
  db.Exec("PRAGMA foreign_keys=ON");
  return version == 0;
}

void Seed(Db& db, std::int64_t now) {
  Transaction tx(db);
  ClearShop(db);
  ClearAccounts(db);
  for (const char* table :
       {"strikes", "runs", "season_scores", "games", "bearer_tokens", "user_props", "users",
        "season_awards", "seasons", "nfts", "murbo_config", "contract_addresses", "entrance",
        "tasks", "store_items"}) {
    // Table names come from the fixed list above, never from a request.
    std::string sql = std::string("DELETE FROM ") + table;
    db.Exec(sql.c_str());
  }

  // The running season begins at the start of the seed's UTC day, so an account made on that
  // day can sign in on day 0 and keep its streak from there.
  const std::int64_t today = now - now % kDay;
  Stmt season(db,
              "INSERT INTO seasons(id, title, beg_time, end_time, images, create_time) "
              "VALUES(?, ?, ?, ?, ?, ?)");
  season
      .BindAll(std::int64_t(1), "Season 1", today - 30 * kDay, today, "season/1.png",
               now - 40 * kDay)
      .Run();
  season.Reset();
  season
      .BindAll(std::int64_t(2), "Season 2", today, today + 91 * kDay, "season/2.png",
               now - 2 * kDay)
      .Run();

  // The rewards table of each season, by zero-based place: the past season paid its first five,
  // the running one the same five and five more.
  Stmt award(db, "INSERT INTO season_awards(season_id, order_count, vrt_count) VALUES(?, ?, ?)");
  const std::pair<std::int64_t, std::vector<const char*>> prizes[] = {
      {1, {"1000", "500", "300", "100", "50"}},
      {2, {"1000", "500", "300", "100", "50", "40", "30", "20", "10", "5"}}};
  for (const auto& [s, table] : prizes)
    for (std::size_t place = 0; place < table.size(); ++place) {
      award.BindAll(s, std::int64_t(place), table[place]).Run();
      award.Reset();
    }

  // A few demo players nobody can log in as (no key) on each base, so the leaderboards are not
  // empty: ids 1 to 3 on the test base, 4 to 6 on the production base.
  Stmt user(db, "INSERT INTO users(id, chain, wallet, uuid, created_at) VALUES(?, ?, ?, ?, ?)");
  Stmt score(db,
             "INSERT INTO season_scores(season_id, user_id, top_score, updated_at) "
             "VALUES(?, ?, ?, ?)");
  const char* chains[] = {"bsc-testnet", "bsc"};
  for (std::int64_t i = 1; i <= 6; ++i) {
    const std::int64_t place = (i - 1) % 3 + 1;
    user.BindAll(i, chains[(i - 1) / 3], DemoAddress("demo player " + std::to_string(place)),
                 "demo-" + std::to_string(i), now - 35 * kDay)
        .Run();
    user.Reset();
    score.BindAll(std::int64_t(1), i, 5000 - 1000 * place, now - 20 * kDay).Run();
    score.Reset();
    score.BindAll(std::int64_t(2), i, 3000 - 1000 * place, today).Run();
    score.Reset();
  }

  Stmt config(db, "INSERT INTO murbo_config(level, commission, qualities) VALUES(?, ?, ?)");
  const std::pair<const char*, const char*> levels[] = {{"0%", "free"},    {"50%", "dash"},
                                                        {"100%", "lucky"}, {"180%", "uncommon"},
                                                        {"300%", "rare"},  {"600%", "epic"}};
  for (std::int64_t i = 0; i < 6; ++i) {
    config.BindAll(i + 1, levels[i].first, levels[i].second).Run();
    config.Reset();
  }

  Stmt contract(db, "INSERT INTO contract_addresses(symbol, position, address) VALUES(?, ?, ?)");
  for (const char* symbol : {"KLN", "QPL", "QPLC", "VRT"}) {
    contract.BindAll(symbol, std::int64_t(0), DemoAddress(std::string("contract ") + symbol)).Run();
    contract.Reset();
  }

  Stmt entrance(db, "INSERT INTO entrance(platform, checkin, ranking, shop) VALUES(?, ?, ?, ?)");
  entrance.BindAll("ios", 1, 1, 1).Run();
  entrance.Reset();
  entrance.BindAll("android", 1, 1, 1).Run();
  entrance.Reset();
  // The browser version pays with the same local wallet as a phone: its menu shows the shop too.
  entrance.BindAll("web", 1, 1, 1).Run();

  Stmt task(db,
            "INSERT INTO tasks(id, kind, title, reward_props_id, reward_amount) "
            "VALUES(?, ?, ?, ?, ?)");
  task.BindAll(std::int64_t(1), "checkin", "Daily check-in", std::int64_t(20002), 1).Run();

  Stmt item(db,
            "INSERT INTO store_items(id, name, props_id, amount, price_vrt) VALUES(?, ?, ?, ?, ?)");
  const std::tuple<const char*, std::int64_t, const char*> items[] = {
      {"Rocket", 20001, "30"}, {"Helmet", 20002, "10"}, {"Magnet", 20003, "20"}};
  for (std::int64_t i = 0; i < 3; ++i) {
    item.BindAll(i + 1, std::get<0>(items[i]), std::get<1>(items[i]), 1, std::get<2>(items[i]))
        .Run();
    item.Reset();
  }
  SeedShop(db, now);
  SeedAccounts(db);
  if (db.dialect() == Dialect::Postgres)
    for (const char* table : kIdTables) {
      // Table names come from the fixed list above.
      const std::string sql = std::string("SELECT setval(pg_get_serial_sequence('") + table +
                              "', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM " + table;
      db.Exec(sql.c_str());
    }
  tx.Commit();
}

}  // namespace devserver
