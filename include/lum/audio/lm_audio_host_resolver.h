// The hook through which audio downloads resolve their host over HTTP DNS
// when a store or operation has it enabled. The default answers the first
// address the HTTP DNS resolver (DPDPlus) has cached for the host, and
// nothing when it has none, so the download uses the system's resolver; a
// host or a test may install another with setShared().
//
// Thread safety: shared() and setShared() may be called from any thread;
// addressForHost() is called on the caller's thread of the download (the
// operation's queue) and must be safe there. Persists nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace lum {

class LMAudioHostResolver {
 public:
  virtual ~LMAudioHostResolver() = default;
  // An IP address for `host`, or nothing to leave it to the system.
  virtual std::optional<std::string> addressForHost(const std::string& host);
  // The installed resolver (the default one until a host installs another;
  // resetSingletons() brings the default back).
  static std::shared_ptr<LMAudioHostResolver> shared();
  static void setShared(std::shared_ptr<LMAudioHostResolver> resolver);
};

}  // namespace lum
