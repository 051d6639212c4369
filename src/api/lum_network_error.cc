/*
 * Builds Error values in LumNetworkErrorDomain whose user info carries a localized description,
 * taken either from the caller's message or from a fixed text chosen by the error type.
 */
#include "lum/api/lum_network_error.h"

namespace lum {

// With no message, the user info is an empty object and has no description key.
Error LumNetworkError::networkErrorWithType(int64_t type, const std::optional<std::string>& message) {
  Json info = Json::object();
  if (message) info[kLocalizedDescriptionKey] = *message;
  return Error(LumNetworkErrorDomain, type, std::move(info));
}

Error LumNetworkError::networkErrorWithTypeUserInfo(int64_t type, const std::optional<Json>& extra) {
  Json info{{kLocalizedDescriptionKey, networkErrorMessageWithType(type)}};
  if (extra) info[kLumNetworkErrorInfoKey] = *extra;
  return Error(LumNetworkErrorDomain, type, std::move(info));
}

Error LumNetworkError::networkErrorWithType(int64_t type) { return networkErrorWithTypeUserInfo(type, std::nullopt); }

// Only LumNetworkErrorMalformedResponse has its own text; every other type gets the same generic
// message.
std::string LumNetworkError::networkErrorMessageWithType(int64_t type) {
  return type == LumNetworkErrorMalformedResponse ? "返回数据格式错误" : "未知错误";
}

}  // namespace lum
