// LMModel: the base of every server record.
//
// A record is plain data with a declared key map (key_map.h):
//
//   struct LCTeamTag : lum::LMModel<LCTeamTag> {
//     std::optional<int64_t> tag_id;
//     std::optional<std::string> name;
//
//     static lum::KeyMap keyMap() {
//       return {"LCTeamTag", {
//           lum::identifier<&LCTeamTag::tag_id>("id"),
//           lum::field<&LCTeamTag::name>("name"),
//       }};
//     }
//   };
//
// Every record's map is the union of the base entry (`objectId` <- "id") and
// its own. A record derives from LMModel<itself> directly.
//
// Building models (modelWithJSON), in order:
//   1. empty bytes or a JSON null: nothing, no error
//   2. bytes are parsed as JSON (a bare top-level string or number is
//      accepted); text that is not JSON is error kModelInvalidJSON
//   3. a JSON object with at least one key: one model
//   4. a JSON array with at least one element: one model per element, in
//      order; an element that is not an object is error kModelWrongShape
//   5. anything else ({}, [], a bare value): nothing, no error
//   6. on any error: the three lines
//        ==============================
//        model error: <description> in class: <class name>
//        ==============================
//      are logged, the error is stored through `error` when given, and the
//      result is nothing
// What counts as a mapping error and what is merely logged is described at
// the top of key_map.h; errors are in domain kModelErrorDomain
// (model_error.h).
//
// json() is the reverse of the key map: unset fields and JSON nulls are left
// out, nested records and arrays are written recursively.
//
// Thread safety: the class functions may be called from any thread; the key
// map is built once on first use. Instances are plain data. Nothing is
// persisted here; stores keep a record's json().
#pragma once

#include <concepts>
#include <optional>
#include <string_view>
#include <vector>

#include "lum/model/key_map.h"
#include "lum/model/model_error.h"
#include "lum/model/model_result.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

namespace model_detail {
// Parses raw bytes for modelWithJSON; a parse failure is reported (log lines
// and `error`) here and gives nothing.
std::optional<Json> parseModelBytes(std::string_view bytes, std::string_view className, Error* error);
// The three log lines and the out-parameter of a failed mapping.
void reportModelError(const Error& failure, std::string_view className, Error* error);
}  // namespace model_detail

template <class Self>
class LMModel : public LMModelBase {
 public:
  // The record's full key map, built once from Self::keyMap().
  static const ModelDescriptor& JSONKeyPathsByPropertyKey() {
    static const ModelDescriptor descriptor(Self::keyMap());
    return descriptor;
  }

  // Models from raw JSON bytes.
  static ModelResult<Self> modelWithJSON(std::string_view bytes, Error* error = nullptr) {
    if (bytes.empty()) return {};
    std::optional<Json> parsed =
        model_detail::parseModelBytes(bytes, JSONKeyPathsByPropertyKey().className(), error);
    if (!parsed) return {};
    return modelWithJSON(*parsed, error);
  }

  // Models from a decoded JSON object or array. (A template so that strings
  // always go to the bytes overload above.)
  template <std::same_as<Json> J>
  static ModelResult<Self> modelWithJSON(const J& json, Error* error = nullptr) {
    MappingContext context;
    if (json.is_object() && !json.empty()) {
      Self model;
      if (JSONKeyPathsByPropertyKey().map(json, model, context)) return ModelResult<Self>(std::move(model));
    } else if (json.is_array() && !json.empty()) {
      std::vector<Self> models;
      if (model_detail::readRecords(json, models, context, {})) return ModelResult<Self>(std::move(models));
    } else {
      return {};
    }
    model_detail::reportModelError(context.takeError(), JSONKeyPathsByPropertyKey().className(), error);
    return {};
  }

  // Maps every element of a JSON array, without logging: an empty array gives
  // an empty vector; anything but an array of objects gives nothing and the
  // error through `error`. Used by paged lists, which log in their own words.
  static std::optional<std::vector<Self>> modelsWithJSONArray(const Json& array, Error* error = nullptr) {
    MappingContext context;
    std::vector<Self> models;
    bool ok = array.is_array() ? model_detail::readRecords(array, models, context, {})
                               : context.wrongShape("", array, "an array");
    if (ok) return models;
    if (error) *error = context.takeError();
    return std::nullopt;
  }

  Json json() const { return JSONKeyPathsByPropertyKey().toJSON(*this); }

  bool operator==(const LMModel&) const = default;
};

}  // namespace lum
