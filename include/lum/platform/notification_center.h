// Notifications between subsystems: string names, a user-info value and an
// optional object, delivered synchronously on the posting thread to every
// observer registered for the name (or for all names, with an empty name).
//
// Observers are identified by the token addObserver() returns. Removing an
// observer, even from inside a delivery, guarantees it is not called by any
// delivery that starts afterwards, and by the rest of a delivery in progress
// on the same thread.
//
// Thread safety: every method may be called from any thread. Observer blocks
// run on the posting thread, never under the centre's lock.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/json.h"
#include "lum/platform/mutex.h"

namespace lum {

struct Notification {
  std::string name;
  Json userInfo = Json::object();
  std::any object;  // empty unless a poster sends one
};

using ObserverToken = uint64_t;

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // An empty `name` observes every notification.
  ObserverToken addObserver(std::string name, Handler handler);
  void removeObserver(ObserverToken token);

  void post(const Notification& notification);
  void post(std::string name, Json userInfo = Json::object());
  // Posts on the main queue (at once when already on the main thread).
  void postOnMainQueue(Notification notification);

  // Drops every observer (for tests that reset process state).
  void removeAllObservers();

 private:
  struct Entry {
    ObserverToken token;
    std::string name;
    Handler handler;
    std::atomic<bool> removed{false};
  };
  Mutex mu_;
  std::vector<std::shared_ptr<Entry>> entries_ LUM_GUARDED_BY(mu_);
  ObserverToken nextToken_ LUM_GUARDED_BY(mu_) = 1;
};

// Scoped registration: removes its observer when destroyed.
class ScopedObserver {
 public:
  ScopedObserver() = default;
  ScopedObserver(NotificationCenter& center, std::string name, NotificationCenter::Handler handler)
      : center_(&center), token_(center.addObserver(std::move(name), std::move(handler))) {}
  ~ScopedObserver() { reset(); }
  ScopedObserver(ScopedObserver&& other) noexcept : center_(other.center_), token_(other.token_) {
    other.center_ = nullptr;
  }
  ScopedObserver& operator=(ScopedObserver&& other) noexcept {
    if (this != &other) {
      reset();
      center_ = other.center_;
      token_ = other.token_;
      other.center_ = nullptr;
    }
    return *this;
  }
  void reset() {
    if (center_) center_->removeObserver(token_);
    center_ = nullptr;
  }

 private:
  NotificationCenter* center_ = nullptr;
  ObserverToken token_ = 0;
};

}  // namespace lum
