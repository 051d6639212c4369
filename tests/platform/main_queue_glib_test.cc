#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lum/platform/main_queue.h"

namespace lum {
namespace {

// A GLib host on the main thread: its own main context and loop, with the
// main queue attached.
class MainQueueGLibTest : public ::testing::Test {
 protected:
  MainQueueGLibTest() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    main_->attachToGLib(context_);
  }
  ~MainQueueGLibTest() override {
    main_->detachFromGLib();
    main_->drain();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Adds a GLib idle source to the context that runs `step` once.
  void addIdle(std::function<void()> step) {
    auto* held = new std::function<void()>(std::move(step));
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(idle, context_);
    g_source_unref(idle);
  }

  std::shared_ptr<MainQueue> main_ = MainQueue::shared();
  GMainContext* context_;
  GMainLoop* loop_;
};

TEST_F(MainQueueGLibTest, AGLibLoopRunsBlocksQueuedFromOtherThreads) {
  ASSERT_TRUE(main_->isAttachedToGLib());
  EXPECT_EQ(main_->glibContext(), context_);
  std::vector<int> order;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) main_->async([&order, i] { order.push_back(i); });
    main_->async([this] {
      EXPECT_TRUE(MainQueue::isMainThread());
      g_main_loop_quit(loop_);
    });
  });
  // The host's loop, not the queue's: the queue's GLib source runs the blocks.
  g_main_loop_run(loop_);
  poster.join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(MainQueueGLibTest, RunIteratesGLibSoBothKindsOfWorkTakeTurns) {
  std::vector<std::string> seen;
  addIdle([&] {
    seen.push_back("glib");
    main_->async([&] {
      seen.push_back("queue after glib");
      addIdle([&] {
        seen.push_back("glib after queue");
        main_->stop();
      });
    });
  });
  main_->async([&] { seen.push_back("queue"); });
  main_->run();  // ends only through the GLib source's stop()
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.back(), "glib after queue");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "queue"), seen.end());
}

TEST_F(MainQueueGLibTest, RunUntilServesGLibSourcesAndStopsWhenDone) {
  bool glibRan = false;
  std::atomic<bool> workerDone{false};
  addIdle([&] { glibRan = true; });
  std::thread worker([&] { main_->async([&] { workerDone = true; }); });
  EXPECT_TRUE(main_->runUntil([&] { return glibRan && workerDone.load(); }));
  worker.join();

  // A stop() from another thread ends run() inside GLib too.
  std::thread stopper([this] { main_->stop(); });
  stopper.join();
  main_->run();
  SUCCEED();
}

TEST_F(MainQueueGLibTest, DetachingReturnsToThePlainQueue) {
  int ran = 0;
  main_->async([&] {
    ++ran;
    main_->detachFromGLib();  // from inside the GLib source
    main_->async([&] {
      ++ran;
      main_->stop();
    });
  });
  main_->run();
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(main_->isAttachedToGLib());
  // Nothing is left on the context once detached.
  EXPECT_FALSE(g_main_context_pending(context_));
}

}  // namespace
}  // namespace lum
