/*
 * Keeps a process-wide list of named URL handlers and offers each incoming URL to them in
 * registration order until one accepts it. Adding a name that already exists replaces its callback
 * in place, so it keeps its position in the order. handleOpenURL works on a copy of the list, so a
 * handler may add or remove handlers while it runs. The outcome is then reported to the
 * presentation's incoming-URL sink when one is installed.
 */
#include "lum/ui/incoming_url.h"

#include "lum/platform/settings.h"
#include "lum/ui/presentation.h"

namespace lum {

IncomingURLCenter& IncomingURLCenter::shared() {
  static auto* center = [] {
    auto* c = new IncomingURLCenter;
    registerSingletonReset([c] { c->removeAllHandlers(); });
    return c;
  }();
  return *center;
}

uint64_t IncomingURLCenter::addHandler(const std::string& name, Handler handler) {
  Handler previous;  // released outside the lock
  MutexLock lock(mu_);
  // Tokens start at 1 and grow on every call, including a replacement, so the old token of a
  // replaced name no longer removes it.
  const uint64_t token = ++nextToken_;
  for (Entry& entry : handlers_) {
    if (entry.name == name) {
      previous = std::move(entry.handler);
      entry.handler = std::move(handler);
      entry.token = token;
      return token;
    }
  }
  handlers_.push_back(Entry{token, name, std::move(handler)});
  return token;
}

void IncomingURLCenter::removeHandler(uint64_t token) {
  // Declared before the lock, so the removed handler is destroyed only after the lock has been
  // released.
  std::vector<Entry> removed;
  MutexLock lock(mu_);
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->token == token) {
      removed.push_back(std::move(*it));
      handlers_.erase(it);
      return;
    }
  }
}

void IncomingURLCenter::removeAllHandlers() {
  std::vector<Entry> removed;
  MutexLock lock(mu_);
  removed.swap(handlers_);
}

bool IncomingURLCenter::handleOpenURL(const std::string& url, const std::string& sourceApplication,
                                      const Json& annotation) {
  const IncomingURL incoming{url, sourceApplication, annotation};
  std::vector<Entry> handlers;
  {
    MutexLock lock(mu_);
    handlers = handlers_;
  }
  std::string takenBy;
  for (const Entry& entry : handlers) {
    if (entry.handler && entry.handler(incoming)) {
      takenBy = entry.name;
      break;
    }
  }
  if (auto sink = Presentation::shared().incomingURLs()) sink->incomingURL(incoming, takenBy);
  return !takenBy.empty();
}

}  // namespace lum
