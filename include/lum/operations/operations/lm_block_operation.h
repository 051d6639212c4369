// An LMOperation that runs one block (when set) and finishes without errors.
// The operation keeps its block for its whole life.
//
// Threads: the block runs on the thread that executes the operation (a pool
// thread when queued).
#pragma once

#include "lum/operations/operations/lm_operation.h"
#include "lum/platform/queue.h"

namespace lum {

class LMBlockOperation : public LMOperation {
 public:
  explicit LMBlockOperation(Block block) : block_(std::move(block)) {}

  const Block& block() const { return block_; }

  void execute() override {
    if (block_) block_();
    finish();
  }

 private:
  const Block block_;
};

}  // namespace lum
