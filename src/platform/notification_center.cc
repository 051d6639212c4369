/*
 * Holds a process-wide list of observers, each a name and handler with a token from addObserver.
 * post snapshots the matching entries under the lock and calls them after releasing it, so
 * handlers may add or remove observers. An entry removed after the snapshot is skipped if its turn
 * has not yet come.
 */
#include "lum/platform/notification_center.h"

#include <algorithm>

#include "lum/platform/main_queue.h"

namespace lum {

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;
  return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Handler handler) {
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  entry->handler = std::move(handler);
  MutexLock lock(mu_);
  // Assigned under the lock so concurrent adds get distinct tokens.
  entry->token = nextToken_++;
  entries_.push_back(entry);
  return entry->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
  MutexLock lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->token == token; });
  if (it == entries_.end()) return;
  (*it)->removed.store(true);
  entries_.erase(it);
}

void NotificationCenter::removeAllObservers() {
  MutexLock lock(mu_);
  for (auto& e : entries_) e->removed.store(true);
  entries_.clear();
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    MutexLock lock(mu_);
    for (const auto& e : entries_)
      if (e->name.empty() || e->name == notification.name) targets.push_back(e);
  }
  for (const auto& e : targets) {
    if (e->removed.load()) continue;
    e->handler(notification);
  }
}

void NotificationCenter::post(std::string name, Json userInfo) {
  Notification n;
  n.name = std::move(name);
  n.userInfo = std::move(userInfo);
  post(n);
}

void NotificationCenter::postOnMainQueue(Notification notification) {
  // Posts at once on the main thread, otherwise queues it; the block captures this.
  MainQueue::shared()->runOrAsync([this, n = std::move(notification)] { post(n); });
}

}  // namespace lum
