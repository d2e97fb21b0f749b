/*
 * Runs SQL on one SQLite connection and guards the database file against a second instance. A Stmt
 * borrows the cached statement for its text, marks it taken through a flag in the cache entry and
 * returns it cleared. A Transaction records on the connection whether it only reads, which Stmt
 * checks before each step. SQL failures surface as DbError, except in a rollback, while the file
 * lock reports through an error string. A Stmt must end before its Db, which finalizes the cached
 * statements.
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

namespace devserver {

Stmt::Stmt(Db& db, std::string_view sql) : db_(db) {
  auto it = db.cache_.find(sql);
  if (it == db.cache_.end()) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db.handle(), sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s,
                           nullptr) != SQLITE_OK)
      db.Fail("prepare");
    it = db.cache_.emplace(std::string(sql), Db::Cached{s, false}).first;
  }
  if (!it->second.inUse) {
    stmt_ = it->second.stmt;
    inUse_ = &it->second.inUse;
    *inUse_ = true;
    return;
  }
  // The same statement is open further up the stack: use one of our own.
  if (sqlite3_prepare_v2(db.handle(), sql.data(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    db.Fail("prepare");
}

Stmt::~Stmt() {
  if (inUse_) {
    // Without the reset a half-read SELECT would keep its read snapshot open, and old bindings
    // would carry over to the next user of the statement.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *inUse_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Stmt& Stmt::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.Fail("bind");
  return *this;
}

Stmt& Stmt::Bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point at a temporary. A view
  // with a null data() binds NULL, not an empty text.
  if (sqlite3_bind_text(stmt_, index, value.data(), int(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    db_.Fail("bind");
  return *this;
}

Stmt& Stmt::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.Fail("bind");
  return *this;
}

bool Stmt::Step() {
  if (db_.readOnly_ && !sqlite3_stmt_readonly(stmt_))
    throw DbError("database: a write inside a read-only request");
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail("step");
}

void Stmt::Run() {
  while (Step()) {
  }
}

void Stmt::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Stmt::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Stmt::Text(int column) const {
  const unsigned char* t = sqlite3_column_text(stmt_, column);
  if (!t) return {};
  // Taking the length from SQLite keeps text with embedded NULs whole; it is asked after the text
  // so that it counts the UTF-8 form.
  return std::string(reinterpret_cast<const char*>(t),
                     std::size_t(sqlite3_column_bytes(stmt_, column)));
}

bool Stmt::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Db::ConfigureProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails harmlessly (SQLITE_MISUSE) when SQLite was already initialised by someone else.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

Db::Db(const std::string& path) {
  ConfigureProcess();
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open database: " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  try {
    Exec("PRAGMA journal_mode=WAL");
    // FULL: an acknowledged write survives a power cut too (NORMAL could lose the last commits
    // before a checkpoint), for one WAL sync per write transaction.
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA foreign_keys=ON");
  } catch (...) {
    // The destructor does not run when the constructor throws, so the connection is closed here.
    sqlite3_close(db_);
    throw;
  }
}

Db::~Db() {
  // sqlite3_close refuses while statements are left, so they are finalized first.
  for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
  sqlite3_close(db_);
}

void Db::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    throw DbError("database: " + msg);
  }
}

std::int64_t Db::LastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}
int Db::Changes() const {
  return sqlite3_changes(db_);
}

void Db::Fail(std::string_view what) const {
  throw DbError(std::string("database ") + std::string(what) + ": " + sqlite3_errmsg(db_));
}

Transaction::Transaction(Db& db, Mode mode) : db_(db) {
  // IMMEDIATE waits up to the 5000 ms busy timeout for the write lock; if BEGIN throws, readOnly_
  // is left as it was.
  db_.Exec(mode == Mode::Read ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE");
  db_.readOnly_ = mode == Mode::Read;
}

Transaction::~Transaction() {
  Rollback();
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  // A COMMIT that throws leaves done_ false, so the destructor still rolls back.
  done_ = true;
  db_.readOnly_ = false;
}

void Transaction::Rollback() {
  if (done_) return;
  done_ = true;
  db_.readOnly_ = false;
  // Calls SQLite directly because Exec could throw out of the destructor; the result is ignored,
  // as SQLite may have ended the transaction itself after an error.
  sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

std::unique_ptr<DbFileLock> DbFileLock::Acquire(const std::string& path, std::string& error) {
  // Close-on-exec keeps a child program from inheriting the descriptor and with it the lock. The
  // mode applies only to a new file, hence the fchmod below.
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

bool DbFileLock::Clear(std::string& error) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string p = path_ + suffix;
    if (std::remove(p.c_str()) != 0 && errno != ENOENT) {
      error = "cannot remove " + p + ": " + std::strerror(errno);
      return false;
    }
  }
  // Truncating instead of deleting keeps the very file the lock is on, and SQLite takes a
  // zero-length file as a new database.
  if (::ftruncate(fd_, 0) != 0) {
    error = "cannot empty database " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace devserver
