// Where the current study day is kept between launches: the signed-in
// account's session date in the user info store ("kSessionDate").
//
// LMSessionDate compares and saves the day through this interface; the
// operations without a store argument use shared(), which is the user info
// store unless a caller installed another (tests install a double).
//
// Thread safety: shared() and setShared() may be called from any thread; an
// implementation's methods must be too. What is persisted is up to the
// implementation.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace lum {

class SessionDateStore {
 public:
  virtual ~SessionDateStore() = default;

  // The stored day; nothing when none is stored or the stored value is not
  // text.
  virtual std::optional<std::string> getSessionDate() const = 0;
  // Stores `day`; false when it could not be stored (no signed-in account).
  virtual bool setSessionDate(const std::string& day) = 0;

  // The installed store, else the user info store's; nullptr when neither is
  // available. resetSingletons() removes an installed store.
  static std::shared_ptr<SessionDateStore> shared();
  // Installs `store` for the process; nullptr restores the default.
  static void setShared(std::shared_ptr<SessionDateStore> store);
};

}  // namespace lum
