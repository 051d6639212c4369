// The completion block shapes of the API client's operations. Each block is
// called at most once; an absent block drops the result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lum/model/lm_objects_model.h"
#include "lum/model/model_result.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

using LumDataBlock = std::function<void(const std::optional<Json>& data, const OptionalError& error)>;
// `failed` is true when the request failed (a failure flag, not a success flag).
using LumResultBlock = std::function<void(bool failed, const OptionalError& error)>;
using LumErrorBlock = std::function<void(const OptionalError& error)>;
template <class T>
using LumModelBlock = std::function<void(ModelResult<T> result, const OptionalError& error)>;
template <class T>
using LumPagedBlock = std::function<void(std::optional<LMObjectsModel<T>> page, const OptionalError& error)>;
template <class T>
using LumCountListBlock = std::function<void(int64_t total, std::vector<T> models, const OptionalError& error)>;

}  // namespace lum
