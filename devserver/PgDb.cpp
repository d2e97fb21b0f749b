#include "devserver/PgDb.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "devserver/PgCache.h"

namespace devserver {

class PgDb::PgStatement final : public Db::Statement {
 public:
  // `cached` false: not prepared, sent with its text each time (a copy of a statement in use).
  PgStatement(PgDb& db, std::string sql, std::string numbered, int params, bool cached)
      : db_(db),
        sql_(std::move(sql)),
        numbered_(std::move(numbered)),
        params_(std::size_t(params)),
        cached_(cached),
        keepable_(ReadCache::Cacheable(sql_)) {}
  ~PgStatement() override { Reset(); }

  void Bind(int index, std::int64_t value) override { Slot(index) = std::to_string(value); }
  void Bind(int index, std::string_view value) override { Slot(index) = std::string(value); }
  void BindNull(int index) override { Slot(index).reset(); }

  bool Step() override {
    if (copy_) return ++row_ < copy_->rows;
    if (result_ && stepped_) return ++row_ < PQntuples(result_);
    row_ = 0;
    const bool keep = keepable_ && db_.cache_ && db_.cacheGeneration_ != 0;
    std::string key;
    if (pending_) {
      db_.Await();  // sent ahead (Prefetch): read with whatever was sent since
    } else if (!result_) {
      if (keep) {
        key = Key();
        if ((copy_ = db_.cache_->Find(key, db_.cacheGeneration_))) return row_ < copy_->rows;
      }
      db_.Query(*this);
    }
    if (!result_) throw DbError("database step: no result");
    stepped_ = true;
    const char* n = PQcmdTuples(result_);
    db_.changes_ = n && *n ? std::atoi(n) : 0;
    if (keep) db_.cache_->Keep(sql_, std::move(key), CopyOf(result_), db_.cacheGeneration_);
    return row_ < PQntuples(result_);
  }
  void Run() override {
    if (copy_ || result_ || pending_) return;  // read, or to be read; the rows are not wanted
    if (db_.inTransaction_ && !keepable_)
      db_.Defer(*this);
    else
      Step();
  }
  void Prefetch() override {
    // A configuration read is most often answered from the instance's copy: never sent ahead.
    if (copy_ || result_ || pending_ || keepable_ || !db_.inTransaction_) return;
    db_.Send(*this, Awaited::Keep);
  }
  void Reset() override {
    if (pending_) db_.Forget(*this);
    pending_ = false;
    if (result_) PQclear(result_);
    result_ = nullptr;
    stepped_ = false;
    copy_.reset();
    for (auto& p : params_) p.reset();
  }
  // The result of this statement, sent earlier, arrived.
  void Receive(PGresult* r) {
    pending_ = false;
    if (result_) PQclear(result_);
    result_ = r;
    stepped_ = false;
  }
  // Past the last row, as in SQLite: 0, empty and NULL.
  std::int64_t Int(int column) const override {
    const auto v = TextView(column);
    std::int64_t out = 0;
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
  }
  std::string Text(int column) const override { return std::string(TextView(column)); }
  std::string_view TextView(int column) const override {
    if (!OnRow(column)) return {};
    if (copy_) {
      const auto& cell = copy_->Cell(row_, column);
      return cell ? std::string_view(*cell) : std::string_view();
    }
    return {PQgetvalue(result_, row_, column), std::size_t(PQgetlength(result_, row_, column))};
  }
  bool IsNull(int column) const override {
    if (!OnRow(column)) return true;
    if (copy_) return !copy_->Cell(row_, column);
    return PQgetisnull(result_, row_, column) != 0;
  }

  bool cached() const { return cached_; }
  const std::string& numbered() const { return numbered_; }
  // The parameters as libpq takes them.
  std::vector<const char*> Values() const {
    std::vector<const char*> values;
    values.reserve(params_.size());
    for (const auto& p : params_) values.push_back(p ? p->c_str() : nullptr);
    return values;
  }
  bool inUse = false;
  bool pending_ = false;         // sent; its result not read yet
  std::string name;              // of the prepared statement on the server
  std::uint64_t preparedOn = 0;  // the connection it was prepared on (0: none)

