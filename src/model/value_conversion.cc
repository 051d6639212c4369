/*
 * Converts loose JSON scalars into the exact C++ types models store. parseDecimal turns strings
 * that spell decimals into JSON numbers, which then pass through the same numeric rules, so "42"
 * and 42 convert alike. The integer conversions accept only whole values within range, while
 * truncatedDoubleToInt64 drops any fraction. describeJSONKind supplies the words used in mapping
 * error texts.
 */
#include "lum/model/value_conversion.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "lum/model/lm_model_base.h"

namespace lum {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whole doubles in [-2^63, 2^63) convert to int64 exactly.
bool wholeDoubleToInt64(double d, int64_t& out) {
  // 1.5 fails as not whole; NaN and infinities fail before the range check.
  if (!std::isfinite(d) || std::trunc(d) != d) return false;
  // -2^63 is exact in a double and accepted; 2^63 is one past int64 max and rejected.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(d);
  return true;
}

}  // namespace

std::optional<int64_t> truncatedDoubleToInt64(double d) {
  // Unlike wholeDoubleToInt64 a fraction is dropped toward zero, so -2.7 gives -2; NaN, infinities
  // and out-of-range values give nothing.
  if (!std::isfinite(d)) return std::nullopt;
  const double whole = std::trunc(d);
  if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(whole);
}

namespace {

bool wholeDoubleToUInt64(double d, uint64_t& out) {
  if (!std::isfinite(d) || std::trunc(d) != d) return false;
  // Negative zero is not below 0 and converts to 0; 2^64 and above fail.
  if (d < 0 || d >= 18446744073709551616.0) return false;
  out = static_cast<uint64_t>(d);
  return true;
}

// The number a plain value stands for: itself, or the decimal a string spells.
std::optional<Json> numberOf(const Json& value) {
  if (value.is_number()) return value;
  if (value.is_string()) return parseDecimal(value.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace

std::optional<Json> parseDecimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  // At most one sign: "+5" and "-5" scan, "--5" fails on the second sign.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t start = i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  bool fraction = false;
  if (i < text.size() && text[i] == '.') {
    fraction = true;
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  // At least one digit and no trailing text are needed, so "", ".", " 5" and "1e3" fail, while
  // ".5" and "5." pass the scan.
  if (digits == 0 || i != text.size()) return std::nullopt;

  // from_chars takes no '+', so parse from the digits and apply the sign.
  std::string_view body = text.substr(start);
  if (!fraction) {
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (ec == std::errc() && end == body.data() + body.size()) {
      // Positive values up to int64 max stay signed; larger ones up to uint64 max become unsigned
      // JSON.
      if (!negative) {
        if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
          return Json(static_cast<int64_t>(magnitude));
        return Json(magnitude);
      }
      // Magnitudes up to 2^63 fit a negative int64; 0 - magnitude is done in unsigned arithmetic,
      // so 2^63 becomes int64 min and "-0" gives 0.
      if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1)
        return Json(static_cast<int64_t>(0 - magnitude));
    }
    // Too large for 64 bits: fall through to a double.
  }
  double d = 0;
  // Fractions and integers too large for 64 bits are parsed as fixed notation; a result that
  // overflows to infinity is rejected.
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::fixed);
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(d)) return std::nullopt;
  return Json(negative ? -d : d);
}

bool convertJSONToString(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::string:
      // Strings, integers and finite floats convert; booleans, null, arrays and objects do not.
      out = value.get_ref<const std::string&>();
      return true;
    case Json::value_t::number_integer:
      out = std::to_string(value.get<int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      out = std::to_string(value.get<uint64_t>());
      return true;
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return false;
      // Floats use the JSON writer's text, e.g. 2.5 gives "2.5".
      out = value.dump();
      return true;
    default:
      return false;
  }
}

bool convertJSONToInt64(const Json& value, int64_t& out) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      out = value.get<int64_t>();
      return true;
    case Json::value_t::number_unsigned: {
      uint64_t u = value.get<uint64_t>();
      // Unsigned values above int64 max fail rather than wrapping.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      out = static_cast<int64_t>(u);
      return true;
    }
    case Json::value_t::number_float:
      return wholeDoubleToInt64(value.get<double>(), out);
    case Json::value_t::string:
      // Strings are parsed and converted by the same rules, so "12.0" gives 12 but "12.5" fails.
      if (auto n = parseDecimal(value.get_ref<const std::string&>())) return convertJSONToInt64(*n, out);
      return false;
    default:
      return false;
  }
}

bool convertJSONToUInt64(const Json& value, uint64_t& out) {
  switch (value.type()) {
    case Json::value_t::number_integer: {
      int64_t i = value.get<int64_t>();
      // Negative integers fail rather than wrapping.
      if (i < 0) return false;
      out = static_cast<uint64_t>(i);
      return true;
    }
    case Json::value_t::number_unsigned:
      out = value.get<uint64_t>();
      return true;
    case Json::value_t::number_float:
      return wholeDoubleToUInt64(value.get<double>(), out);
    case Json::value_t::string:
      if (auto n = parseDecimal(value.get_ref<const std::string&>())) return convertJSONToUInt64(*n, out);
      return false;
    default:
      return false;
  }
}

// Any number or numeric string converts; booleans do not, and integers beyond 2^53 may lose
// precision as doubles.
bool convertJSONToDouble(const Json& value, double& out) {
  std::optional<Json> number = numberOf(value);
  if (!number) return false;
  out = number->get<double>();
  return true;
}

bool convertJSONToBool(const Json& value, bool& out) {
  if (value.is_boolean()) {
    out = value.get<bool>();
    return true;
  }
  std::optional<Json> number = numberOf(value);
  if (!number) return false;
  // Numbers and numeric strings are true when nonzero, so "0.0" is false while "yes" fails to
  // convert.
  out = number->get<double>() != 0.0;
  return true;
}

// Supplies the phrase after "holds" in error texts, e.g. "holds a string, expected an object".
const char* describeJSONKind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    default:
      return "a binary value";
  }
}

// Ids may arrive as numbers or numeric strings; anything else gives no id.
std::optional<Json> LMModelBase::objectIdJSONValueTransformer(const Json& value) {
  return numberOf(value);
}

}  // namespace lum
