#include "devserver/PgCache.h"

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

namespace devserver {

namespace {

// Keys one statement may have in one generation before it counts as keyed by something that
// never repeats (a clock), and copies in all.
constexpr int kKeysPerStatement = 64;
constexpr std::size_t kMaxCopies = 4096;

bool WordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

const std::vector<std::string_view>& ConfigTables() {
  static const std::vector<std::string_view> tables = {
      "seasons",     "season_awards", "contract_addresses", "murbo_config",
      "entrance",    "tasks",         "task_defs",          "task_contents",
      "store_items", "shop_items",    "shop_prices",        "shop_payees"};
  return tables;
}

bool ReadCache::Cacheable(std::string_view sql) {
  if (!sql.starts_with("SELECT ")) return false;
  int tables = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (i > 0 && WordChar(sql[i - 1])) continue;
    const std::string_view rest = sql.substr(i);
    std::size_t skip = 0;
    if (rest.starts_with("FROM ")) skip = 5;
    if (rest.starts_with("JOIN ")) skip = 5;
    // A locking read is a write's: never served from a copy.
    if (rest.starts_with("FOR UPDATE") || rest.starts_with("FOR SHARE")) return false;
    if (skip == 0) continue;
    std::size_t at = i + skip;
    while (at < sql.size() && sql[at] == ' ') ++at;
    std::size_t end = at;
    while (end < sql.size() && WordChar(sql[end])) ++end;
    const std::string_view table = sql.substr(at, end - at);
    // "FROM (SELECT ...)" and the like: nothing this check can vouch for.
    if (table.empty()) return false;
    bool known = false;
    for (std::string_view t : ConfigTables()) known = known || t == table;
    if (!known) return false;
    ++tables;
  }
  return tables > 0;
}

ReadCache::ReadCache(std::string url) : url_(std::move(url)) {
  if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  listener_ = std::thread([this] { Listen(); });
}

ReadCache::~ReadCache() {
  stop_ = true;
  if (wake_[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
  }
  listener_.join();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

std::uint64_t ReadCache::Generation() const {
  return listening_ ? generation_.load() : 0;
}

void ReadCache::Invalidate() {
  ++generation_;
}

std::shared_ptr<const ReadCache::Rows> ReadCache::Find(const std::string& key,
                                                       std::uint64_t generation) {
  if (generation == 0 || generation != Generation()) return nullptr;
  std::lock_guard lock(mutex_);
  if (keptGeneration_ != generation) return nullptr;
  auto it = kept_.find(key);
  return it == kept_.end() ? nullptr : it->second;
}

void ReadCache::Keep(std::string_view sql, std::string key, std::shared_ptr<const Rows> rows,
                     std::uint64_t generation) {
  if (generation == 0 || generation != Generation()) return;
  std::lock_guard lock(mutex_);
  if (keptGeneration_ != generation) {
    kept_.clear();
    keysPerStatement_.clear();
    keptGeneration_ = generation;
  }
  std::string statement(sql);
  if (disabled_.count(statement)) return;
  if (kept_.size() >= kMaxCopies) kept_.clear();
  if (!kept_.emplace(std::move(key), std::move(rows)).second) return;
  if (++keysPerStatement_[statement] > kKeysPerStatement) disabled_[std::move(statement)] = true;
}

// The listener: LISTEN on a connection of its own; every notice, and every (re)connection
// (notices may have been missed while it was down), starts a new generation.
void ReadCache::Listen() {
  using namespace std::chrono_literals;
  while (!stop_) {
    // A bounded connect: a server that does not answer must not hold up the instance's stop.
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {url_.c_str(), "5", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
    bool ok = conn && PQstatus(conn) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(conn, (std::string("LISTEN ") + kConfigChannel).c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    if (ok) {
      Invalidate();
      listening_ = true;
      while (!stop_) {
        pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, wake_[0] >= 0 ? 2 : 1, 1000) < 0) continue;
        if (stop_) break;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) break;
        bool changed = false;
        while (PGnotify* n = PQnotifies(conn)) {
          changed = true;
          PQfreemem(n);
        }
        if (changed) Invalidate();
      }
      listening_ = false;
      Invalidate();
    }
    if (conn) PQfinish(conn);
    // The store is down or restarting: try again shortly, unless stopped meanwhile.
    pollfd wake{wake_[0], POLLIN, 0};
    if (!stop_ && wake_[0] >= 0) ::poll(&wake, 1, 250);
  }
}

}  // namespace devserver