 private:
  bool OnRow(int column) const {
    if (copy_) return row_ < copy_->rows && column >= 0 && column < copy_->columns;
    return result_ && row_ < PQntuples(result_) && column >= 0 && column < PQnfields(result_);
  }
  std::optional<std::string>& Slot(int index) {
    if (index < 1 || std::size_t(index) > params_.size())
      throw DbError("database bind: no parameter " + std::to_string(index));
    return params_[std::size_t(index - 1)];
  }
  // The statement and its parameters, NULL told apart from every text.
  std::string Key() const {
    std::string key = sql_;
    for (const auto& p : params_) {
      key.push_back('\0');
      if (p) {
        key.push_back('v');
        key += std::to_string(p->size());
        key.push_back(':');
        key += *p;
      } else {
        key.push_back('n');
      }
    }
    return key;
  }
  static std::shared_ptr<const ReadCache::Rows> CopyOf(const PGresult* r) {
    auto rows = std::make_shared<ReadCache::Rows>();
    rows->rows = PQntuples(r);
    rows->columns = PQnfields(r);
    rows->cells.reserve(std::size_t(rows->rows) * std::size_t(rows->columns));
    for (int i = 0; i < rows->rows; ++i)
      for (int c = 0; c < rows->columns; ++c)
        rows->cells.push_back(PQgetisnull(r, i, c)
                                  ? std::nullopt
                                  : std::optional<std::string>(std::in_place, PQgetvalue(r, i, c),
                                                               std::size_t(PQgetlength(r, i, c))));
    return rows;
  }

  PgDb& db_;
  std::string sql_;
  std::string numbered_;
  std::vector<std::optional<std::string>> params_;
  bool cached_;
  bool keepable_;  // reads configuration tables only: may be served from the instance's copy
  PGresult* result_ = nullptr;
  bool stepped_ = false;  // `result_` has been stepped into
  std::shared_ptr<const ReadCache::Rows> copy_;
  int row_ = 0;
};

bool PgDb::IsUrl(std::string_view db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

// For example, `a = ? AND b = '?'` becomes `a = $1 AND b = '?'` with count 1. A doubled quote
// inside a literal closes and reopens it, which leaves the state right. SQL comments are not
// recognised, so a '?' or a lone quote in one would be miscounted.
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
  statements_.clear();
  if (conn_) PQfinish(conn_);
}

namespace {

std::string Trimmed(std::string msg) {
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

}  // namespace

void PgDb::Connect() {
  Drop();
  conn_ = PQconnectdb(url_.c_str());
  ++connection_;
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = conn_ ? Trimmed(PQerrorMessage(conn_)) : "out of memory";
    Drop();
    // Not marked for a retry: running the request again at once would find the store gone too.
    throw DbError("cannot connect to the database: " + msg, /*retry=*/false);
  }
  // Notices (e.g. of IF NOT EXISTS) are not the service's log.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  PQclear(Check(
      PQexec(conn_, fullSync_ ? "SET synchronous_commit = on" : "SET synchronous_commit = off"),
      "connect"));
}

void PgDb::Drop() noexcept {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  unsynced_ = false;
  for (const auto& [what, into] : awaited_)
    if (into) into->pending_ = false;
  awaited_.clear();
  preparing_.clear();
}

bool PgDb::Alive() {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return false;
  // A server that restarted or ended the session has closed the socket; reading what is there
  // does not wait.
  return PQconsumeInput(conn_) != 0 && PQstatus(conn_) == CONNECTION_OK;
}

void PgDb::Ready(bool settle) {
  if (unsynced_ && !settle) {
    // The held-back end goes with this round trip; its result is read (and ignored) there.
    if (!Alive()) {
      unsynced_ = false;
      Connect();
    }
    return;
  }
  if (unsynced_) {
    unsynced_ = false;
    Sync();
  }
  if (!awaited_.empty()) Collect(/*quiet=*/true);
  if (!Alive()) Connect();
}

void PgDb::Idle() noexcept {
  if (!unsynced_) return;
  unsynced_ = false;
  try {
    Sync();
  } catch (const DbError&) {
    Drop();
  }
}

