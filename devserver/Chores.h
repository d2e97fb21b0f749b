#pragma once
// The service's background work: a thread that runs Service::RunChores as it starts and then
// every period until it is stopped. Each pass is bounded (a fixed number of rows per kind of work),
// so a stop waits for one short pass at most.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace devserver {

class Service;

class ChoreThread {
 public:
  ChoreThread(Service& service, std::int64_t periodMs);
  ~ChoreThread();
  ChoreThread(const ChoreThread&) = delete;
  ChoreThread& operator=(const ChoreThread&) = delete;

 private:
  void Loop();
  Service& service_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Pays the rewards table of every season that is over (once the last game of it can no longer
// end) into the in-game balances of its ranked players, once. Returns the number of payouts.
int PaySeasonAwards(class Db& db, std::int64_t nowMs, std::int64_t gameTokenLifetimeMs);

// Closes the paid-pending orders whose time to prove their payment has passed. Returns how many.
int CloseUnprovenOrders(class Db& db, std::int64_t nowMs);

}  // namespace devserver
