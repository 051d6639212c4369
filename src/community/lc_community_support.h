// Helpers shared by the forum, thread and message screens.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lum/api/lum_api_client.h"
#include "lum/model/model_result.h"
#include "lum/platform/error.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/ui/global.h"

namespace lum::community_detail {

// The client and the display helper the host installed, else the library's.
inline std::shared_ptr<LumAPIClient> apiClient() {
  if (auto injected = LMSingletonFactory::defaultFactory().apiClient<LumAPIClient>()) return injected;
  return LumAPIClient::sharedClient();
}
inline std::shared_ptr<Global> global() {
  if (auto injected = LMSingletonFactory::defaultFactory().LMGlobal<Global>()) return injected;
  return Global::sharedGlobal();
}

template <class T>
std::weak_ptr<T> weakOf(T* screen) {
  return std::static_pointer_cast<T>(screen->shared_from_this());
}

// One record or an array of records, as a list.
template <class T>
std::vector<T> recordsOf(ModelResult<T>& result) {
  if (auto list = result.takeArray()) return std::move(*list);
  if (auto one = result.takeModel()) return {std::move(*one)};
  return {};
}

}  // namespace lum::community_detail
