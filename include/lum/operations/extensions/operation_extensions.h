// Helpers on every operation.
//
// Thread safety: as the operation's own methods.
#pragma once

#include <memory>
#include <vector>

#include "lum/platform/operation.h"

namespace lum {

// Runs `block` after the completion block the operation already has (or
// alone when it has none). Atomic with respect to other changes of the
// completion block.
inline void addCompletionBlock(Operation& operation, Block block) { operation.chainCompletionBlock(std::move(block)); }

// Adds each element as a dependency, in order.
inline void addDenpendencies(Operation& operation, const std::vector<std::shared_ptr<Operation>>& dependencies) {
  for (const auto& dependency : dependencies) operation.addDependency(dependency);
}

}  // namespace lum
