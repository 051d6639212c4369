#include "lum/api/lum_api_client.h"
#include "lum/service/lm_memory.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/service/lum_startup.h"

namespace lum {

// One line a slot. The makers run on first read of an empty slot, so nothing
// is built here.
void registerFactoryDefaults() {
  using Slot = LMSingletonFactory::Slot;
  LMSingletonFactory::registerDefault(Slot::ApiClient,
                                      [] { return LMFactoryObject::of<LumAPIClient>(LumAPIClient::sharedClient()); });
  LMSingletonFactory::registerDefault(Slot::Memory, [] { return LMFactoryObject::of<LMMemory>(LMMemory::shared()); });
}

}  // namespace lum
