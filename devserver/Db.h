#pragma once
// A thin layer over SQLite: one connection, prepared statements with bound parameters only, and
// transactions that roll back unless committed. SQLite failures throw DbError, which the
// service's request boundary turns into an error answer after the rollback.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace devserver {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Db;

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
};

class Db {
 public:
  // Opens (creating) the file with WAL journaling and foreign keys on. ":memory:" works too.
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // For fixed statements without parameters only (schema, pragmas).
  void Exec(const char* sql);
  std::int64_t LastInsertId() const;
  int Changes() const;
  sqlite3* handle() const { return db_; }
  [[noreturn]] void Fail(std::string_view what) const;

 private:
  sqlite3* db_ = nullptr;
};

class Transaction {
 public:
  // Immediate: takes the write lock at once, so a request never fails half-way on a lock.
  explicit Transaction(Db& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace devserver
