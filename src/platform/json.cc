#include "lum/platform/json.h"

#include <cmath>

namespace lum {
namespace {

// Whether arrays and objects nest deeper than `limit` in `text`, found in one
// pass that skips strings. Exact for valid JSON, which is all that matters:
// invalid text fails to parse anyway.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

bool exceedsJsonDepth(std::string_view text) { return nestsDeeperThan(text, kMaxJsonDepth); }

std::optional<Json> parseJson(std::string_view text, std::string* error) {
  // Parsing is iterative, but copying, comparing and dumping a value recurse
  // once per level: a document deeper than the limit is refused here, so no
  // later step can run out of stack on it.
  if (exceedsJsonDepth(text)) {
    if (error) *error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return std::nullopt;
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::string toJsonText(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

const Json* jsonMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

std::optional<std::string> jsonString(const Json& object, std::string_view key) {
  const Json* v = jsonMember(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<int64_t> jsonInt(const Json& object, std::string_view key) {
  const Json* v = jsonMember(object, key);
  if (!v) return std::nullopt;
  return jsonIntValue(*v);
}

std::optional<int64_t> jsonIntValue(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_float()) {
    // Truncated toward zero, as before; only values an int64 holds. 2^63 is
    // exactly representable as a double, so the bounds are exact.
    const double d = v.get<double>();
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> jsonDouble(const Json& object, std::string_view key) {
  const Json* v = jsonMember(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<bool> jsonBool(const Json& object, std::string_view key) {
  const Json* v = jsonMember(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace lum
