#pragma once
// The service's database: schema, migrations and the demo seed.
#include <cstdint>
#include <string>
#include <string_view>

#include "devserver/Db.h"

namespace devserver {

// Schema version this build writes (SQLite's user_version, PostgreSQL's schema_version table).
constexpr int kSchemaVersion = 5;

// Brings the schema up to `version` (older ones only for tests of the migration). Returns true
// when the database was new (created now).
bool Migrate(Db& db, int version = kSchemaVersion);

// Replaces all data with the demo seed: a running season and a past one with rewards and a
// small leaderboard, the check-in task, a small catalogue, the NFT level configuration, the
// contract addresses and the per-platform entrance switches. Times are relative to `nowMs`.
void Seed(Db& db, std::int64_t nowMs);

// SQLite schema text in PostgreSQL's form: 64-bit integers, identity columns for `id`.
std::string ForPostgres(std::string_view sql);

}  // namespace devserver
