// Small helpers shared by the endpoint categories of the API client.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lum/api/lum_api_client.h"
#include "lum/model/value_conversion.h"
#include "lum/platform/json.h"

namespace lum::endpoint_detail {

// The client a category object is part of.
template <class Category>
LumAPIClient& clientOf(Category& category) {
  return static_cast<LumAPIClient&>(category);
}

// Leniently reads an integer or a boolean under `key` ("1" and 1 both read).
inline std::optional<int64_t> intValue(const std::optional<Json>& payload, std::string_view key) {
  if (!payload) return std::nullopt;
  const Json* value = jsonMember(*payload, key);
  int64_t out = 0;
  if (!value || !convertJSONToInt64(*value, out)) return std::nullopt;
  return out;
}
inline std::optional<bool> boolValue(const std::optional<Json>& payload, std::string_view key) {
  if (!payload) return std::nullopt;
  const Json* value = jsonMember(*payload, key);
  bool out = false;
  if (!value || !convertJSONToBool(*value, out)) return std::nullopt;
  return out;
}

// A promise rejected at once with the missing-argument error.
template <class T>
Promise<T> rejectedMissingArgument() {
  Promise<T> promise;
  promise.reject(LumAPIClient::missingArgumentError());
  return promise;
}

// Hands the runner's error on to an error-only block.
inline LumDataBlock errorOnly(LumErrorBlock block) {
  return [block = std::move(block)](const std::optional<Json>&, const OptionalError& error) {
    if (block) block(error);
  };
}

}  // namespace lum::endpoint_detail
