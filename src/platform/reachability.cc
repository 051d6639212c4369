/*
 * Reports network reachability for a host. It prefers a per-host override, then an override stored
 * under the empty host that applies to every host, and otherwise inspects local interfaces. The
 * override table is shared, guarded by its own mutex and recreated empty after a reset. Setting or
 * removing one override posts a change notification with the resulting status.
 */
#include "lum/platform/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <map>
#include <memory>

#include "lum/platform/lazy_shared.h"
#include "lum/platform/mutex.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

struct Overrides {
  Mutex mu;
  std::map<std::string, NetworkStatus> byHost LUM_GUARDED_BY(mu);
};

// A reset drops every override with the table.
std::shared_ptr<Overrides> overrides() {
  static auto* shared = new LazyShared<Overrides>([] { return std::make_shared<Overrides>(); });
  return shared->get();
}

// Any non-loopback interface that has an address and is up and running counts as reachable and is
// reported as WiFi; a getifaddrs failure reads as not reachable.
NetworkStatus interfaceStatus() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return NetworkStatus::NotReachable;
  bool up = false;
  for (auto* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    const unsigned flags = a->ifa_flags;
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) {
      up = true;
      break;
    }
  }
  ::freeifaddrs(list);
  return up ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
}

}  // namespace

NetworkStatus Reachability::currentReachabilityStatus() const {
  const std::shared_ptr<Overrides> o = overrides();
  {
    MutexLock lock(o->mu);
    // The lock is released before interfaces are queried, so override lookups never wait on the
    // system call.
    if (auto it = o->byHost.find(host_); it != o->byHost.end()) return it->second;
    if (auto it = o->byHost.find(""); it != o->byHost.end()) return it->second;
  }
  return interfaceStatus();
}

void Reachability::setOverride(const std::string& host, std::optional<NetworkStatus> status) {
  const std::shared_ptr<Overrides> o = overrides();
  {
    MutexLock lock(o->mu);
    if (status) {
      o->byHost[host] = *status;
    } else {
      o->byHost.erase(host);
    }
  }
  // The posted status is the effective one after the change, so removing an override reports what
  // the all-hosts override or the interfaces now give.
  const NetworkStatus now = Reachability(host).currentReachabilityStatus();
  NotificationCenter::defaultCenter().post(kLumReachabilityChangedNotification,
                                           Json{{"host", host}, {"status", static_cast<int>(now)}});
}

void Reachability::clearOverrides() {
  const std::shared_ptr<Overrides> o = overrides();
  MutexLock lock(o->mu);
  o->byHost.clear();
}

}  // namespace lum
