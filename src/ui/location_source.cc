/*
 * Holds one optional process-wide LocationSource behind a mutex, and the singleton reset hook
 * clears it to null. It also formats a position as latitude,longitude text.
 */
#include "lum/ui/location_source.h"

#include <cmath>
#include <cstdio>

#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

struct Slot {
  Mutex mu;
  std::shared_ptr<LocationSource> source LUM_GUARDED_BY(mu);
};

Slot& slot() {
  static auto* s = [] {
    auto* created = new Slot;
    registerSingletonReset([] { LocationSource::setShared(nullptr); });
    return created;
  }();
  return *s;
}

}  // namespace

std::string GeoPosition::gpsString() const {
  char text[64];
  // Six decimals each, e.g. 52.5 and 13.4 give "52.500000,13.400000".
  std::snprintf(text, sizeof text, "%.6f,%.6f", latitude, longitude);
  return text;
}

std::shared_ptr<LocationSource> LocationSource::shared() {
  auto& s = slot();
  MutexLock lock(s.mu);
  return s.source;
}

void LocationSource::setShared(std::shared_ptr<LocationSource> source) {
  auto& s = slot();
  MutexLock lock(s.mu);
  // The swap leaves the previous source in the parameter, which is released after the lock is
  // gone.
  std::swap(s.source, source);
}

}  // namespace lum
