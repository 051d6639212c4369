// Network reachability, for a general internet connection or for one host.
//
// The answer never blocks the caller: by default it reads the machine's
// network interfaces (reachable when any non-loopback interface is up) and
// does no name look-up. A host or a test may override the answer, for the
// general connection (empty host) or for a named host; each change of an
// override posts kLumReachabilityChangedNotification with user info
// {"host": host, "status": status number}.
//
// Thread safety: every function may be called from any thread; the change
// notice is delivered on the thread that changed the override.
#pragma once

#include <optional>
#include <string>

namespace lum {

inline constexpr const char* kLumReachabilityChangedNotification = "LumReachabilityChangedNotification";

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability {
 public:
  static Reachability forInternetConnection() { return Reachability(""); }
  static Reachability withHostName(std::string host) { return Reachability(std::move(host)); }

  NetworkStatus currentReachabilityStatus() const;
  bool isReachable() const { return currentReachabilityStatus() != NetworkStatus::NotReachable; }
  const std::string& host() const { return host_; }

  // Overrides the answer for `host` ("" for the general connection);
  // nothing as status removes the override. A host without its own override
  // follows the general one.
  static void setOverride(const std::string& host, std::optional<NetworkStatus> status);
  static void clearOverrides();

 private:
  explicit Reachability(std::string host) : host_(std::move(host)) {}
  std::string host_;
};

}  // namespace lum
