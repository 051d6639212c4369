/*
 * Returns one LMMemory, created on first call and never destroyed.
 */
#include "lum/service/lm_memory.h"

namespace lum {

std::shared_ptr<LMMemory> LMMemory::shared() {
  static auto* memory = new std::shared_ptr<LMMemory>(std::make_shared<LMMemory>());
  return *memory;
}

}  // namespace lum
