#pragma once
// Settings of the service. It reads the game's own settings file for the values both sides must
// share (end-token keys and vector, server addresses) and an object "devserver" in the same file
// for its own values. Key material is checked for form but never written anywhere.
#include <cstdint>
#include <optional>
#include <string>

namespace devserver {

// Bounds of the run check; see devserver/README.md for the rules they feed.
struct RunRules {
  double startSpeed = 80;  // units per second at the start of a run
  double speedGrowth = 1;  // units per second gained each second
  double boostFactor = 4;  // speed factor bound outside a rocket (rush, stacked rushes)
  // Speed factor bound while a rocket flies and for a rush after it: a rocket lit during a
  // stacked rush, with another rush caught in flight, runs at 16 times the base speed.
  double rocketBoostFactor = 16;
  std::int64_t rocketMs = 4000;     // a rocket doubles the speed this long
  std::int64_t rushMs = 2000;       // a rush doubles it this long (and keeps a rocket's speed)
  double frameSlackSeconds = 0.25;  // one long frame between the last score update and death
  double distanceSlack = 50;        // units allowed for the runner's start position and rounding
  std::int64_t maxRewardPerPickup = 100;  // largest `Reward` a pick-up of the road carries
  std::int64_t maxAwardsPerSecond = 60;   // pick-ups the runner can collect per second of run
  std::int64_t maxPropsPerRun = 64;
  std::int64_t maxBlocks = 4096;
};

struct ServerSettings;
// The worker threads `threads` stands for (0 resolved to the CPUs the process may run on).
int WorkerThreads(const ServerSettings& s);
// The connections (and threads) of a shared store `dbConnections` stands for.
int StoreConnections(const ServerSettings& s);

struct ServerSettings {
  std::string host = "127.0.0.1";
  int port = 18080;
  std::string dbPath = "endless-server.db";

  std::string endTokenKeyTest;
  std::string endTokenKeyProduction;
  std::string endTokenIV;

  std::int64_t bearerLifetimeMs = 7LL * 24 * 3600 * 1000;
  std::int64_t gameTokenLifetimeMs = 2LL * 3600 * 1000;
  std::int64_t loginMaxAgeMs = 7LL * 24 * 3600 * 1000;
  int strikesToBlock = 3;
  std::size_t maxBodyBytes = 64 * 1024;
  // Worker threads of the HTTP layer, each with its own database connection. Connections are
  // not tied to threads: idle and slow clients cost a socket, not a worker. 0: one per CPU the
  // process may run on (at least 2) — more workers than cores only add scheduling delay to the
  // slowest answers.
  int threads = 0;
  // A shared (PostgreSQL) store: connections of this instance, each with a thread that runs
  // requests on it; 0: 16. A request mostly waits for the store, so more are in flight than
  // there are cores; past what the store's cores serve, more only queue there (and three
  // instances of 32 each served a quarter less than of 16 on a 4-core server). The store's
  // max_connections must allow every instance's, plus two each (the tool connection and the
  // configuration listener).
  int dbConnections = 0;
  // How long an NFT owner the chain confirmed counts for the owner's next game starts.
  std::int64_t ownerKeepMs = 5000;
  int keepAliveRequests = 1000;  // requests on one connection before the service closes it
  int idleSeconds = 5;           // from the connect or the last answer to the next request's header
  int readSeconds = 10;          // to receive a request's body
  int writeSeconds = 10;         // to send a whole answer
  int maxConnections = 4096;     // open connections; more are closed at once
  // Open connections from one address; more from it are closed at once (0: no cap). Behind a
  // balancer every client has the balancer's address: raise it there, or 0.
  int maxConnectionsPerAddress = 512;
  // Also bound runTime by the wall-clock time between game start and end. The headless game
  // and the bot run faster than real time; their tests turn this off.
  bool checkWallClock = true;
  // Sync every commit, so that an acknowledged write survives a power cut. Off: one sync per
  // checkpoint instead, faster for writes; a power cut may then lose the last commits (a crash
  // of the process still loses nothing).
  bool fullSync = true;
  // The game's chain: the deployment file devchain/chain.mjs writes (--out), and the JSON-RPC
  // address of its node (default: the one the file names). With a deployment, the contract list
  // comes from it and a game start must name an NFT the wallet owns on that chain; without one,
  // the database's contract rows serve and NFTs are not checked.
  std::string chainContracts;
  std::string chainRpc;
  // The folder of the browser version's page and files, served at this address (--web DIR);
  // empty: none.
  std::string webRoot;
  RunRules rules;
  // Whole VRT kept from every withdrawal.
  std::int64_t withdrawFee = 1;
  // How long a reported payment is looked for on chain before the order counts as unpaid.
  std::int64_t paidCheckMs = 10LL * 60 * 1000;
  // The private key (hex) of the account that pays withdrawals out in VRT on the chain; empty:
  // withdrawals are filed and debited but wait. Never written anywhere.
  std::string payerKey;
  // A local dev node only: the deployment's `payer`, an account the node holds unlocked, pays
  // withdrawals and the node signs its transfers, so no payer key is kept. A payer key wins.
  bool payerUnlocked = false;
  // Blocks on top of a payment's block, itself included, before the shop books it.
  std::int64_t confirmations = 1;
  // Period of the background work (season payouts, withdrawals, payment checks); 0: none (tests
  // run it themselves).
  std::int64_t choresIntervalMs = 5000;

  // Reads `path`; on failure returns nothing and sets `error` (never containing key values).
  static std::optional<ServerSettings> LoadFile(const std::string& path, std::string& error);
  // True when both keys and the vector have the form the game uses.
  bool KeysValid(std::string& error) const;
};

}  // namespace devserver
