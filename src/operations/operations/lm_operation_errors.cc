/*
 * Builds operation-domain errors and counts two errors as the same when their domain and code
 * match, ignoring user info.
 */
#include "lum/operations/operations/lm_operation_errors.h"

namespace lum {

Error operationErrorWithCode(int64_t code, Json userInfo) {
  return Error(LMOperationErroDomain, code, std::move(userInfo));
}

bool isTheSameError(const Error& error, const Error& other) {
  return error.domain == other.domain && error.code == other.code;
}

}  // namespace lum
