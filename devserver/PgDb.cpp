#include "devserver/PgDb.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace devserver {

class PgDb::PgStatement final : public Db::Statement {
 public:
  // `name` empty: not prepared, sent with its text each time (a copy of a statement in use).
  PgStatement(PgDb& db, std::string name, std::string sql, int params)
      : db_(db), name_(std::move(name)), sql_(std::move(sql)), params_(std::size_t(params)) {}
  ~PgStatement() override { Reset(); }

  void Bind(int index, std::int64_t value) override { Slot(index) = std::to_string(value); }
  void Bind(int index, std::string_view value) override { Slot(index) = std::string(value); }
  void BindNull(int index) override { Slot(index).reset(); }

  bool Step() override {
    if (result_) return ++row_ < PQntuples(result_);
    std::vector<const char*> values;
    values.reserve(params_.size());
    for (const auto& p : params_) values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = name_.empty() ? PQexecParams(db_.conn_, sql_.c_str(), int(values.size()), nullptr,
                                               values.data(), nullptr, nullptr, 0)
                                : PQexecPrepared(db_.conn_, name_.c_str(), int(values.size()),
                                                 values.data(), nullptr, nullptr, 0);
    result_ = db_.Check(r, "step");
    const char* n = PQcmdTuples(r);
    db_.changes_ = n && *n ? std::atoi(n) : 0;
    row_ = 0;
    return row_ < PQntuples(result_);
  }
  void Reset() override {
    if (result_) PQclear(result_);
    result_ = nullptr;
    for (auto& p : params_) p.reset();
  }
  // Past the last row, as in SQLite: 0, empty and NULL.
  std::int64_t Int(int column) const override {
    return OnRow(column) ? std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10) : 0;
  }
  std::string Text(int column) const override { return std::string(TextView(column)); }
  std::string_view TextView(int column) const override {
    if (!OnRow(column)) return {};
    return {PQgetvalue(result_, row_, column), std::size_t(PQgetlength(result_, row_, column))};
  }
  bool IsNull(int column) const override {
    return !OnRow(column) || PQgetisnull(result_, row_, column) != 0;
  }

  bool cached() const { return !name_.empty(); }
  bool inUse = false;

 private:
  bool OnRow(int column) const {
    return result_ && row_ < PQntuples(result_) && column >= 0 && column < PQnfields(result_);
  }
  std::optional<std::string>& Slot(int index) {
    if (index < 1 || std::size_t(index) > params_.size())
      throw DbError("database bind: no parameter " + std::to_string(index));
    return params_[std::size_t(index - 1)];
  }
  PgDb& db_;
  std::string name_;
  std::string sql_;
  std::vector<std::optional<std::string>> params_;
  PGresult* result_ = nullptr;
  int row_ = 0;
};

bool PgDb::IsUrl(std::string_view db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::string PgDb::Numbered(std::string_view sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 16);
  count = 0;
  char quote = 0;
  for (char ch : sql) {
    if (quote) {
      if (ch == quote) quote = 0;
      out += ch;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
      out += ch;
    } else if (ch == '?') {
      out += '$' + std::to_string(++count);
    } else {
      out += ch;
    }
  }
  return out;
}

PgDb::PgDb(const std::string& url, bool fullSync) : url_(url), fullSync_(fullSync) {
  Connect();
}

PgDb::~PgDb() {
  cache_.clear();
  if (conn_) PQfinish(conn_);
}

void PgDb::Connect() {
  cache_.clear();
  if (conn_) PQfinish(conn_);
  conn_ = PQconnectdb(url_.c_str());
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    throw DbError("cannot connect to the database: " + msg);
  }
  // Notices (e.g. of IF NOT EXISTS) are not the service's log.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  Exec(fullSync_ ? "SET synchronous_commit = on" : "SET synchronous_commit = off");
}

PGresult* PgDb::Check(PGresult* r, std::string_view what) {
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return r;
  std::string state =
      r && PQresultErrorField(r, PG_DIAG_SQLSTATE) ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : "";
  // The primary message only: the detail may quote a key's value.
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string msg = primary ? primary : PQerrorMessage(conn_);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  if (r) PQclear(r);
  // 40001 serialization failure, 40P01 deadlock, 23505 a unique key another transaction took
  // after this one looked: running the request again sees the other's result.
  const bool retry = state == "40001" || state == "40P01" || state == "23505";
  throw DbError("database " + std::string(what) + ": " + msg, retry);
}

Db::Statement* PgDb::Acquire(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    int params = 0;
    std::string numbered = Numbered(sql, params);
    std::string name = "s" + std::to_string(++nextName_);
    PQclear(Check(PQprepare(conn_, name.c_str(), numbered.c_str(), params, nullptr), "prepare"));
    it = cache_
             .emplace(std::string(sql),
                      std::make_unique<PgStatement>(*this, name, std::move(numbered), params))
             .first;
  }
  if (!it->second->inUse) {
    it->second->inUse = true;
    return it->second.get();
  }
  int params = 0;
  std::string numbered = Numbered(sql, params);
  return new PgStatement(*this, "", std::move(numbered), params);
}

void PgDb::Release(Statement* statement) {
  auto* s = static_cast<PgStatement*>(statement);
  if (!s->cached()) {
    delete s;
    return;
  }
  s->Reset();
  s->inUse = false;
}

void PgDb::Exec(const char* sql) {
  PQclear(Check(PQexec(conn_, sql), "exec"));
  changes_ = 0;
}

void PgDb::Begin(bool write) {
  // A connection the server dropped (restart, idle kill) is opened again between requests.
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) Connect();
  Exec(write ? "BEGIN ISOLATION LEVEL READ COMMITTED"
             : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void PgDb::Commit() {
  // COMMIT of a transaction that failed rolls it back without an error of its own.
  if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
    Rollback();
    throw DbError("database: commit of a failed transaction");
  }
  Exec("COMMIT");
}

void PgDb::Rollback() noexcept {
  if (!conn_ || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
  if (PGresult* r = PQexec(conn_, "ROLLBACK")) PQclear(r);
}

bool PgDb::InTransaction() const {
  if (!conn_) return false;
  const auto st = PQtransactionStatus(conn_);
  return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

std::int64_t PgDb::LastInsertId() const {
  throw DbError("database: no last insert id here; read it with RETURNING");
}

}  // namespace devserver
