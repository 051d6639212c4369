// Where the device is, when the host knows: this machine has no location
// service, so a host that has one supplies the position through this seam.
// None is installed by default, and then nothing that needs a position
// runs.
//
// Threads: shared() and setShared() may be called from any thread; the
// library asks for the position on the main thread. Persists nothing.
// resetSingletons() removes the installed source.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace lum {

struct GeoPosition {
  double latitude = 0;
  double longitude = 0;

  // "lat,lng" with six decimals, the form the check-in service reads.
  std::string gpsString() const;
};

class LocationSource {
 public:
  virtual ~LocationSource() = default;
  // The last known position, or nothing when there is none (or the user
  // did not allow it).
  virtual std::optional<GeoPosition> currentPosition() = 0;

  static std::shared_ptr<LocationSource> shared();
  static void setShared(std::shared_ptr<LocationSource> source);
};

}  // namespace lum
