/*
 * Keeps a retry cursor for two kinds of work, type 1 and type 0, each stepping through its own
 * fixed table of delays. Callers read the delay at the cursor, advance it, or reset it. Both
 * cursors live in a process-wide instance guarded by one mutex and are zeroed when singletons are
 * reset.
 */
#include "lum/operations/utils/lm_retry_utility.h"

#include "lum/platform/settings.h"

namespace lum {

LMRetryUtility& LMRetryUtility::sharedUtility() {
  static auto* utility = [] {
    auto* u = new LMRetryUtility;
    registerSingletonReset([u] { u->resetAll(); });
    return u;
  }();
  return *utility;
}

const std::vector<int64_t>& LMRetryUtility::retryTimeSequenceForType(int64_t type) {
  static const std::vector<int64_t> lexioInit = {1, 1, 5, 5, 10, 20, 30, 40, 50, 60, 80};
  static const std::vector<int64_t> measurement = {5, 10, 20, 40, 80, 80, 80, 80, 80, 80, 80};
  // Any type other than 1 reads the type-0 table.
  return type == 1 ? lexioInit : measurement;
}

int64_t LMRetryUtility::currentCursorForType(int64_t type) const {
  MutexLock lock(mu_);
  return type == 1 ? lexioInitCursor_ : measurementCursor_;
}

std::optional<int64_t> LMRetryUtility::currentRetryTimeForType(int64_t type) const {
  const auto& sequence = retryTimeSequenceForType(type);
  const int64_t cursor = currentCursorForType(type);
  // The cursor can stop one past the end: after 11 advances of type 0 it is 11, and no delay is
  // returned.
  if (cursor < 0 || cursor >= static_cast<int64_t>(sequence.size())) return std::nullopt;
  return sequence[static_cast<size_t>(cursor)];
}

void LMRetryUtility::updateRetryCursorForType(int64_t type) {
  // Unknown types never advance, although reads for them fall back to the type-0 cursor.
  if (type != 0 && type != 1) return;
  const auto size = static_cast<int64_t>(retryTimeSequenceForType(type).size());
  MutexLock lock(mu_);
  int64_t& cursor = type == 1 ? lexioInitCursor_ : measurementCursor_;
  if (cursor < size) ++cursor;
}

void LMRetryUtility::resetRetryTimeForType(int64_t type) {
  MutexLock lock(mu_);
  if (type == 0) measurementCursor_ = 0;
  if (type == 1) lexioInitCursor_ = 0;
}

void LMRetryUtility::resetAll() {
  MutexLock lock(mu_);
  measurementCursor_ = 0;
  lexioInitCursor_ = 0;
}

}  // namespace lum
