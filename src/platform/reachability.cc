#include "lum/platform/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <map>
#include <mutex>

#include "lum/platform/notification_center.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

struct Overrides {
  std::mutex mu;
  std::map<std::string, NetworkStatus> byHost;
};

Overrides& overrides() {
  static auto* o = [] {
    auto* created = new Overrides;
    registerSingletonReset([created] {
      std::lock_guard<std::mutex> lock(created->mu);
      created->byHost.clear();
    });
    return created;
  }();
  return *o;
}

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
  Overrides& o = overrides();
  {
    std::lock_guard<std::mutex> lock(o.mu);
    if (auto it = o.byHost.find(host_); it != o.byHost.end()) return it->second;
    if (auto it = o.byHost.find(""); it != o.byHost.end()) return it->second;
  }
  return interfaceStatus();
}

void Reachability::setOverride(const std::string& host, std::optional<NetworkStatus> status) {
  Overrides& o = overrides();
  {
    std::lock_guard<std::mutex> lock(o.mu);
    if (status) {
      o.byHost[host] = *status;
    } else {
      o.byHost.erase(host);
    }
  }
  const NetworkStatus now = Reachability(host).currentReachabilityStatus();
  NotificationCenter::defaultCenter().post(kLumReachabilityChangedNotification,
                                           Json{{"host", host}, {"status", static_cast<int>(now)}});
}

void Reachability::clearOverrides() {
  Overrides& o = overrides();
  std::lock_guard<std::mutex> lock(o.mu);
  o.byHost.clear();
}

}  // namespace lum
