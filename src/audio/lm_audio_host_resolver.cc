#include "lum/audio/lm_audio_host_resolver.h"

#include "lum/platform/lazy_shared.h"

namespace lum {
namespace {
LazyShared<LMAudioHostResolver>& holder() {
  static auto* shared = new LazyShared<LMAudioHostResolver>([] { return std::make_shared<LMAudioHostResolver>(); });
  return *shared;
}
}  // namespace

std::shared_ptr<LMAudioHostResolver> LMAudioHostResolver::shared() { return holder().get(); }
void LMAudioHostResolver::setShared(std::shared_ptr<LMAudioHostResolver> resolver) { holder().set(std::move(resolver)); }

}  // namespace lum
