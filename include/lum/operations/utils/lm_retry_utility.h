// Fixed retry delays for background requests that must eventually succeed,
// with one cursor per kind of request.
//
//   type 1       vocabulary-data initialisation: 1, 1, 5, 5, 10, 20, 30, 40, 50, 60, 80 s
//   other types  study-day session request (type 0): 5, 10, 20, 40, 80, 80, 80, 80, 80, 80, 80 s
//
// Type 1 has its own cursor; every other type reads the type-0 cursor, but
// only types 0 and 1 move or reset a cursor. Typical loop: on failure take
// currentRetryTimeForType(); when there is none, reset and take it again;
// wait, retry, then updateRetryCursorForType(); on success reset.
//
// One instance per process (sharedUtility()); callable from any thread.
// Persists nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lum/platform/mutex.h"

namespace lum {

class LMRetryUtility {
 public:
  static LMRetryUtility& sharedUtility();

  LMRetryUtility(const LMRetryUtility&) = delete;
  LMRetryUtility& operator=(const LMRetryUtility&) = delete;

  // Delays in seconds, eleven of them.
  static const std::vector<int64_t>& retryTimeSequenceForType(int64_t type);

  int64_t currentCursorForType(int64_t type) const;
  // The delay at the current cursor, or nothing once the cursor reached the
  // end of the sequence.
  std::optional<int64_t> currentRetryTimeForType(int64_t type) const;
  // Advances the cursor of type 0 or 1 while it is inside the sequence.
  void updateRetryCursorForType(int64_t type);
  // Moves the cursor of type 0 or 1 back to the start.
  void resetRetryTimeForType(int64_t type);

 private:
  LMRetryUtility() = default;
  void resetAll();

  mutable Mutex mu_;
  int64_t measurementCursor_ LUM_GUARDED_BY(mu_) = 0;  // type 0
  int64_t lexioInitCursor_ LUM_GUARDED_BY(mu_) = 0;    // type 1
};

}  // namespace lum
