// The shared-instance template: one instance however many threads ask first,
// a fresh one after resetSingletons(), an installed one until cleared.
#include "lum/platform/lazy_shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace lum {
namespace {

struct Built {
  explicit Built(int n) : number(n) {}
  int number;
};

TEST(LazySharedTest, ConcurrentFirstUseBuildsOnce) {
  std::atomic<int> builds{0};
  LazyShared<Built>* shared = new LazyShared<Built>([&builds] {
    return std::make_shared<Built>(++builds);
  });
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<std::shared_ptr<Built>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = shared->get();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto& instance : seen) EXPECT_EQ(instance, seen[0]);

  // A reset drops it; the next use builds a fresh one, while a holder of the
  // old one keeps it alive.
  resetSingletons();
  EXPECT_EQ(shared->current(), nullptr);
  std::shared_ptr<Built> fresh = shared->get();
  EXPECT_EQ(builds.load(), 2);
  EXPECT_NE(fresh, seen[0]);
  EXPECT_EQ(seen[0]->number, 1);
  EXPECT_EQ(fresh->number, 2);
  // Deliberately leaked, as the library's own holders are: the reset hook
  // it registered stays valid for the rest of the process.
}

TEST(LazySharedTest, InstalledInstanceWinsUntilClearedOrReset) {
  std::atomic<int> builds{0};
  auto* shared = new LazyShared<Built>([&builds] { return std::make_shared<Built>(++builds); });
  auto installed = std::make_shared<Built>(42);
  shared->set(installed);
  EXPECT_EQ(shared->get(), installed);
  EXPECT_EQ(builds.load(), 0);
  shared->set(nullptr);
  EXPECT_EQ(shared->get()->number, 1);
  shared->set(installed);
  resetSingletons();
  EXPECT_EQ(shared->get()->number, 2);

  // Without a maker it only hands out what was installed.
  auto* installedOnly = new LazyShared<Built>();
  EXPECT_EQ(installedOnly->get(), nullptr);
  installedOnly->set(installed);
  EXPECT_EQ(installedOnly->get(), installed);
  resetSingletons();
  EXPECT_EQ(installedOnly->get(), nullptr);
}

}  // namespace
}  // namespace lum
