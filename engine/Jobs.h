#pragma once
// Work that must not cost the frame: parsing a large answer, decoding a picture. A routine hands
// it to the world's job runner and awaits it like an HTTP exchange:
//
//   auto parsed = std::make_shared<std::optional<Picture>>();
//   auto job = engine::StartJob([bytes, parsed] { *parsed = DecodeImage(*bytes); });
//   co_await job;                      // later frames; the frame loop never waits for it
//
// Contract of the work function: it may run on another thread, so it touches only what it owns
// or was given through shared pointers: never the world, its objects, the services or the log
// (hand a failure back as a value and log it after the co_await). A routine that ends before its
// job (its screen closed) simply stops awaiting; the job still runs and drops what it made.
//
// Runners (Services::jobs):
// - ThreadPoolJobRunner: worker threads; the desktop's (MakeJobRunner where threads exist).
// - FrameJobRunner: no threads; Poll() runs queued jobs on the frame thread, at least one a frame
//   and then more while the frame's budget lasts. A browser build without threads takes it with a
//   budget of a few milliseconds; tests and headless runs take it unbounded, so a job started in
//   one frame is done, deterministically, at the start of the next.
// A world without a runner runs each job at once, inside StartJob.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class Job {
 public:
  explicit Job(std::function<void()> work) : work_(std::move(work)) {}
  // Whether the work has run (or ended by an exception); then what it wrote may be read.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // The work ended by an exception instead of returning.
  bool failed() const { return Done() && failed_; }

  // For runners: runs the work once and marks the job done.
  void Run();

 private:
  std::function<void()> work_;
  bool failed_ = false;
  std::atomic<bool> done_{false};
};

class JobRunner {
 public:
  virtual ~JobRunner() = default;
  // Queues the work; it runs later (never inside Start).
  virtual std::shared_ptr<Job> Start(std::function<void()> work) = 0;
  // Called by the world once a frame on the frame thread, at the start of the frame.
  virtual void Poll() {}
  // Jobs started and not yet done.
  virtual int pending() const = 0;
};

class FrameJobRunner : public JobRunner {
 public:
  static constexpr std::chrono::microseconds kUnbounded = std::chrono::microseconds::max();
  explicit FrameJobRunner(std::chrono::microseconds budget) : budget_(budget) {}
  std::shared_ptr<Job> Start(std::function<void()> work) override;
  void Poll() override;
  int pending() const override { return static_cast<int>(queue_.size()); }

 private:
  std::chrono::microseconds budget_;
  std::deque<std::shared_ptr<Job>> queue_;
};

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define ENDLESS_JOB_THREADS 1
class ThreadPoolJobRunner : public JobRunner {
 public:
  explicit ThreadPoolJobRunner(int threads);
  // Jobs still queued are dropped (never done); running ones are waited for.
  ~ThreadPoolJobRunner() override;
  ThreadPoolJobRunner(const ThreadPoolJobRunner&) = delete;
  ThreadPoolJobRunner& operator=(const ThreadPoolJobRunner&) = delete;

  std::shared_ptr<Job> Start(std::function<void()> work) override;
  int pending() const override;
  int threads() const { return static_cast<int>(workers_.size()); }

 private:
  void Work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::shared_ptr<Job>> running_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
#endif

// The runner of this build: worker threads where the platform has them (one fewer than the
// cores, at least one, at most four), else the frame runner with a 4 ms budget.
std::unique_ptr<JobRunner> MakeJobRunner();

// Starts the work on the current world's runner; without a world or a runner it runs at once and
// the job is done on return.
std::shared_ptr<Job> StartJob(std::function<void()> work);

}  // namespace engine
