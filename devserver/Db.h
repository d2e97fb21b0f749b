#pragma once
// The service's store: one connection per thread that uses it, statements prepared once per
// connection and reused, bound parameters only ('?'), and transactions that roll back unless
// committed. Failures throw DbError, which the service's request boundary turns into an error
// answer after the rollback.
//
// `Db` is the interface the endpoints use; `SqliteDb` is the embedded store, `PgDb` (PgDb.h) the
// store shared by several instances, with the same SQL for the endpoints: plain statements, '?'
// placeholders, `ON CONFLICT` upserts and `RETURNING`.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace devserver {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
  DbError(const std::string& what, bool retry) : std::runtime_error(what), retry(retry) {}
  // The store gave up the transaction because of another one writing at the same time
  // (deadlock, serialization, a unique key taken meanwhile): the whole request may run again.
  bool retry = false;
};

enum class Dialect { Sqlite, Postgres };

// One connection of a store. Used by one thread at a time.
class Db {
 public:
  // A prepared statement, owned by its connection.
  class Statement {
   public:
    virtual ~Statement() = default;
    virtual void Bind(int index, std::int64_t value) = 0;
    virtual void Bind(int index, std::string_view value) = 0;
    virtual void BindNull(int index) = 0;
    virtual bool Step() = 0;  // true while a row is available
    // Runs a statement whose rows nobody reads. A store may send it without waiting for it
    // (inside a transaction); its failure then surfaces at a later statement or the commit.
    virtual void Run() {
      while (Step()) {
      }
    }
    // Sends a bound statement whose rows are read later (by its first Step), so that it goes to
    // the store together with the statements before that Step. Nothing for a store that runs
    // statements in-process.
    virtual void Prefetch() {}
    virtual void Reset() = 0;  // cursor and bindings
    virtual std::int64_t Int(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    // The column's text without a copy, valid until the next Step or Reset.
    virtual std::string_view TextView(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
  };

  virtual ~Db() = default;

  virtual Dialect dialect() const = 0;

  // A statement for `sql` from the connection's cache (a fresh one while the cached one is in
  // use further up the stack); `Release` hands it back, reset.
  virtual Statement* Acquire(std::string_view sql) = 0;
  virtual void Release(Statement* statement) = 0;
  // For fixed statements without parameters only (schema, savepoints).
  virtual void Exec(const char* sql) = 0;

  // `write`: takes the write lock at once, so a request never fails half-way. Otherwise a read
  // snapshot beside other readers and the writer, in which a statement that would write fails
  // (DbError) instead of racing the writer.
  virtual void Begin(bool write) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // False once a failure has ended the transaction on the store's side.
  virtual bool InTransaction() const = 0;
  // The connection's owner is about to wait for work: anything held back is sent now.
  virtual void Idle() noexcept {}
  // The row id of this connection's last insert, and the rows its last statement changed
  // (`RETURNING` reads an id more portably).
  virtual std::int64_t LastInsertId() const = 0;
  virtual int Changes() const = 0;
};

// A statement from a connection's cache for the life of this object. Its bindings and cursor
// are cleared when it goes out of scope.
class Stmt {
 public:
  Stmt(Db& db, std::string_view sql) : db_(db), s_(db.Acquire(sql)) {}
  ~Stmt() { db_.Release(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Parameters are 1-based; each returns *this for chaining.
  Stmt& Bind(int index, std::int64_t value) {
    s_->Bind(index, value);
    return *this;
  }
  Stmt& Bind(int index, std::string_view value) {
    s_->Bind(index, value);
    return *this;
  }
  Stmt& BindNull(int index) {
    s_->BindNull(index);
    return *this;
  }
  template <typename... Args>
  Stmt& BindAll(const Args&... args) {
    int i = 0;
    (BindOne(++i, args), ...);
    return *this;
  }

  bool Step() { return s_->Step(); }
  // See Db::Statement::Prefetch; *this for chaining.
  Stmt& Prefetch() {
    s_->Prefetch();
    return *this;
  }
  // Runs a statement whose rows are not read (see Db::Statement::Run).
  void Run() { s_->Run(); }
  void Reset() { s_->Reset(); }

  std::int64_t Int(int column) const { return s_->Int(column); }
  std::string Text(int column) const { return s_->Text(column); }
  std::string_view TextView(int column) const { return s_->TextView(column); }
  bool IsNull(int column) const { return s_->IsNull(column); }

 private:
  void BindOne(int i, std::int64_t v) { Bind(i, v); }
  void BindOne(int i, int v) { Bind(i, std::int64_t(v)); }
  void BindOne(int i, bool v) { Bind(i, std::int64_t(v ? 1 : 0)); }
  void BindOne(int i, std::string_view v) { Bind(i, v); }
  void BindOne(int i, const std::string& v) { Bind(i, std::string_view(v)); }
  void BindOne(int i, const char* v) { Bind(i, std::string_view(v)); }
  void BindOne(int i, const std::optional<std::string>& v) {
    if (v)
      Bind(i, std::string_view(*v));
    else
      BindNull(i);
  }

  Db& db_;
  Db::Statement* s_;
};

// The embedded store: an SQLite file in WAL mode.
class SqliteDb final : public Db {
 public:
  // Opens (creating) the file with WAL journaling, foreign keys on and a busy timeout, so that
  // connections of other threads wait for the write lock instead of failing. `fullSync`: every
  // commit is synced (synchronous=FULL) and survives a power cut; otherwise only checkpoints
  // are (NORMAL: a power cut may lose the last commits, a crash of the process never does).
  explicit SqliteDb(const std::string& path, bool fullSync = true);
  ~SqliteDb() override;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Turns off SQLite's global memory statistics (a process-wide mutex on every allocation).
  // Must run before the first connection opens; later calls change nothing.
  static void ConfigureProcess();

  Dialect dialect() const override { return Dialect::Sqlite; }
  Statement* Acquire(std::string_view sql) override;
  void Release(Statement* statement) override;
  void Exec(const char* sql) override;
  void Begin(bool write) override;
  void Commit() override;
  void Rollback() noexcept override;
  bool InTransaction() const override;
  std::int64_t LastInsertId() const override { return sqlite3_last_insert_rowid(db_); }
  int Changes() const override { return sqlite3_changes(db_); }

  sqlite3* handle() const { return db_; }
  [[noreturn]] void Fail(std::string_view what) const;

 private:
  class SqliteStatement;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A statement of the transaction control, prepared once: sqlite3_exec would compile it again
  // on every request.
  void Control(sqlite3_stmt*& statement, const char* sql);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* beginRead_ = nullptr;
  sqlite3_stmt* beginWrite_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  bool readOnly_ = false;  // inside a read transaction: a writing statement is refused
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>, Hash, std::equal_to<>> cache_;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  enum class Mode { Read, Write };  // see Db::Begin
  explicit Transaction(Db& db, Mode mode = Mode::Write) : db_(db) {
    db_.Begin(mode == Mode::Write);
  }
  ~Transaction() { Rollback(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    db_.Commit();
    done_ = true;
  }
  // Ends the transaction without keeping its writes (also what the destructor does).
  void Rollback() noexcept {
    if (done_) return;
    done_ = true;
    db_.Rollback();
  }

 private:
  Db& db_;
  bool done_ = false;
};

// An exclusive advisory lock on a database file for the life of the process, so that a second
// instance on the same file (with or without --reset) stops before touching anything.
class DbFileLock {
 public:
  // Opens (creating, owner-only) and locks `path`; nothing with `error` when another process
  // holds it or the file cannot be opened. Existing files are made owner-only; SQLite gives its
  // WAL and shared-memory files the database file's mode.
  static std::unique_ptr<DbFileLock> Acquire(const std::string& path, std::string& error);
  ~DbFileLock();
  DbFileLock(const DbFileLock&) = delete;
  DbFileLock& operator=(const DbFileLock&) = delete;
  // Empties the locked database (its WAL and shared-memory files removed, the file truncated)
  // without giving up the lock. Only while no connection is open on it.
  bool Clear(std::string& error);

 private:
  DbFileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace devserver
