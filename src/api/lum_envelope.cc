/*
 * Extracts the "status_code" of a service envelope as either an int64 code or an unusable mark. It
 * accepts signed or unsigned integers, whole floats within int64 range, and unsigned decimal digit
 * strings. lumIsEnvelope only checks for an object with that key.
 */
#include "lum/api/lum_envelope.h"

#include <cmath>
#include <limits>
#include <string>

namespace lum {
namespace {

LumEnvelopeStatus code(int64_t value) { return {LumEnvelopeStatus::Kind::Code, value}; }
LumEnvelopeStatus unusable() { return {LumEnvelopeStatus::Kind::Unusable, 0}; }

LumEnvelopeStatus fromDigits(const std::string& text) {
  if (text.empty()) return unusable();
  uint64_t value = 0;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (char c : text) {
    if (c < '0' || c > '9') return unusable();
    const auto digit = static_cast<uint64_t>(c - '0');
    // This checks value*10+digit against INT64_MAX before computing it. For example, at value
    // 922337203685477580, digit 8 fails because (kMax-8)/10 rounds down to 922337203685477579.
    if (value > (kMax - digit) / 10) return unusable();
    value = value * 10 + digit;
  }
  return code(static_cast<int64_t>(value));
}

LumEnvelopeStatus fromDouble(double value) {
  // 2^63 is exactly representable; every double below it and at or above
  // -2^63 converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  // NaN, infinities and fractions such as 200.5 are rejected, as are values outside [-2^63, 2^63).
  if (!std::isfinite(value) || value != std::trunc(value) || value < -kLimit || value >= kLimit) return unusable();
  return code(static_cast<int64_t>(value));
}

}  // namespace

LumEnvelopeStatus lumEnvelopeStatusCode(const Json& envelope) {
  const Json* status = jsonMember(envelope, "status_code");
  // A missing key gives a default status, not the unusable one reserved for values that are
  // present but unreadable.
  if (!status) return {};
  if (status->is_number_unsigned()) {
    const auto value = status->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return unusable();
    return code(static_cast<int64_t>(value));
  }
  if (status->is_number_integer()) return code(status->get<int64_t>());
  if (status->is_number_float()) return fromDouble(status->get<double>());
  // Only bare digits are accepted: "200" gives 200, while "-1", " 200" and "" are unusable.
  if (status->is_string()) return fromDigits(status->get<std::string>());
  return unusable();
}

bool lumIsEnvelope(const Json& body) { return body.is_object() && body.contains("status_code"); }

}  // namespace lum
