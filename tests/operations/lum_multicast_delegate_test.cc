/*
 * Tests LumMulticastDelegate over objects derived from Listener. A call goes, in the order added,
 * to every held listener that implements the invoked interface, and it is dropped when none does.
 * Listeners are held weakly and at most once. Removals that a listener makes during a call take
 * effect for the rest of that call.
 */
#include "lum/operations/utils/lum_multicast_delegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lum {
namespace {

// The base every delegate shares. The event interfaces are mixed in separately, so respondsTo and
// invoke can tell which listeners implement them.
struct Listener {
  virtual ~Listener() = default;
};
struct PlayerEvents {
  virtual ~PlayerEvents() = default;
  virtual void playerDidStop(int reason) = 0;
};
struct DownloadEvents {
  virtual ~DownloadEvents() = default;
  virtual void downloadDidFinish(const std::string& path) = 0;
};

using Multicast = LumMulticastDelegate<Listener>;

// Implements PlayerEvents only. onStop lets a test change the delegate from inside a call.
struct Player : Listener, PlayerEvents {
  explicit Player(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void playerDidStop(int reason) override {
    log_->push_back(name_ + ":" + std::to_string(reason));
    if (onStop) onStop();
  }
  std::function<void()> onStop;
  std::vector<std::string>* log_;
  std::string name_;
};

// Held, but implements no event interface, so invoke skips it.
struct Silent : Listener {};

TEST(LumMulticastDelegateTest, ForwardsToListenersThatAnswerInOrderAdded) {
  std::vector<std::string> log;
  Multicast multicast;
  auto a = std::make_shared<Player>(&log, "a");
  auto silent = std::make_shared<Silent>();
  auto b = std::make_shared<Player>(&log, "b");
  multicast.addDelegate(a);
  multicast.addDelegate(silent);
  multicast.addDelegate(b);
  multicast.addDelegate(a);  // held once
  EXPECT_EQ(multicast.delegates().size(), 3u);
  EXPECT_TRUE(multicast.respondsTo<PlayerEvents>());
  EXPECT_FALSE(multicast.respondsTo<DownloadEvents>());
  // silent is skipped, and a and b answer in the order they were added.
  multicast.invoke(&PlayerEvents::playerDidStop, 7);
  EXPECT_EQ(log, (std::vector<std::string>{"a:7", "b:7"}));
  // Nobody answers: dropped.
  multicast.invoke(&DownloadEvents::downloadDidFinish, std::string("/tmp/x"));
  EXPECT_EQ(log.size(), 2u);
}

TEST(LumMulticastDelegateTest, ListenersAreHeldWeakly) {
  std::vector<std::string> log;
  Multicast multicast;
  auto a = std::make_shared<Player>(&log, "a");
  multicast.addDelegate(a);
  a.reset();
  // Once the only strong reference is gone, delegates() no longer lists the listener.
  EXPECT_TRUE(multicast.delegates().empty());
  EXPECT_FALSE(multicast.respondsTo<PlayerEvents>());
  multicast.invoke(&PlayerEvents::playerDidStop, 1);
  EXPECT_TRUE(log.empty());
}

TEST(LumMulticastDelegateTest, RemovalDuringACallSkipsTheRemovedForTheRestOfIt) {
  std::vector<std::string> log;
  Multicast multicast;
  auto a = std::make_shared<Player>(&log, "a");
  auto b = std::make_shared<Player>(&log, "b");
  auto c = std::make_shared<Player>(&log, "c");
  for (auto& p : {a, b, c}) multicast.addDelegate(p);
  a->onStop = [&] {
    multicast.removeDelegate(a);  // itself
    multicast.removeDelegate(b);  // and one not yet called
  };
  multicast.invoke(&PlayerEvents::playerDidStop, 1);
  // b was removed before its turn and is never called, while c still is.
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "c:1"}));
  log.clear();
  c->onStop = [&] { multicast.removeAllDelegates(); };
  // The re-added b goes after c, so when c clears every delegate during the call, b is skipped.
  multicast.addDelegate(b);
  multicast.invoke(&PlayerEvents::playerDidStop, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"c:2"}));
  EXPECT_TRUE(multicast.delegates().empty());
}

}  // namespace
}  // namespace lum
