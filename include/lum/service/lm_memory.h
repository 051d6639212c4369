// The in-memory cache object handed out by the singleton factory's memory
// slot. clearAllMemory() calls clearMemoryIfNecessary(), which does nothing
// here: a host that keeps caches subclasses this and installs its object in
// the factory.
//
// Threads: callable from any thread; a subclass says what its own hook needs.
// Persists nothing.
#pragma once

#include <memory>

namespace lum {

class LMMemory {
 public:
  static std::shared_ptr<LMMemory> shared();

  LMMemory() = default;
  virtual ~LMMemory() = default;
  LMMemory(const LMMemory&) = delete;
  LMMemory& operator=(const LMMemory&) = delete;

  void clearAllMemory() { clearMemoryIfNecessary(); }
  virtual void clearMemoryIfNecessary() {}
};

}  // namespace lum