void PgDb::EnterPipeline() {
  if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) return;
  if (!PQenterPipelineMode(conn_))
    Throw("database: pipeline: " + Trimmed(PQerrorMessage(conn_)), "");
}

void PgDb::SendControl(const char* sql) {
  EnterPipeline();
  if (!PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0))
    Throw("database send: " + Trimmed(PQerrorMessage(conn_)), "");
  awaited_.push_back({Awaited::Discard, nullptr});
}

void PgDb::Send(PgStatement& s, Awaited awaited) {
  if (!conn_) Throw("database: no connection", "");
  EnterPipeline();
  const auto values = s.Values();
  const int n = int(values.size());
  if (s.cached() && s.preparedOn != connection_) {
    s.name = "s" + std::to_string(++nextName_);
    if (!PQsendPrepare(conn_, s.name.c_str(), s.numbered().c_str(), n, nullptr))
      Throw("database prepare: " + Trimmed(PQerrorMessage(conn_)), "");
    awaited_.push_back({Awaited::Discard, nullptr});
    s.preparedOn = connection_;
    preparing_.push_back(&s);
  }
  const int sent =
      s.cached() ? PQsendQueryPrepared(conn_, s.name.c_str(), n, values.data(), nullptr, nullptr, 0)
                 : PQsendQueryParams(conn_, s.numbered().c_str(), n, nullptr, values.data(),
                                     nullptr, nullptr, 0);
  if (!sent) Throw("database send: " + Trimmed(PQerrorMessage(conn_)), "");
  if (awaited == Awaited::Keep) {
    awaited_.push_back({awaited, &s});
    s.pending_ = true;
  } else {
    awaited_.push_back({awaited, nullptr});
  }
}

void PgDb::Sync() {
  unsynced_ = false;  // whatever was held back goes out with this one
  if (!PQpipelineSync(conn_)) Throw("database send: " + Trimmed(PQerrorMessage(conn_)), "");
  awaited_.push_back({Awaited::Sync, nullptr});
}

void PgDb::Await() {
  Sync();
  Collect();
}

void PgDb::Forget(PgStatement& s) noexcept {
  for (auto& [what, into] : awaited_)
    if (into == &s) into = nullptr;
}

void PgDb::Collect(bool quiet) {
  std::string error, state;
  bool lost = false;
  while (!awaited_.empty()) {
    const auto [what, into] = awaited_.front();
    awaited_.pop_front();
    if (into) into->pending_ = false;
    PGresult* r = PQgetResult(conn_);
    if (!r) {
      lost = true;
      break;
    }
    const ExecStatusType st = PQresultStatus(r);
    if (what == Awaited::Sync) {
      PQclear(r);
      if (st != PGRES_PIPELINE_SYNC) {
        lost = true;
        break;
      }
      continue;
    }
    if (what == Awaited::Ignore) {
      PQclear(r);
    } else if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
      if (into)
        into->Receive(r);
      else
        PQclear(r);
    } else {
      // PGRES_PIPELINE_ABORTED: skipped after an earlier failure, which is the one reported.
      if (st != PGRES_PIPELINE_ABORTED && error.empty()) {
        const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        // The primary message only: the detail may quote a key's value.
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        state = s ? s : "";
        error = primary ? primary : Trimmed(PQerrorMessage(conn_));
        if (error.empty()) error = "statement failed";
      }
      PQclear(r);
    }
    // Each statement's results end with a null.
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
  }
  if (!lost && PQstatus(conn_) != CONNECTION_OK) lost = true;
  if (lost) {
    const std::string why = conn_ ? Trimmed(PQerrorMessage(conn_)) : "";
    Drop();
    if (quiet) return;
    Throw("database: connection lost" + (why.empty() ? "" : ": " + why), state);
  }
  if (error.empty()) {
    preparing_.clear();
    return;
  }
  // A statement prepared in this round trip may not exist on the server: prepared again.
  for (PgStatement* s : preparing_) s->preparedOn = 0;
  preparing_.clear();
  if (quiet) return;
  Throw("database step: " + error, state);
}

