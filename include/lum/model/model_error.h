// Errors of building models from JSON.
//
// Domain "com.lumio.error.model":
//   kModelInvalidJSON  the raw bytes are not JSON text; the description is the
//                      parser's reason
//   kModelWrongShape   a nested-record or array key holds a value of the wrong
//                      kind (a string where an object was expected, an element
//                      of a record array that is not an object, ...); the
//                      description names the key and the class
//
// Thread safety: constants only.
#pragma once

#include <cstdint>

namespace lum {

inline constexpr const char* kModelErrorDomain = "com.lumio.error.model";

enum ModelErrorCode : int64_t {
  kModelInvalidJSON = 1,
  kModelWrongShape = 2,
};

}  // namespace lum
