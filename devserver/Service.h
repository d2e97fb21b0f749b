#pragma once
// The reference backend: accounts, seasons, ranked runs, leaderboards and configuration over
// HTTP on loopback, with its state in SQLite. Serves the test base path "/bogsprint/v1" and the
// production base path "/api/v1"; each has its own chain name and end-token key.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "devserver/Db.h"
#include "devserver/Settings.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace devserver {

// Codes of this service's own refusals (the game's codes PG064, PG065, PG066, PU025 and PU026
// come from the protocol).
namespace codes {
inline constexpr const char* kOk = "0";
inline constexpr const char* kBadInput = "PC400";
inline constexpr const char* kUnauthorized = "PC401";
inline constexpr const char* kForbidden = "PC403";
inline constexpr const char* kNotFound = "PC404";
inline constexpr const char* kUsed = "PC409";
inline constexpr const char* kExpired = "PC410";
inline constexpr const char* kTooLarge = "PC413";
inline constexpr const char* kInternal = "PC500";
}  // namespace codes

struct Base {
  std::string path;   // "/bogsprint/v1"
  std::string chain;  // "bsc-testnet"
  bool isTest = true;
};

class Service {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since 1970 UTC
  static std::int64_t SystemNowMs();

  Service(ServerSettings settings, Clock clock = SystemNowMs);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Opens the database, migrates it and seeds it when it is new or `reset`. False with `error`
  // when the database or the settings are unusable.
  bool Open(bool reset, std::string& error);
  // Binds host:port (port 0: an ephemeral one) and serves on a thread of its own. The bound
  // port, or nothing.
  std::optional<int> Start(int port);
  void Stop();
  int port() const { return port_; }

  // Database access for tools and tests, under the same lock as the requests.
  template <class F>
  auto WithDb(F&& f) {
    std::lock_guard lock(dbMutex_);
    return f(*db_);
  }

  struct Call;
  struct Answer {
    int status = 200;
    std::string body;
    bool commit = false;  // keep the transaction's writes
  };

 private:
  using Handler = std::function<Answer(Call&)>;
  struct Route {
    bool post = false;
    bool auth = true;
    Handler handler;
  };
  template <class Rq, class F>
  void Add(bool auth, F f);
  void AddRoutes();
  void Dispatch(const httplib::Request& req, httplib::Response& res);

  ServerSettings settings_;
  Clock clock_;
  std::unique_ptr<Db> db_;
  std::mutex dbMutex_;
  std::map<std::string, Route> routes_;  // by endpoint path, shared by both bases
  Base bases_[2];
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  friend struct Endpoints;
};

}  // namespace devserver