void PgDb::Throw(const std::string& what, const std::string& state) {
  // 40001 serialization failure, 40P01 deadlock, 23505 a unique key another transaction took
  // after this one looked: running the request again sees the other's result. A connection
  // lost before the COMMIT went out kept nothing either: the request may run again on a new one.
  const bool lost = !conn_ || PQstatus(conn_) != CONNECTION_OK;
  if (lost) Drop();
  const bool retry =
      state == "40001" || state == "40P01" || state == "23505" || (lost && !commitSent_);
  throw DbError(what, retry);
}

void PgDb::Query(PgStatement& s) {
  if (!inTransaction_) Ready();
  Send(s, Awaited::Keep);
  Await();
}

void PgDb::Defer(PgStatement& s) {
  Send(s, Awaited::Discard);
}

PGresult* PgDb::Check(PGresult* r, std::string_view what) {
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return r;
  std::string state =
      r && PQresultErrorField(r, PG_DIAG_SQLSTATE) ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : "";
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string msg = primary ? primary : (conn_ ? Trimmed(PQerrorMessage(conn_)) : "");
  if (r) PQclear(r);
  Throw("database " + std::string(what) + ": " + msg, state);
}

Db::Statement* PgDb::Acquire(std::string_view sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    int params = 0;
    std::string numbered = Numbered(sql, params);
    it = statements_
             .emplace(std::string(sql), std::make_unique<PgStatement>(*this, std::string(sql),
                                                                      std::move(numbered), params,
                                                                      /*cached=*/true))
             .first;
  }
  if (!it->second->inUse) {
    it->second->inUse = true;
    return it->second.get();
  }
  int params = 0;
  std::string numbered = Numbered(sql, params);
  return new PgStatement(*this, std::string(sql), std::move(numbered), params, /*cached=*/false);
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
  if (!inTransaction_) {
    Ready(/*settle=*/true);
  } else if (!awaited_.empty()) {
    // What this transaction sent runs first; a plain query needs the pipeline ended.
    Sync();
    Collect();
  }
  if (!conn_) Throw("database: no connection", "");
  if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF && !PQexitPipelineMode(conn_))
    Throw("database: pipeline: " + Trimmed(PQerrorMessage(conn_)), "");
  PQclear(Check(PQexec(conn_, sql), "exec"));
  changes_ = 0;
}

void PgDb::Begin(bool write) {
  Ready();
  commitSent_ = false;
  // Sent with the transaction's first statement.
  SendControl(write ? "BEGIN ISOLATION LEVEL READ COMMITTED"
                    : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  inTransaction_ = true;
  readOnly_ = !write;
  // Taken before the snapshot (the first statement): a change committed after it starts a
  // newer generation, so nothing this transaction reads is kept past that change.
  cacheGeneration_ = cache_ ? cache_->Generation() : 0;
}

void PgDb::Commit() {
  if (!inTransaction_ || !conn_) throw DbError("database: commit without a transaction");
  commitSent_ = true;
  SendControl("COMMIT");
  Sync();
  // A statement that failed earlier in the transaction is reported here; the transaction is
  // then over on the server's side only after its ROLLBACK (Transaction's destructor).
  Collect();
  inTransaction_ = false;
  commitSent_ = false;
  cacheGeneration_ = 0;
}

void PgDb::Rollback() noexcept {
  if (!inTransaction_) return;
  inTransaction_ = false;
  commitSent_ = false;
  cacheGeneration_ = 0;
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return Drop();
  // Nothing to keep: the answer need not wait for the server, whose result is read at the
  // connection's next use. A read-only one holds no lock a writer waits for: its end may
  // even wait to be sent (DeferReadEnds), unless something of it is still unread, whose failure
  // would fail whatever the server is sent before the next sync.
  try {
    const bool holdBack = readOnly_ && deferReadEnds_ && awaited_.empty();
    // A failure among statements still unread would make the server skip a ROLLBACK sent after
    // them up to the next sync, and leave the session in the failed transaction.
    if (!awaited_.empty()) Sync();
    SendControl("ROLLBACK");
    if (holdBack) {
      awaited_.back().first = Awaited::Ignore;
      unsynced_ = true;
    } else {
      Sync();
    }
  } catch (const DbError&) {
    Drop();
  }
}

std::int64_t PgDb::LastInsertId() const {
  throw DbError("database: no last insert id here; read it with RETURNING");
}

}  // namespace devserver
