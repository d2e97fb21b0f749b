/*
 * Runs SQL over one SQLite connection and guards the database file against a second instance.
 * Acquire lends a prepared statement, found by its SQL text, and Release takes it back for reuse.
 * Begin sets the read-only flag that each Step checks, and Commit or Rollback clears it. SQLite
 * calls that fail mostly surface as DbError, while DbFileLock reports through an error string.
 */
#include "devserver/Db.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace devserver {

// Owns its sqlite3_stmt and refers back to the connection for errors and the read-only flag, so it
// must be gone before the connection closes.
class SqliteDb::SqliteStatement final : public Db::Statement {
 public:
  SqliteStatement(SqliteDb& db, sqlite3_stmt* stmt, bool cached)
      : db_(db), stmt_(stmt), cached_(cached) {}
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }

  void Bind(int index, std::int64_t value) override {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.Fail("bind");
  }
  void Bind(int index, std::string_view value) override {
    // SQLITE_TRANSIENT makes SQLite copy the text now, so the caller's view need not live until
    // Step.
    if (sqlite3_bind_text(stmt_, index, value.data(), int(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
      db_.Fail("bind");
  }
  void BindNull(int index) override {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.Fail("bind");
  }
  bool Step() override {
    // Checked before stepping, so a refused write has changed nothing. BEGIN, COMMIT and ROLLBACK
    // run through Control and do not pass here.
    if (db_.readOnly_ && !sqlite3_stmt_readonly(stmt_))
      throw DbError("database: a write inside a read-only request");
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.Fail("step");
  }
  void Reset() override {
    // A reset alone keeps the bound values, so they are cleared too; otherwise the next user of a
    // cached statement could run with the old ones.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::int64_t Int(int column) const override { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const override { return std::string(TextView(column)); }
  // The view points into SQLite's memory and lasts only until the next Step or Reset; Text copies
  // it. NULL reads as empty text, so IsNull is needed to tell them apart.
  std::string_view TextView(int column) const override {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    if (!t) return {};
    return {reinterpret_cast<const char*>(t), std::size_t(sqlite3_column_bytes(stmt_, column))};
  }
  bool IsNull(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }

  bool cached() const { return cached_; }
  bool inUse = false;

 private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_;
  bool cached_;
};

// Matches on the exact SQL text, so values belong in bindings: text built with values in it would
// add a cache entry for each one.
Db::Statement* SqliteDb::Acquire(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s,
                           nullptr) != SQLITE_OK)
      Fail("prepare");
    it = cache_.emplace(std::string(sql), std::make_unique<SqliteStatement>(*this, s, true)).first;
  }
  if (!it->second->inUse) {
    it->second->inUse = true;
    return it->second.get();
  }
  // The same statement is open further up the stack: one of its own, finalized on release.
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &s, nullptr) != SQLITE_OK)
    Fail("prepare");
  return new SqliteStatement(*this, s, false);
}

void SqliteDb::Release(Statement* statement) {
  auto* s = static_cast<SqliteStatement*>(statement);
  if (!s->cached()) {
    delete s;
    return;
  }
  // Reset at release, not at the next use: a query left in the middle of its rows would hold its
  // read open.
  s->Reset();
  s->inUse = false;
}

void SqliteDb::ConfigureProcess() {
  // SQLite takes this setting only before it initialises, so it has to come ahead of the first
  // open in the process.
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails harmlessly (SQLITE_MISUSE) when SQLite was already initialised by someone else.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

SqliteDb::SqliteDb(const std::string& path, bool fullSync) {
  ConfigureProcess();
  // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use it at the
  // same time.
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open database: " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  try {
    Exec("PRAGMA journal_mode=WAL");
    // In WAL mode FULL syncs the log at every commit; NORMAL does not, so a power cut may lose the
    // latest commits without corrupting the file.
    Exec(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the connection is closed here.
    sqlite3_close(db_);
    throw;
  }
}

SqliteDb::~SqliteDb() {
  cache_.clear();  // finalizes the statements before the connection closes
  for (sqlite3_stmt* s : {beginRead_, beginWrite_, commit_, rollback_}) sqlite3_finalize(s);
  sqlite3_close(db_);
}

// Prepares the statement on first use and keeps it in the caller's member. It is reset before the
// result is judged, so it can run again even after a failure.
void SqliteDb::Control(sqlite3_stmt*& statement, const char* sql) {
  if (!statement &&
      sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
    throw DbError(std::string("database: ") + sqlite3_errmsg(db_));
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (rc != SQLITE_DONE) throw DbError(std::string("database: ") + sqlite3_errmsg(db_));
}

void SqliteDb::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    throw DbError("database: " + msg);
  }
}

void SqliteDb::Fail(std::string_view what) const {
  throw DbError(std::string("database ") + std::string(what) + ": " + sqlite3_errmsg(db_));
}

void SqliteDb::Begin(bool write) {
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
  // halfway through the transaction.
  if (write)
    Control(beginWrite_, "BEGIN IMMEDIATE");
  else
    Control(beginRead_, "BEGIN DEFERRED");
  readOnly_ = !write;
}

void SqliteDb::Commit() {
  Control(commit_, "COMMIT");
  readOnly_ = false;
}

void SqliteDb::Rollback() noexcept {
  readOnly_ = false;
  // SQLite ends the transaction itself after some errors; a ROLLBACK would then fail, so there is
  // nothing to run.
  if (sqlite3_get_autocommit(db_)) return;
  try {
    Control(rollback_, "ROLLBACK");
  } catch (const DbError&) {
    // Nothing left to undo: the transaction is over either way.
  }
}

bool SqliteDb::InTransaction() const {
  return !sqlite3_get_autocommit(db_);
}

std::unique_ptr<DbFileLock> DbFileLock::Acquire(const std::string& path, std::string& error) {
  // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
  // hold the lock after this process has gone.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open database " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // flock() locks are apart from the POSIX record locks SQLite takes on the same file.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? "database " + path + " is in use by another instance"
                                 : "cannot lock database " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  ::fchmod(fd, 0600);
  return std::unique_ptr<DbFileLock>(new DbFileLock(fd, path));
}

DbFileLock::~DbFileLock() {
  // Closing a descriptor drops every POSIX lock this process holds on the file, SQLite's
  // included: the owner closes its connections before this lock.
  ::close(fd_);
}

// Empties the file in place instead of deleting it, since the lock belongs to this open file and a
// new one under the same name would be unlocked. The side files go first, so if one cannot be
// removed the main file is left as it was; one that does not exist counts as removed.
bool DbFileLock::Clear(std::string& error) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string p = path_ + suffix;
    if (std::remove(p.c_str()) != 0 && errno != ENOENT) {
      error = "cannot remove " + p + ": " + std::strerror(errno);
      return false;
    }
  }
  if (::ftruncate(fd_, 0) != 0) {
    error = "cannot empty database " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace devserver
