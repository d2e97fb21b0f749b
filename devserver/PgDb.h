#pragma once
// The store shared by several instances: one PostgreSQL connection through libpq. Statements
// are the endpoints' SQL with its '?' placeholders numbered for the server, prepared once per
// connection and bound as text parameters. Writing transactions run at READ COMMITTED: rules
// that a concurrent writer could break take a row lock first (a no-op UPDATE of the row) or are
// one atomic statement (upserts, `col = col + 1`); reading ones are read-only snapshots.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "devserver/Db.h"

namespace devserver {

class PgDb final : public Db {
 public:
  // A `postgresql://` or `postgres://` connection URL.
  static bool IsUrl(std::string_view db);

  // Connects; DbError (without the URL, which may carry a password) when it cannot.
  // `fullSync` off lets commits return before their WAL is flushed (synchronous_commit off).
  explicit PgDb(const std::string& url, bool fullSync = true);
  ~PgDb() override;
  PgDb(const PgDb&) = delete;
  PgDb& operator=(const PgDb&) = delete;

  Dialect dialect() const override { return Dialect::Postgres; }
  Statement* Acquire(std::string_view sql) override;
  void Release(Statement* statement) override;
  void Exec(const char* sql) override;
  void Begin(bool write) override;
  void Commit() override;
  void Rollback() noexcept override;
  bool InTransaction() const override;
  std::int64_t LastInsertId() const override;
  int Changes() const override { return changes_; }

  // The SQL with each '?' outside quotes replaced by $1, $2, ...; the number of them in `count`.
  static std::string Numbered(std::string_view sql, int& count);

 private:
  class PgStatement;
  friend class PgStatement;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void Connect();
  // The result when it succeeded; otherwise frees it and throws DbError, marked for a retry by
  // its SQLSTATE.
  PGresult* Check(PGresult* result, std::string_view what);
  std::string url_;
  bool fullSync_;
  PGconn* conn_ = nullptr;
  int changes_ = 0;
  int nextName_ = 0;
  std::unordered_map<std::string, std::unique_ptr<PgStatement>, Hash, std::equal_to<>> cache_;
};

}  // namespace devserver
