#pragma once
// The store shared by several instances: one PostgreSQL connection through libpq. Statements
// are the endpoints' SQL with its '?' placeholders numbered for the server, prepared once per
// connection and bound as text parameters. Writing transactions run at READ COMMITTED: rules
// that a concurrent writer could break take a row lock first (a no-op UPDATE of the row) or are
// one atomic statement (upserts, `col = col + 1`); reading ones are read-only snapshots.
//
// Round trips. The connection runs in libpq's pipeline mode: BEGIN is sent with the
// transaction's first statement, a statement whose rows nobody reads (Stmt::Run) inside a
// transaction is sent without waiting and its result read with the next statement that is
// read or with COMMIT (its failure fails the transaction there), and the end of a transaction
// that keeps nothing (a read, a refusal) is sent without waiting: its result is read when the
// connection is next used. Only a statement whose rows are read and COMMIT wait for the server.
//
// Connection loss (a restart of the server, a session it ended) is found when the connection
// is next used: a transaction or a statement outside one checks, without waiting, whether the
// server closed the connection and opens a new one. A transaction that loses its connection
// before its COMMIT was sent fails with DbError marked for a retry (nothing of it was kept);
// one that loses it after that fails without (its outcome is unknown).
#include <libpq-fe.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devserver/Db.h"

namespace devserver {

class ReadCache;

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

  // Reads of the configuration tables inside transactions are served from (and kept in) this
  // instance's copy (PgCache.h). Not for a connection that writes those tables.
  void UseCache(ReadCache* cache) { cache_ = cache; }
  // The end of a read-only transaction is not even sent at once but goes with the next
  // transaction's first round trip, or when Idle is called: for a connection whose owner calls
  // Idle before it waits (StorePool), so that no snapshot stays open while nothing runs.
  void DeferReadEnds(bool on) { deferReadEnds_ = on; }
  void Idle() noexcept override;

  Dialect dialect() const override { return Dialect::Postgres; }
  Statement* Acquire(std::string_view sql) override;
  void Release(Statement* statement) override;
  void Exec(const char* sql) override;
  void Begin(bool write) override;
  void Commit() override;
  void Rollback() noexcept override;
  bool InTransaction() const override { return inTransaction_; }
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
  // What each result still to be read is for, in the order sent.
  // Ignore: the end of an earlier read-only transaction, read with a later round trip.
  enum class Awaited { Discard, Keep, Sync, Ignore };

  void Connect();
  // Closes a connection that can no longer be trusted; the next use opens a new one.
  void Drop() noexcept;
  // True when the connection is open and the server has not closed it (read without waiting).
  bool Alive();
  // Before a transaction or a statement outside one: the results of an earlier transaction's
  // end are read (and their errors ignored), and a lost connection is replaced.
  // `settle`: also the end of a read-only transaction not sent yet (before a plain query).
  void Ready(bool settle = false);
  void EnterPipeline();
  void SendControl(const char* sql);
  void Send(PgStatement& s, Awaited awaited);
  void Sync();
  // Reads every result sent, each statement's into that statement. The first failure among them
  // is thrown unless `quiet`.
  void Collect(bool quiet = false);
  // Sync and Collect: the results of everything sent so far.
  void Await();
  // A statement reset before its result arrived: the result is dropped when it does.
  void Forget(PgStatement& s) noexcept;
  // A statement whose rows are read: sent (with whatever waits to be sent) and its result read.
  void Query(PgStatement& s);
  // A statement whose rows nobody reads, inside a transaction: sent without waiting.
  void Defer(PgStatement& s);
  // A DbError for a failed result or a lost connection, marked for a retry by its SQLSTATE or
  // because the transaction lost its connection before its COMMIT was sent.
  [[noreturn]] void Throw(const std::string& what, const std::string& state);
  // The result of a plain (non-pipelined) call when it succeeded; otherwise frees it and throws.
  PGresult* Check(PGresult* result, std::string_view what);

  std::string url_;
  bool fullSync_;
  PGconn* conn_ = nullptr;
  std::uint64_t connection_ = 0;  // counts connections: statements are prepared per connection
  // With the statement a Keep result goes to (none once that statement was reset).
  std::deque<std::pair<Awaited, PgStatement*>> awaited_;
  std::vector<PgStatement*> preparing_;  // prepared in the round trip not yet read
  bool inTransaction_ = false;
  bool readOnly_ = false;
  bool deferReadEnds_ = false;
  bool unsynced_ = false;  // a read-only transaction's end waits in libpq's buffer
  bool commitSent_ = false;
  ReadCache* cache_ = nullptr;
  std::uint64_t cacheGeneration_ = 0;  // of the running transaction; 0: no copies
  int changes_ = 0;
  int nextName_ = 0;
  std::unordered_map<std::string, std::unique_ptr<PgStatement>, Hash, std::equal_to<>> statements_;
};

}  // namespace devserver
