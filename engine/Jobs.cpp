/*
 * Runs each job's function once, turns an exception into a flag and publishes completion through
 * an atomic. StartJob hands the work to the current world's runner, which either drains a queue on
 * the frame thread within a time budget or feeds workers that share one queue under a mutex.
 */
#include "engine/Jobs.h"

#include <algorithm>

#include "engine/Object.h"
#include "engine/Services.h"

namespace engine {

void Job::Run() {
  if (Done()) return;
  try {
    if (work_) work_();
  } catch (...) {
    failed_ = true;
  }
  work_ = nullptr;  // what it captured goes now, on the thread that ran it
  // The release store pairs with the acquire load in Done(): a thread that sees true also sees
  // failed_ and what the work wrote.
  done_.store(true, std::memory_order_release);
}

std::shared_ptr<Job> FrameJobRunner::Start(std::function<void()> work) {
  queue_.push_back(std::make_shared<Job>(std::move(work)));
  return queue_.back();
}

void FrameJobRunner::Poll() {
  const auto start = std::chrono::steady_clock::now();
  // Only the jobs queued before this poll: one started by a job's own routine waits a frame.
  std::size_t left = queue_.size();
  while (left-- > 0) {
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    job->Run();
    if (budget_ != kUnbounded && std::chrono::steady_clock::now() - start >= budget_) break;
  }
}

#ifdef ENDLESS_JOB_THREADS

ThreadPoolJobRunner::ThreadPoolJobRunner(int threads) {
  for (int i = 0; i < std::max(1, threads); ++i) workers_.emplace_back([this] { Work(); });
}

ThreadPoolJobRunner::~ThreadPoolJobRunner() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a worker between testing the wait condition and falling asleep
    // cannot miss the wake-up.
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

std::shared_ptr<Job> ThreadPoolJobRunner::Start(std::function<void()> work) {
  auto job = std::make_shared<Job>(std::move(work));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(job);
  }
  wake_.notify_one();
  return job;
}

int ThreadPoolJobRunner::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size() + running_.size());
}

void ThreadPoolJobRunner::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    running_.push_back(job);
    // Unlocked while the job runs, so Start() and the other workers go on; running_ keeps the job
    // counted in pending().
    lock.unlock();
    job->Run();
    lock.lock();
    running_.erase(std::find(running_.begin(), running_.end(), job));
  }
}

#endif

std::unique_ptr<JobRunner> MakeJobRunner() {
#ifdef ENDLESS_JOB_THREADS
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0; then -1 clamps to one worker, while 8 cores give four.
  return std::make_unique<ThreadPoolJobRunner>(std::clamp(cores - 1, 1, 4));
#else
  return std::make_unique<FrameJobRunner>(std::chrono::milliseconds(4));
#endif
}

std::shared_ptr<Job> StartJob(std::function<void()> work) {
  JobRunner* runner = World::HasCurrent() ? World::Current().services().jobs.get() : nullptr;
  if (runner) return runner->Start(std::move(work));
  auto job = std::make_shared<Job>(std::move(work));
  job->Run();
  return job;
}

}  // namespace engine
