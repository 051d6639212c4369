// Reading the service's envelope {"status_code", "msg", "data"}.
//
// One reading of "status_code" for every place that unwraps an envelope (the
// request runner, the session manager, the image upload, the event client):
//   - an integral JSON number within 64 bits is the code (403 and 403.0 alike);
//   - a string of decimal digits ("403") is the code, when it fits 64 bits;
//   - anything else (a fraction, a number out of range, a boolean, other
//     text, an array, an object, null) is unusable: the answer is malformed;
//   - no "status_code" at all is reported as absent, which the runner counts
//     as 0 and the event client as unusable.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>

#include "lum/platform/json.h"

namespace lum {

struct LumEnvelopeStatus {
  enum class Kind { Absent, Code, Unusable };
  Kind kind = Kind::Absent;
  int64_t code = 0;  // set for Kind::Code

  bool isCode() const { return kind == Kind::Code; }
  bool isUnusable() const { return kind == Kind::Unusable; }
};

// The "status_code" of `envelope`; a value that is not a JSON object has none.
LumEnvelopeStatus lumEnvelopeStatusCode(const Json& envelope);

// Whether `body` has the envelope's shape: a JSON object holding "status_code".
bool lumIsEnvelope(const Json& body);

}  // namespace lum
