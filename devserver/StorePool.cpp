/*
 * Runs queued jobs on a fixed set of threads that share one queue under one mutex. Post adds a
 * job, and Loop takes it out and runs it with the mutex released, so jobs run side by side.
 * Connection finds the running thread's own database through a thread-local pointer that Loop
 * sets.
 */
#include "devserver/StorePool.h"

#include <algorithm>

namespace devserver {

namespace {

struct ThreadState {
  const StorePool::Open* open = nullptr;
  std::unique_ptr<Db> db;
};
thread_local ThreadState* t_state = nullptr;

}  // namespace

StorePool::StorePool(int connections, Open open) : open_(std::move(open)) {
  // At least one thread starts, even for a count of 0, so posted jobs do get run.
  for (int i = 0; i < std::max(1, connections); ++i) threads_.emplace_back([this] { Loop(); });
}

StorePool::~StorePool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  queued_.notify_all();
  for (auto& t : threads_) t.join();
}

void StorePool::Post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  queued_.notify_one();
}

Db& StorePool::Connection() {
  if (!t_state) throw DbError("a store connection outside the store's threads");
  if (!t_state->db) t_state->db = (*t_state->open)();
  return *t_state->db;
}

bool StorePool::OnPoolThread() {
  return t_state != nullptr;
}

void StorePool::Loop() {
  ThreadState state{&open_, nullptr};
  t_state = &state;
  std::unique_lock lock(mutex_);
  while (true) {
    if (jobs_.empty() && state.db) {
      // Nothing to run: what the connection held back goes out before the thread waits.
      lock.unlock();
      state.db->Idle();
      lock.lock();
    }
    queued_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopping, and nothing left to run
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // A job must handle its own exceptions: one that escaped would leave the thread function and
    // terminate the process.
    job();
    lock.lock();
  }
  lock.unlock();
  state.db.reset();
  t_state = nullptr;
}

}  // namespace devserver
