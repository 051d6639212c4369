// The common face of every place work can be sent: the main queue and
// dispatch queues. Completion blocks are always handed to a Queue.
//
// Thread safety: async() may be called from any thread.
#pragma once

#include <functional>
#include <string>

namespace lum {

using Block = std::function<void()>;

class Queue {
 public:
  virtual ~Queue() = default;
  // Runs `block` later on this queue. Never runs it before returning.
  virtual void async(Block block) = 0;
  virtual const std::string& label() const = 0;
  // True when the calling thread is currently running a block of this queue
  // (for the main queue: when it is the main thread).
  virtual bool isCurrent() const = 0;
};

}  // namespace lum
