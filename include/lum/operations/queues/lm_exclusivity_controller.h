// Keeps operations of one exclusivity category from running side by side:
// each operation added to a category depends on the one added before it that
// has not yet left. Operations leave their categories when they finish.
//
// One instance per process. All changes run synchronously on its serial
// queue "LMOperations.ExclusivityController"; callable from any thread
// except from a block of that queue. Holds the operations of each category
// strongly until they are removed. Persists nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lum/operations/operations/lm_operation.h"
#include "lum/platform/dispatch.h"

namespace lum {

class LMExclusivityController {
 public:
  static LMExclusivityController& shareExclusivityController();

  LMExclusivityController(const LMExclusivityController&) = delete;
  LMExclusivityController& operator=(const LMExclusivityController&) = delete;

  void addOperation(const std::shared_ptr<LMOperation>& operation, const std::vector<std::string>& categories);
  void removeOperation(const std::shared_ptr<LMOperation>& operation, const std::vector<std::string>& categories);

  // The operations of `category`, in the order added.
  std::vector<std::shared_ptr<LMOperation>> operationsInCategory(const std::string& category) const;

 private:
  LMExclusivityController();
  void reset();

  std::shared_ptr<DispatchQueue> queue_;
  // Touched only by blocks of queue_.
  std::map<std::string, std::vector<std::shared_ptr<LMOperation>>> operations_;
};

}  // namespace lum
