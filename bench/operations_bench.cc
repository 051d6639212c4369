// Per-operation overhead of the operations framework: trivial closures run
// as LMBlockOperations through an LMOperationQueue (with the asynchronous
// condition evaluation every LMOperation goes through), as plain
// BlockOperations through an OperationQueue, and bare on a plain thread pool
// with as many threads as the process pool keeps (N std::threads over a
// mutex + condition variable deque). Each iteration pushes a batch and waits
// for all of it. "Time" is wall-clock time per batch, "CPU" the CPU time of
// every thread of the process per batch (the work done, whatever else shares
// the machine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lum/operations/operations/lm_block_operation.h"
#include "lum/operations/queues/lm_operation_queue.h"
#include "lum/platform/operation_queue.h"

namespace {

constexpr int kBatch = 2000;

// The process pool keeps one worker per core, at least two.
unsigned poolThreads() { return std::max(2u, std::thread::hardware_concurrency()); }

class PlainPool {
 public:
  explicit PlainPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }
  ~PlainPool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
  }
  void submit(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Counts finished closures; the benchmark thread waits for the whole batch.
class Latch {
 public:
  void reset(int n) {
    std::lock_guard<std::mutex> lock(mu_);
    left_ = n;
  }
  void countDown() {
    std::lock_guard<std::mutex> lock(mu_);
    if (--left_ == 0) cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_ = 0;
};

std::atomic<long> gSink{0};

void BM_PlainThreadPool(benchmark::State& state) {
  PlainPool pool(poolThreads());
  Latch latch;
  for (auto _ : state) {
    latch.reset(kBatch);
    for (int i = 0; i < kBatch; ++i) {
      pool.submit([&latch] {
        gSink.fetch_add(1, std::memory_order_relaxed);
        latch.countDown();
      });
    }
    latch.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["threads"] = poolThreads();
}
BENCHMARK(BM_PlainThreadPool)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_OperationQueueBlockOperations(benchmark::State& state) {
  auto queue = std::make_shared<lum::OperationQueue>();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      queue->addOperation(
          std::make_shared<lum::BlockOperation>([] { gSink.fetch_add(1, std::memory_order_relaxed); }));
    }
    queue->waitUntilAllOperationsAreFinished();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_OperationQueueBlockOperations)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LMOperationQueueLMBlockOperations(benchmark::State& state) {
  auto queue = std::make_shared<lum::LMOperationQueue>();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      queue->addOperation(
          std::make_shared<lum::LMBlockOperation>([] { gSink.fetch_add(1, std::memory_order_relaxed); }));
    }
    queue->waitUntilAllOperationsAreFinished();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LMOperationQueueLMBlockOperations)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
