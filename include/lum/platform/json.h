// JSON values for the whole library (nlohmann-json).
//
// Parsing never throws out of the library: failures are reported through the
// return value. Serialising never throws either: invalid UTF-8 is replaced.
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lum {

using Json = nlohmann::json;

// Arrays and objects nested deeper than this are refused by parseJson().
inline constexpr int kMaxJsonDepth = 512;

// Parses `text` as one JSON value. A bare string or number at the top level is
// accepted. Nesting deeper than kMaxJsonDepth fails like malformed text. On
// failure returns nothing and, when `error` is given, stores a human-readable
// reason in it.
std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr);

// True when arrays and objects in `text` nest deeper than kMaxJsonDepth (the
// reason parseJson() refuses JSON text that is otherwise well formed).
bool exceedsJsonDepth(std::string_view text);

// Compact JSON text of `value`; never throws.
std::string toJsonText(const Json& value, int indent = -1);

// Typed look-ups that never throw: the value under `key` when `object` is an
// object holding a value of that kind, else nothing. jsonInt() takes a whole
// number or a fraction (truncated toward zero) that an int64 holds; one out
// of that range, infinite or NaN is not an integer.
std::optional<std::string> jsonString(const Json& object, std::string_view key);
std::optional<int64_t> jsonInt(const Json& object, std::string_view key);
std::optional<double> jsonDouble(const Json& object, std::string_view key);
// jsonInt()'s rule for a value itself.
std::optional<int64_t> jsonIntValue(const Json& value);
std::optional<bool> jsonBool(const Json& object, std::string_view key);
const Json* jsonMember(const Json& object, std::string_view key);

}  // namespace lum
