// Forwards a message to several listeners.
//
// Listeners derive from `Base` (any polymorphic class) and are held weakly: a
// listener that goes away leaves on its own. A message is a member function of
// an interface; it reaches, in the order listeners were added, every listener
// that implements that interface (that "answers" it), and the others are
// skipped silently. Return values are not collected. A listener added twice
// is held once.
//
//   struct PlayerListener { virtual void playerDidStop(int) = 0; ... };
//   multicast.invoke(&PlayerListener::playerDidStop, 3);
//
// Threads: callable from any thread; listeners are called on the calling
// thread with no lock held. A listener removed during a delivery, by itself
// or by another listener, is not called by the rest of that delivery.
// Persists nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "lum/platform/mutex.h"

namespace lum {

template <typename Base>
class LumMulticastDelegate {
 public:
  LumMulticastDelegate() = default;
  LumMulticastDelegate(const LumMulticastDelegate&) = delete;
  LumMulticastDelegate& operator=(const LumMulticastDelegate&) = delete;

  void addDelegate(const std::shared_ptr<Base>& delegate) {
    if (!delegate) return;
    MutexLock lock(mu_);
    pruneLocked();
    for (const auto& entry : entries_) {
      if (entry->key == delegate.get()) return;
    }
    auto entry = std::make_shared<Entry>();
    entry->key = delegate.get();
    entry->listener = delegate;
    entries_.push_back(std::move(entry));
  }

  void removeDelegate(const Base* delegate) {
    MutexLock lock(mu_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& entry) {
      if (entry->key != delegate) return false;
      entry->removed.store(true);
      return true;
    });
  }
  void removeDelegate(const std::shared_ptr<Base>& delegate) { removeDelegate(delegate.get()); }

  void removeAllDelegates() {
    MutexLock lock(mu_);
    for (auto& entry : entries_) entry->removed.store(true);
    entries_.clear();
  }

  // The listeners still alive, in the order added.
  std::vector<std::shared_ptr<Base>> delegates() const {
    std::vector<std::shared_ptr<Base>> result;
    MutexLock lock(mu_);
    for (const auto& entry : entries_) {
      if (auto listener = entry->listener.lock()) result.push_back(std::move(listener));
    }
    return result;
  }

  // True when some listener implements `Interface`.
  template <typename Interface>
  bool respondsTo() const {
    for (const auto& listener : delegates()) {
      if (dynamic_cast<Interface*>(listener.get()) != nullptr) return true;
    }
    return false;
  }

  // Calls `method` on every listener that implements its interface.
  template <typename Interface, typename R, typename... Params, typename... Args>
  void invoke(R (Interface::*method)(Params...), Args&&... args) {
    for (const auto& entry : snapshot()) {
      if (entry->removed.load()) continue;
      auto listener = entry->listener.lock();
      if (!listener) continue;
      if (auto* target = dynamic_cast<Interface*>(listener.get())) (target->*method)(args...);
    }
  }

 private:
  struct Entry {
    const Base* key = nullptr;
    std::weak_ptr<Base> listener;
    std::atomic<bool> removed{false};
  };

  std::vector<std::shared_ptr<Entry>> snapshot() const {
    MutexLock lock(mu_);
    return entries_;
  }
  void pruneLocked() LUM_REQUIRES(mu_) {
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& entry) { return entry->listener.expired(); });
  }

  mutable Mutex mu_;
  std::vector<std::shared_ptr<Entry>> entries_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
