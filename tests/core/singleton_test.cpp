/*
 * Eight threads race for the first Singleton<Counted>::Instance() call; after the joins, each must
 * hold the same non-null pointer and the counting constructor must have run exactly once.
 */
#include "core/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_constructed{0};

struct Counted {
  Counted() { ++g_constructed; }
};

TEST(Singleton, ManyThreadsGetOneInstanceBuiltOnce) {
  std::vector<Counted*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = Singleton<Counted>::Instance(); });
  for (auto& t : threads) t.join();
  for (Counted* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(g_constructed.load(), 1);
}

}  // namespace
