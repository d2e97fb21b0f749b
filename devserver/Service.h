#pragma once
// The reference backend: accounts, seasons, ranked runs, leaderboards and configuration over
// HTTP on loopback, with its state in SQLite or, shared by several instances, in PostgreSQL. Serves
// the test base path "/bogsprint/v1" and the production base path "/api/v1"; each has its own chain
// name, end-token key and accounts.
//
// Requests run on the HTTP layer's worker threads, each with its own database connection. Reads
// run in deferred transactions beside each other and beside the writer (WAL); writes queue for
// one writer thread that commits what queued together in one transaction (one sync for all),
// each request inside a savepoint of its own, while the workers serve on. Answers are rendered
// after the transaction. On PostgreSQL each request, read or write, runs in its own transaction
// on a connection of the store's threads (StorePool.h), and the server orders the writers of all
// instances.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devserver/ChainClient.h"
#include "devserver/Db.h"
#include "devserver/Http.h"
#include "devserver/Settings.h"
#include "devserver/StaticFiles.h"
#include "engine/Log.h"

namespace devserver {

class OwnerLookup;
class ReadCache;
class StorePool;
struct NftOnChain;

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

// One line of the service's log; safe from any thread.
void LogLine(engine::LogLevel level, const std::string& line);

// A decimal id of digits only that fits in int64; nothing otherwise.
std::optional<std::int64_t> ParseId(std::string_view text);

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

  // Locks the database file for this object's life (a second instance on it is refused before
  // it touches anything), migrates it and seeds it when it is new or `reset`. False with
  // `error` when the database is in use or unusable, or the settings are. A PostgreSQL URL
  // takes no lock: instances share that store.
  bool Open(bool reset, std::string& error);
  // Binds host:port (port 0: an ephemeral one) and serves on the worker threads. The bound
  // port, or nothing.
  std::optional<int> Start(int port);
  void Stop();
  int port() const { return port_; }

  // Database access for tools and tests: a connection of its own, under the write lock. What
  // it wrote is seen by this instance's next requests at once (their copies of configuration
  // reads are dropped).
  template <class F>
  auto WithDb(F&& f) {
    std::lock_guard lock(writeMutex_);
    struct Changed {
      Service& svc;
      ~Changed() { svc.ToolWrote(); }
    } changed{*this};
    return f(*toolDb_);
  }

  const ServerSettings& settings() const { return settings_; }
  // The game's contract addresses of a symbol ("KLN", …): the chain's deployment when one is
  // configured, else the database's rows.
  std::vector<std::string> ContractAddresses(Db& db, const char* symbol) const;
  // The chain's deployment when the settings name one (set by Open), else nullptr.
  const ChainDeployment* deployment() const { return deployment_ ? &*deployment_ : nullptr; }
  std::int64_t Now() const { return clock_(); }
  // One pass of the background work (season payouts, withdrawals, payment checks); the
  // background thread runs it every `choresIntervalMs`, tests call it directly.
  void RunChores();

  // One request as the HTTP layer hands it over, on a worker thread. Reads are answered at
  // once; writes are answered by the writer thread after their batch's commit.
  void Handle(const HttpRequest& req, HttpServer::Reply reply);

  // One request inside its transaction, as the endpoints see it.
  struct Call {
    Service& svc;
    Db& db;
    const Base& base;
    const HttpRequest& req;
    std::int64_t now;
    std::int64_t userId = 0;
    std::string bearerHash;
    std::string note;  // a reason for the log line of a refusal (never a token)
    // The chain's answer for a game start's NFT, asked before the transaction began.
    const NftOnChain* nft = nullptr;
  };
  struct Answer {
    int status = 200;
    std::string body;
    bool commit = false;  // keep the transaction's writes
    // Renders the body after the transaction has ended, when set.
    std::function<std::string()> render;
  };

 private:
  using Handler = std::function<Answer(Call&)>;
  struct Route {
    bool post = false;  // POST endpoints write and are serialised; GET endpoints only read
    bool auth = true;
    // Asks the chain about the request's NFT before its transaction (game start).
    bool chainFirst = false;
    Handler handler;
  };
  template <class Rq, class F>
  void Add(bool auth, F f);
  void AddRoutes();
  struct WriteJob;
  // The bearer check and the handler, inside the caller's transaction.
  Answer Run(const Route& route, Call& c);
  // A GET request in a read transaction of its own.
  Answer Read(const Route& route, const Base& base, const HttpRequest& req, std::string& note);
  // A POST request in a write transaction of its own (shared store).
  Answer Write(const Route& route, const Base& base, const HttpRequest& req, std::string& note,
               const NftOnChain* nft);
  // Queues a request for the writer (SQLite writes) or the store's threads (shared store), or
  // serves it on this worker (SQLite reads).
  void Dispatch(const Route& route, const Base& base, const HttpRequest& req,
                HttpServer::Reply reply, std::shared_ptr<const NftOnChain> nft);
  void Serve(const Route& route, const Base& base, const HttpRequest& req, HttpServer::Reply reply,
             const NftOnChain* nft);
  void ToolWrote();
  bool OpenShared(bool reset, std::string& error);
  std::unique_ptr<Db> NewDb() const;
  // POST requests queue for the writer thread, which commits what queued together (group
  // commit) and then replies.
  void WriterLoop();
  void RunBatch(std::vector<WriteJob>& batch);
  // Renders the answer and logs a refusal (never a token).
  HttpResponse Finish(const HttpRequest& req, Answer a, const std::string& note);
  // Loads the chain's deployment and client when the settings name one; logs which mode runs.
  // `newStore`: the store was made or reset by this open and takes the chain's deployment.
  bool OpenChain(bool newStore, std::string& error);
  Db& Connection();

  ServerSettings settings_;
  Clock clock_;
  bool shared_ = false;  // a PostgreSQL store: no file lock, no writer thread
  std::unique_ptr<DbFileLock> lock_;
  std::unique_ptr<Db> toolDb_;
  std::vector<std::unique_ptr<Db>> workerDbs_;  // by worker index, opened on first use
  std::unique_ptr<Db> writerDb_;
  std::mutex writeMutex_;  // held by the running write batch and by WithDb
  std::mutex writeQueueMutex_;
  std::condition_variable writeQueued_;
  std::vector<WriteJob> writeQueue_;
  bool stopWriter_ = false;
  std::thread writer_;
  std::map<std::string, Route, std::less<>> routes_;  // by endpoint path, shared by both bases
  StaticFiles web_;  // the browser version's files, when a folder is named
  Base bases_[2];
  // The game's chain, when the settings name a deployment (set by Open).
  std::optional<ChainDeployment> deployment_;
  std::unique_ptr<ChainClient> chain_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<class ChoreThread> chores_;
  // A shared store: this instance's copy of configuration reads and the threads (with their
  // connections) that run its requests.
  std::unique_ptr<ReadCache> readCache_;
  std::unique_ptr<StorePool> pool_;
  std::unique_ptr<OwnerLookup> owners_;  // with a chain: game starts' NFTs, asked first
  int port_ = 0;

  friend struct Endpoints;
};

}  // namespace devserver
