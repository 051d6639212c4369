// Post-to-run latency of the main queue against a bare condition-variable
// queue: a worker thread stamps the time and posts a block; the main thread,
// waiting in its loop, runs it and reads the clock. Manual time = that gap.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "lum/platform/dispatch.h"
#include "lum/platform/main_queue.h"

namespace {

using Steady = std::chrono::steady_clock;

class BareQueue {
 public:
  void push(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      q_.push_back(std::move(f));
    }
    cv_.notify_one();
  }
  void runOne() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !q_.empty(); });
    auto f = std::move(q_.front());
    q_.pop_front();
    lock.unlock();
    f();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

// A worker that posts one stamped block each time it is released.
template <typename Post>
class Poster {
 public:
  explicit Poster(Post post) : post_(std::move(post)), thread_([this] { loop(); }) {}
  ~Poster() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++pending_;
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stop_ || pending_ > 0; });
      if (stop_) return;
      --pending_;
      lock.unlock();
      // Give the main thread time to block in its wait, as it would in an app.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      post_(Steady::now());
    }
  }
  Post post_;
  std::mutex mu_;
  std::condition_variable cv_;
  int pending_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

void BM_MainQueuePostToRun(benchmark::State& state) {
  auto main = lum::MainQueue::shared();
  Steady::time_point ran{};
  bool done = false;
  auto post = [&](Steady::time_point stamp) {
    main->async([&, stamp] {
      ran = Steady::now();
      done = true;
      benchmark::DoNotOptimize(stamp);
      state.SetIterationTime(std::chrono::duration<double>(ran - stamp).count());
    });
  };
  Poster<decltype(post)> poster(post);
  for (auto _ : state) {
    done = false;
    poster.release();
    main->runUntil([&] { return done; }, std::chrono::seconds(5));
  }
}
BENCHMARK(BM_MainQueuePostToRun)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BareConditionVariablePostToRun(benchmark::State& state) {
  BareQueue queue;
  auto post = [&](Steady::time_point stamp) {
    queue.push([&, stamp] { state.SetIterationTime(std::chrono::duration<double>(Steady::now() - stamp).count()); });
  };
  Poster<decltype(post)> poster(post);
  for (auto _ : state) {
    poster.release();
    queue.runOne();
  }
}
BENCHMARK(BM_BareConditionVariablePostToRun)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
