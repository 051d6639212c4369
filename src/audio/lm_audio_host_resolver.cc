/*
 * Resolves a host name to one address through DPDPlus, returning the first address in the list.
 * The process-wide instance sits in a lazy holder that setShared can replace.
 */
#include "lum/audio/lm_audio_host_resolver.h"

#include <vector>

#include "lum/dnspod/dpd_plus.h"
#include "lum/platform/lazy_shared.h"

namespace lum {
namespace {
LazyShared<LMAudioHostResolver>& holder() {
  static auto* shared = new LazyShared<LMAudioHostResolver>([] { return std::make_shared<LMAudioHostResolver>(); });
  return *shared;
}
}  // namespace

std::optional<std::string> LMAudioHostResolver::addressForHost(const std::string& host) {
  std::optional<std::vector<std::string>> addresses = DPDPlus::ipAddressesForDomain(host);
  // Both "no answer" and an empty list give nullopt.
  if (!addresses || addresses->empty()) return std::nullopt;
  return addresses->front();
}

std::shared_ptr<LMAudioHostResolver> LMAudioHostResolver::shared() { return holder().get(); }
void LMAudioHostResolver::setShared(std::shared_ptr<LMAudioHostResolver> resolver) { holder().set(std::move(resolver)); }

}  // namespace lum
