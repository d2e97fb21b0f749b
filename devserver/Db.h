#pragma once
// A thin layer over SQLite: one connection per thread that uses it, statements prepared once
// per connection and reused, bound parameters only, and transactions that roll back unless
// committed. SQLite failures throw DbError, which the service's request boundary turns into an
// error answer after the rollback.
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
};

class Db;

// A statement from the connection's cache (or, while the cached one is in use further up the
// stack, a fresh one). Its bindings and cursor are cleared when it goes out of scope.
class Stmt {
 public:
  Stmt(Db& db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Parameters are 1-based, as in SQLite; each returns *this for chaining.
  Stmt& Bind(int index, std::int64_t value);
  Stmt& Bind(int index, std::string_view value);
  Stmt& BindNull(int index);
  template <typename... Args>
  Stmt& BindAll(const Args&... args) {
    int i = 0;
    (BindOne(++i, args), ...);
    return *this;
  }

  // True while a row is available.
  bool Step();
  // Runs a statement that yields no rows.
  void Run();
  void Reset();

  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;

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
  sqlite3_stmt* stmt_ = nullptr;
  bool* inUse_ = nullptr;  // the cache entry's flag, or null for a statement of its own
};

class Db {
 public:
  // Opens (creating) the file with WAL journaling, foreign keys on and a busy
  // timeout, so that connections of other threads wait for the write lock instead of failing.
  // ":memory:" works too.
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Turns off SQLite's global memory statistics (a process-wide mutex on every allocation).
  // Must run before the first connection opens; later calls change nothing.
  static void ConfigureProcess();

  // For fixed statements without parameters only (schema, pragmas).
  void Exec(const char* sql);
  std::int64_t LastInsertId() const;
  int Changes() const;
  sqlite3* handle() const { return db_; }
  [[noreturn]] void Fail(std::string_view what) const;

 private:
  friend class Stmt;
  friend class Transaction;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;  // inside a read transaction: a writing statement is refused
  std::unordered_map<std::string, Cached, Hash, std::equal_to<>> cache_;
};

class Transaction {
 public:
  enum class Mode {
    // Deferred: a read snapshot beside other readers and the writer. A statement that would
    // write fails (DbError) instead of racing the writer for the lock.
    Read,
    Write,  // immediate: takes the write lock at once, so a request never fails half-way
  };
  explicit Transaction(Db& db, Mode mode = Mode::Write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();
  // Ends the transaction without keeping its writes (also what the destructor does).
  void Rollback();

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
