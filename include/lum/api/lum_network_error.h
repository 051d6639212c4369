// The library's network error value and its code table.
//
// Domain "com.lumio.error.network" (LumNetworkErrorDomain). Codes:
//   the envelope's non-zero "status_code"  the service reported failure in a
//                                          2xx answer; the description is the
//                                          envelope's "msg"
//   -998   the answer is not an envelope, or its "status_code" is not a code
//          ("返回数据格式错误")
//   -999   an image upload's envelope reports failure (its "msg")
//   -1000  an operation was called without a required argument ("未知错误")
// Extra information may ride in the user info under "com.lumio.error.info".
// Transport failures are not wrapped: they keep the transport's own domain
// (see platform/http_session.h). So is an answer with a status outside
// 200..299: the transport's -1011, with the HTTP status under "statusCode"
// and, when the body is an envelope, its "msg" as the description and the
// envelope under "com.lumio.error.info".
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/platform/error.h"

namespace lum {

inline constexpr const char* LumNetworkErrorDomain = "com.lumio.error.network";
inline constexpr const char* kLumNetworkErrorInfoKey = "com.lumio.error.info";
// The HTTP status of the answer, kept in the user info of the -1011 raised for
// a response whose status lies outside 200..299.
inline constexpr const char* kLumHTTPStatusCodeKey = "statusCode";

enum LumNetworkErrorType : int64_t {
  LumNetworkErrorMalformedResponse = -998,
  LumNetworkErrorUploadFailed = -999,
  LumNetworkErrorMissingArgument = -1000,
};

struct LumNetworkError {
  // The error with this code; the description is `message` when given.
  static Error networkErrorWithType(int64_t type, const std::optional<std::string>& message);
  // The error with this code and its default description; `info`, when
  // given, rides under "com.lumio.error.info".
  static Error networkErrorWithTypeUserInfo(int64_t type, const std::optional<Json>& info);
  static Error networkErrorWithType(int64_t type);
  // "返回数据格式错误" for -998, "未知错误" for every other code.
  static std::string networkErrorMessageWithType(int64_t type);
};

}  // namespace lum
