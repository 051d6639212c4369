// The keyed archive: values the stores keep "as archives" (cached objects,
// reminders, the balance, the daily quote), encoded to bytes and back.
//
// An archive is the magic "LUMK", a format version, a root marker ('P' for a
// PropertyValue, 'J' for a JSON value such as a record's json()) and one
// tagged node (booleans, integers, doubles, text, bytes, dates, arrays,
// dictionaries; JSON nulls in JSON archives). Bytes that are not an archive of
// the kind asked for, are truncated, or carry anything after the value read
// as nothing; the reason goes to the log. Nothing here throws.
//
// Thread safety: pure functions, callable from any thread. Nothing is
// persisted here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/json.h"
#include "lum/platform/property_value.h"

namespace lum {

class KeyedArchiver {
 public:
  static std::string archivedDataWithRootObject(const PropertyValue& object);
  static std::string archivedDataWithRootObject(const Json& object);
};

class KeyedUnarchiver {
 public:
  static std::optional<PropertyValue> unarchiveObjectWithData(std::string_view data);
  static std::optional<Json> unarchiveJSONWithData(std::string_view data);
};

}  // namespace lum
