#pragma once
// Threads that run requests on a shared store, each with a connection of its own. The HTTP
// workers hand a request over and go back to their connections at once, so an instance has as
// many transactions in flight as the pool has connections, not as it has cores: a request mostly
// waits for the store's answers, and more of them in flight also share the store's WAL flushes.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devserver/Db.h"

namespace devserver {

class StorePool {
 public:
  // Opens a connection; may throw DbError (the store is down): the job that needed it then
  // fails, and the next job tries again.
  using Open = std::function<std::unique_ptr<Db>()>;
  using Job = std::function<void()>;

  StorePool(int connections, Open open);
  // Runs what was queued, then joins the threads.
  ~StorePool();
  StorePool(const StorePool&) = delete;
  StorePool& operator=(const StorePool&) = delete;

  void Post(Job job);
  // Inside a job: this thread's connection, opened on first use.
  static Db& Connection();
  // True on a pool's thread.
  static bool OnPoolThread();

 private:
  void Loop();
  Open open_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace devserver
