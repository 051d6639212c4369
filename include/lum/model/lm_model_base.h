// The fields every server record shares, and the identifier conversion.
//
// Every record derives from LMModel<Self> (lm_model.h), which derives from
// this class; it holds `objectId`, read from "id" by every record's key map.
//
// Thread safety: plain data; concurrent reads are safe, writes need the
// caller's own synchronisation.
#pragma once

#include <cstdint>
#include <optional>

#include "lum/platform/json.h"

namespace lum {

class LMModelBase {
 public:
  std::optional<int64_t> objectId;

  // The identifier conversion, used for `objectId` and by any record for its
  // other id fields (lum::identifier in key_map.h):
  //   a JSON number        -> the same number
  //   a JSON string        -> the decimal number it spells ("42" -> 42,
  //                           "4.5" -> 4.5), see parseDecimal() in
  //                           value_conversion.h for the accepted forms
  //   anything else, or a string that is not a decimal number -> nothing
  // An integer field then takes only whole values: "4.5" leaves an integer id
  // unset (with a log line) rather than truncating it to another record's id.
  static std::optional<Json> objectIdJSONValueTransformer(const Json& value);

  bool operator==(const LMModelBase&) const = default;
};

}  // namespace lum
