// Lenient conversions of plain JSON values into the field types of records.
//
// The service sends the same value as 5 or "5" depending on the endpoint, so
// every plain field accepts a number or a numeric string:
//   string   <- a string; a number becomes its decimal text (5 -> "5")
//   integer  <- an integral number, or a decimal string of one; a value with a
//               fraction, or one outside the field's range, does not convert
//   double   <- a number, or a decimal string
//   boolean  <- true/false; a number or decimal string (non-zero is true)
// Everything else (objects, arrays, booleans for numbers and strings, text
// that is not a number) does not convert. The functions below report that as
// false and leave `out` untouched; the mapper then logs one line and leaves the
// field unset.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/json.h"

namespace lum {

// The JSON number spelled by `text`: an optional sign, digits, and an optional
// decimal point with more digits ("42", "-7", "4.5", ".5", "3."). No spaces,
// exponents, grouping separators, "inf" or "nan". Whole numbers that fit in 64
// bits stay integers, so large ids keep every digit.
std::optional<Json> parseDecimal(std::string_view text);

bool convertJSONToString(const Json& value, std::string& out);
bool convertJSONToInt64(const Json& value, int64_t& out);
bool convertJSONToUInt64(const Json& value, uint64_t& out);
bool convertJSONToDouble(const Json& value, double& out);
bool convertJSONToBool(const Json& value, bool& out);

// `d` cut towards zero, as a C cast does, when the result fits in 64 bits;
// nothing for a value past the range, where the cast is undefined.
std::optional<int64_t> truncatedDoubleToInt64(double d);

// "a string", "a number", "an object", ... for log lines and error texts.
const char* describeJSONKind(const Json& value);

}  // namespace lum
