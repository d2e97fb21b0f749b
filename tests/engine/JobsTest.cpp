// Jobs: work handed off the frame. On the frame runner a job started in one frame is done at the
// start of the next, before the routine that awaits it resumes; a budget of nothing runs one job
// a frame; a job that throws ends as failed; the worker threads of the pool run jobs beside the
// frame thread; without a runner a job runs at once.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/Jobs.h"
#include "engine/Object.h"
#include "engine/Services.h"

namespace {

using namespace engine;

class Host : public Component {};

TEST(Jobs, OnTheFrameRunnerAJobIsDoneAtTheStartOfTheNextFrame) {
  Services services;
  auto* runner = new FrameJobRunner(std::chrono::microseconds(0));  // one job a frame
  services.jobs.reset(runner);
  World world(&services);
  world.SetFixedStep(1.0f / 60.0f);
  std::vector<std::string> trace;
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  host->StartRoutine([](std::vector<std::string>& t) -> Routine {
    auto a = StartJob([&t] { t.push_back("job a"); });
    auto b = StartJob([&t] { t.push_back("job b"); });
    auto fails = StartJob([] { throw std::runtime_error("no"); });
    t.push_back("started");
    co_await a;
    t.push_back("a done");
    co_await b;
    t.push_back(std::string("b done, b ") + (b->failed() ? "failed" : "ran"));
    co_await fails;
    t.push_back(std::string("third ") + (fails->failed() ? "failed" : "ran"));
  }(trace));
  EXPECT_EQ(trace, std::vector<std::string>{"started"}) << "nothing runs inside Start";
  EXPECT_EQ(runner->pending(), 3);
  world.Step(1.0f / 60.0f);
  EXPECT_EQ(trace, (std::vector<std::string>{"started", "job a", "a done"}));
  world.Step(1.0f / 60.0f);
  world.Step(1.0f / 60.0f);
  EXPECT_EQ(trace, (std::vector<std::string>{"started", "job a", "a done", "job b", "b done, b ran",
                                             "third failed"}));
  EXPECT_EQ(runner->pending(), 0);
}

TEST(Jobs, ThePoolRunsJobsOnItsOwnThreadsAndWithoutARunnerTheyRunAtOnce) {
  const auto frameThread = std::this_thread::get_id();
  {
    ThreadPoolJobRunner pool(2);
    ASSERT_EQ(pool.threads(), 2);
    std::vector<std::shared_ptr<std::thread::id>> where;
    std::vector<std::shared_ptr<Job>> jobs;
    for (int i = 0; i < 16; ++i) {
      auto id = std::make_shared<std::thread::id>();
      where.push_back(id);
      jobs.push_back(pool.Start([id] { *id = std::this_thread::get_id(); }));
    }
    // Bounded: the jobs are trivial, the workers only need to be scheduled.
    for (int spins = 0; spins < 10'000'000 && pool.pending() > 0; ++spins)
      std::this_thread::yield();
    ASSERT_EQ(pool.pending(), 0);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      ASSERT_TRUE(jobs[i]->Done());
      EXPECT_NE(*where[i], frameThread);
      EXPECT_NE(*where[i], std::thread::id());
    }
  }
  // No world: the job runs inside StartJob, on this thread.
  std::thread::id ran;
  auto job = StartJob([&ran] { ran = std::this_thread::get_id(); });
  EXPECT_TRUE(job->Done());
  EXPECT_EQ(ran, frameThread);
}

}  // namespace
