// LazyShared<T>: one process-wide shared instance of T, built by its maker on
// first use and dropped by resetSingletons(), so the next use builds a fresh
// one. The host or a test may install its own instance with set(); set(nullptr)
// brings back the built one on the next use.
//
// Held as a never-destroyed function-local static, so it outlives every other
// static and is ready on first call from any thread:
//
//   std::shared_ptr<Keychain> Keychain::shared() {
//     static auto* shared = new LazyShared<Keychain>([] { return std::make_shared<Keychain>(...); });
//     return shared->get();
//   }
//
// Thread safety: every member may be called from any thread. The maker runs
// under the instance's lock, so concurrent first calls build exactly one
// instance and all receive it; the maker must therefore not call get() of the
// same LazyShared. An instance that set() or a reset replaces is released
// after the lock is let go, so its destructor may take other locks. Persists
// nothing.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"

namespace lum {

template <typename T>
class LazyShared {
 public:
  using Maker = std::function<std::shared_ptr<T>()>;

  // Without a maker, get() returns what set() installed, else nullptr.
  explicit LazyShared(Maker make = {}) : make_(std::move(make)) {
    registerSingletonReset([this] { set(nullptr); });
  }
  LazyShared(const LazyShared&) = delete;
  LazyShared& operator=(const LazyShared&) = delete;

  // The installed or built instance; builds it when there is none.
  std::shared_ptr<T> get() {
    MutexLock lock(mu_);
    if (!instance_ && make_) instance_ = make_();
    return instance_;
  }

  // The current instance without building one.
  std::shared_ptr<T> current() const {
    MutexLock lock(mu_);
    return instance_;
  }

  // Installs `instance`; nullptr means "build again on next use".
  void set(std::shared_ptr<T> instance) {
    std::shared_ptr<T> previous;
    {
      MutexLock lock(mu_);
      previous = std::exchange(instance_, std::move(instance));
    }
    // `previous` is released here, outside the lock.
  }

 private:
  const Maker make_;
  mutable Mutex mu_;
  std::shared_ptr<T> instance_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
