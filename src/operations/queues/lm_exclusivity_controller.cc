/*
 * Tracks, for each category name, the operations that must not run at the same time, in the order
 * they arrived. Each arrival is made to wait on the last operation already listed in each of its
 * categories by adding that operation as a dependency. Every access to the map runs inside a
 * synchronous block on one private dispatch queue. Callers add an operation with its categories
 * and later remove it with the same list. The process-wide instance drops all its entries when
 * singletons are reset.
 */
#include "lum/operations/queues/lm_exclusivity_controller.h"

#include <algorithm>

#include "lum/platform/settings.h"

namespace lum {

// Created once and never freed; a singleton reset only empties it.
LMExclusivityController& LMExclusivityController::shareExclusivityController() {
  static auto* controller = [] {
    auto* c = new LMExclusivityController;
    registerSingletonReset([c] { c->reset(); });
    return c;
  }();
  return *controller;
}

LMExclusivityController::LMExclusivityController()
    : queue_(DispatchQueue::create("LMOperations.ExclusivityController")) {}

void LMExclusivityController::addOperation(const std::shared_ptr<LMOperation>& operation,
                                           const std::vector<std::string>& categories) {
  if (!operation) return;
  queue_->sync([&] {
    for (const auto& category : categories) {
      auto& ops = operations_[category];
      // A category named twice by one operation must not make it wait for
      // itself: it would never run.
      if (!ops.empty() && ops.back() != operation) {
        // Checked first so the same predecessor is not added twice when two categories end with
        // it.
        const auto deps = operation->dependencies();
        if (std::find(deps.begin(), deps.end(), ops.back()) == deps.end()) operation->addDependency(ops.back());
      }
      if (std::find(ops.begin(), ops.end(), operation) == ops.end()) ops.push_back(operation);
    }
  });
}

void LMExclusivityController::removeOperation(const std::shared_ptr<LMOperation>& operation,
                                              const std::vector<std::string>& categories) {
  if (!operation) return;
  std::vector<std::shared_ptr<LMOperation>> released;  // dropped after the sync block
  queue_->sync([&] {
    for (const auto& category : categories) {
      auto it = operations_.find(category);
      if (it == operations_.end()) continue;
      auto& ops = it->second;
      auto pos = std::find(ops.begin(), ops.end(), operation);
      if (pos == ops.end()) continue;
      released.push_back(*pos);
      ops.erase(pos);
      // Empty categories are erased, so the map holds only categories that still list an
      // operation.
      if (ops.empty()) operations_.erase(it);
    }
  });
}

std::vector<std::shared_ptr<LMOperation>> LMExclusivityController::operationsInCategory(
    const std::string& category) const {
  std::vector<std::shared_ptr<LMOperation>> result;
  queue_->sync([&] {
    auto it = operations_.find(category);
    if (it != operations_.end()) result = it->second;
  });
  return result;
}

void LMExclusivityController::reset() {
  decltype(operations_) dropped;
  // Swapped out so the entries are destroyed when this function returns, not inside the queue's
  // block.
  queue_->sync([&] { dropped.swap(operations_); });
}

}  // namespace lum
