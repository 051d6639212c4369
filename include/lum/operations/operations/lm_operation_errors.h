// Errors of the operations framework: domain "LMOperationErrors".
//
//   code 1  condition evaluation found the operation cancelled; no user info
//   code 2  the time-out observer cancelled the operation; user info
//           {"LMOperationTimeout": the time-out in seconds}
//
// Thread safety: pure functions and constants.
#pragma once

#include <cstdint>

#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

inline constexpr const char* LMOperationErroDomain = "LMOperationErrors";
inline constexpr const char* kLMOperationTimeoutKey = "LMOperationTimeout";

enum LMOperationErrorCode : int64_t {
  kLMOperationErrorCancelledWhileEvaluating = 1,
  kLMOperationErrorTimedOut = 2,
};

// An error of the framework's domain.
Error operationErrorWithCode(int64_t code, Json userInfo = Json::object());

// Same domain and same code; user info is not compared.
bool isTheSameError(const Error& error, const Error& other);

}  // namespace lum
