// Key maps: which JSON key feeds which field of a record, declared without
// reflection as a table of entries built by the helpers below.
//
//   field<&R::title>("title")          a plain value, a kept JSON value, a
//                                      nested record or an array of records,
//                                      chosen by the field's type
//   identifier<&R::team_id>("team_id") a number through the identifier
//                                      conversion (objectIdJSONValueTransformer)
//   converted<&R::f, parse, format>("k") a per-key conversion of your own
//   wholeObject<&R::received>()        the whole JSON object received, so that
//                                      json() gives it back unchanged
//
// Field types and what `field` does with them:
//   std::optional<std::string>, std::optional<integer>, std::optional<double>,
//   std::optional<bool>      lenient plain values (value_conversion.h): a value
//                            that does not convert stays unset and one line is
//                            logged; it is not an error
//   Json                     kept exactly as received (dictionaries, arrays of
//                            plain values, "carried as received" numbers)
//   std::optional<Record>, std::shared_ptr<Record>
//                            a nested record; the key must hold an object
//   std::vector<Record>, std::optional<std::vector<Record>>
//                            an array of records; the key must hold an array
//                            whose every element is an object
// JSON null and an absent key both leave a field unset. A nested-record or
// array key holding anything of another shape is a mapping error
// (kModelWrongShape): the whole mapping gives nothing and logs the error.
//
// Thread safety: a ModelDescriptor is immutable once built; LMModel<Self>
// builds each one once, thread-safely, on first use. A MappingContext belongs
// to one mapping on one thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lum/model/lm_model_base.h"
#include "lum/model/value_conversion.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

// State of one mapping: the class being mapped (for messages) and the first
// shape error.
class MappingContext {
 public:
  std::string_view className() const { return className_; }

  // Records a shape error at `key` of the current class; always returns false
  // so that a reader can `return context.wrongShape(...)`.
  bool wrongShape(std::string_view key, const Json& found, std::string_view expected);
  // The same for element `index` of the array under `key` (empty `key`: the
  // top-level array).
  bool wrongElement(std::string_view key, size_t index, const Json& found);
  // Logs that the plain value at `key` does not convert to `wanted`; the field
  // stays unset. The value itself is not logged: it may be a token.
  void unconvertible(std::string_view key, const Json& found, std::string_view wanted) const;

  const std::optional<Error>& error() const { return error_; }
  Error takeError();

 private:
  friend class ModelDescriptor;
  std::string_view className_;
  std::optional<Error> error_;
};

// One entry of a key map. Built by the helpers below, not by hand.
struct KeyEntry {
  enum class Kind { kKey, kWholeObject };
  // Reads the non-null JSON `value` into the field; false on a shape error.
  using ReadFn = bool (*)(LMModelBase& model, const Json& value, MappingContext& context,
                          std::string_view key);
  // Writes the field's JSON into `out`; false when the field is unset.
  using WriteFn = bool (*)(const LMModelBase& model, Json& out);

  std::string key;
  ReadFn read = nullptr;
  WriteFn write = nullptr;
  Kind kind = Kind::kKey;
};

// Whether json() keeps unset fields as JSON null entries. Records drop them
// unless their stored form needs every key.
enum class JSONNulls { kDrop, kKeep };

// What a record declares: its class name (for log lines) and its own entries.
struct KeyMap {
  std::string className;
  std::vector<KeyEntry> entries;
  JSONNulls nulls = JSONNulls::kDrop;
};

// A record's full key map: the base entry (`objectId` <- "id") followed by the
// record's own entries.
class ModelDescriptor {
 public:
  explicit ModelDescriptor(KeyMap own);

  const std::string& className() const { return className_; }
  const std::vector<KeyEntry>& entries() const { return entries_; }
  JSONNulls nulls() const { return nulls_; }

  // Maps the JSON object `object` into `model`. Returns false on a shape
  // error, which `context` then holds.
  bool map(const Json& object, LMModelBase& model, MappingContext& context) const;

  // The reverse of the key map. Unset fields are left out (or written as null
  // with JSONNulls::kKeep); a non-optional list is written even when empty;
  // when two entries share a key, a set field wins. A record with a
  // wholeObject entry starts from the object it received, so every key it did
  // not map comes back unchanged, except that with JSONNulls::kDrop no entry
  // of the result is null.
  Json toJSON(const LMModelBase& model) const;

 private:
  std::string className_;
  std::vector<KeyEntry> entries_;
  std::optional<size_t> wholeObject_;  // index into entries_
  JSONNulls nulls_;
};

namespace model_detail {

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class T>
concept Record = std::is_base_of_v<LMModelBase, T> && std::default_initializable<T>;

template <class T>
concept RecordArray = IsVector<T>::value && Record<typename T::value_type>;

template <class T>
concept SharedRecord = IsSharedPtr<T>::value && Record<typename T::element_type>;

template <class T>
concept PlainNumber = (std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T>;

template <class M>
struct MemberPointer;
template <class C, class V>
struct MemberPointer<V C::*> {
  using Class = C;
  using Value = V;
};

template <auto Member>
auto& fieldOf(LMModelBase& model) {
  using Class = typename MemberPointer<decltype(Member)>::Class;
  static_assert(std::is_base_of_v<LMModelBase, Class>, "key map entries name fields of a record");
  return static_cast<Class&>(model).*Member;
}

template <auto Member>
const auto& fieldOf(const LMModelBase& model) {
  using Class = typename MemberPointer<decltype(Member)>::Class;
  return static_cast<const Class&>(model).*Member;
}

template <class N>
bool readNumber(const Json& value, N& out) {
  if constexpr (std::floating_point<N>) {
    double d = 0;
    if (!convertJSONToDouble(value, d)) return false;
    out = static_cast<N>(d);
    return true;
  } else if constexpr (std::is_signed_v<N>) {
    int64_t i = 0;
    if (!convertJSONToInt64(value, i) || !std::in_range<N>(i)) return false;
    out = static_cast<N>(i);
    return true;
  } else {
    uint64_t u = 0;
    if (!convertJSONToUInt64(value, u) || !std::in_range<N>(u)) return false;
    out = static_cast<N>(u);
    return true;
  }
}

template <class N>
constexpr std::string_view numberName() {
  if constexpr (std::floating_point<N>) return "a number";
  else return "an integer";
}

// Maps every element of `array` (already known to be an array) into `out`.
template <Record M>
bool readRecords(const Json& array, std::vector<M>& out, MappingContext& context, std::string_view key) {
  const ModelDescriptor& descriptor = M::JSONKeyPathsByPropertyKey();
  out.clear();
  out.reserve(array.size());
  size_t index = 0;
  for (const Json& element : array) {
    if (!element.is_object()) {
      out.clear();
      return context.wrongElement(key, index, element);
    }
    if (!descriptor.map(element, out.emplace_back(), context)) {
      out.clear();
      return false;
    }
    ++index;
  }
  return true;
}

template <Record M>
Json writeRecords(const std::vector<M>& models) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(models.size());
  for (const M& m : models) array.push_back(M::JSONKeyPathsByPropertyKey().toJSON(m));
  return array;
}

// Reads the non-null `value` into a field of type V.
template <class V>
bool readValue(V& field, const Json& value, MappingContext& context, std::string_view key) {
  if constexpr (std::same_as<V, Json>) {
    field = value;
  } else if constexpr (IsOptional<V>::value) {
    using T = typename V::value_type;
    if constexpr (std::same_as<T, std::string>) {
      if (value.is_string()) {
        field = value.get_ref<const std::string&>();
      } else if (std::string text; convertJSONToString(value, text)) {
        field = std::move(text);
      } else {
        context.unconvertible(key, value, "a string");
      }
    } else if constexpr (std::same_as<T, bool>) {
      if (bool b = false; convertJSONToBool(value, b)) field = b;
      else context.unconvertible(key, value, "a boolean");
    } else if constexpr (PlainNumber<T>) {
      if (T n{}; readNumber(value, n)) field = n;
      else context.unconvertible(key, value, numberName<T>());
    } else if constexpr (Record<T>) {
      if (!value.is_object()) return context.wrongShape(key, value, "an object");
      field.emplace();
      if (!T::JSONKeyPathsByPropertyKey().map(value, *field, context)) {
        field.reset();
        return false;
      }
    } else if constexpr (RecordArray<T>) {
      if (!value.is_array()) return context.wrongShape(key, value, "an array");
      field.emplace();
      if (!readRecords(value, *field, context, key)) {
        field.reset();
        return false;
      }
    } else {
      static_assert(kAlwaysFalse<V>, "unsupported field type in a key map");
    }
  } else if constexpr (SharedRecord<V>) {
    using T = typename V::element_type;
    if (!value.is_object()) return context.wrongShape(key, value, "an object");
    auto model = std::make_shared<T>();
    if (!T::JSONKeyPathsByPropertyKey().map(value, *model, context)) return false;
    field = std::move(model);
  } else if constexpr (RecordArray<V>) {
    if (!value.is_array()) return context.wrongShape(key, value, "an array");
    return readRecords(value, field, context, key);
  } else {
    static_assert(kAlwaysFalse<V>,
                  "unsupported field type in a key map: use std::optional of a string, number, "
                  "bool or record, Json, std::shared_ptr of a record, or std::vector of records");
  }
  return true;
}

// Writes a field of type V into `out`; false when it is unset.
template <class V>
bool writeValue(const V& field, Json& out) {
  if constexpr (std::same_as<V, Json>) {
    if (field.is_null()) return false;
    out = field;
  } else if constexpr (IsOptional<V>::value) {
    if (!field) return false;
    using T = typename V::value_type;
    if constexpr (Record<T>) out = T::JSONKeyPathsByPropertyKey().toJSON(*field);
    else if constexpr (RecordArray<T>) out = writeRecords(*field);
    else out = *field;
  } else if constexpr (SharedRecord<V>) {
    if (!field) return false;
    out = V::element_type::JSONKeyPathsByPropertyKey().toJSON(*field);
  } else if constexpr (RecordArray<V>) {
    // A list that is always there is written even when empty: "[]", not absent.
    out = writeRecords(field);
  } else {
    static_assert(kAlwaysFalse<V>, "unsupported field type in a key map");
  }
  return true;
}

template <auto Member>
bool readField(LMModelBase& model, const Json& value, MappingContext& context, std::string_view key) {
  return readValue(fieldOf<Member>(model), value, context, key);
}

template <auto Member>
bool writeField(const LMModelBase& model, Json& out) {
  return writeValue(fieldOf<Member>(model), out);
}

template <auto Member>
bool readIdentifier(LMModelBase& model, const Json& value, MappingContext& context, std::string_view key) {
  auto& field = fieldOf<Member>(model);
  using T = typename std::remove_reference_t<decltype(field)>::value_type;
  if (std::optional<Json> number = LMModelBase::objectIdJSONValueTransformer(value)) {
    if (T n{}; readNumber(*number, n)) {
      field = n;
      return true;
    }
    context.unconvertible(key, value, numberName<T>());
  } else {
    context.unconvertible(key, value, "an identifier");
  }
  return true;
}

template <auto Member, auto Parse>
bool readConverted(LMModelBase& model, const Json& value, MappingContext& context, std::string_view key) {
  auto& field = fieldOf<Member>(model);
  if (auto converted = Parse(value)) field = std::move(*converted);
  else context.unconvertible(key, value, "the field's type");
  return true;
}

template <auto Member, auto Format>
bool writeConverted(const LMModelBase& model, Json& out) {
  const auto& field = fieldOf<Member>(model);
  if (!field) return false;
  out = Format(*field);
  return !out.is_null();
}

template <auto Member>
bool readWholeObject(LMModelBase& model, const Json& object, MappingContext&, std::string_view) {
  fieldOf<Member>(model) = object;
  return true;
}

}  // namespace model_detail

// A field read from `key`; what it accepts depends on the field's type (see
// the top of this file).
template <auto Member>
KeyEntry field(std::string key) {
  return KeyEntry{std::move(key), &model_detail::readField<Member>, &model_detail::writeField<Member>};
}

// A numeric id field read through objectIdJSONValueTransformer. The field is
// a std::optional of an integer (whole values only) or of a double.
template <auto Member>
KeyEntry identifier(std::string key) {
  using V = typename model_detail::MemberPointer<decltype(Member)>::Value;
  static_assert(model_detail::IsOptional<V>::value && model_detail::PlainNumber<typename V::value_type>,
                "an identifier field is a std::optional of an integer or floating-point type");
  return KeyEntry{std::move(key), &model_detail::readIdentifier<Member>, &model_detail::writeField<Member>};
}

// A std::optional<T> field with a conversion of its own:
//   Parse:  std::optional<T> (const Json&)  nothing leaves the field unset
//                                           (with a log line)
//   Format: Json (const T&)                 the JSON written back by json();
//                                           null leaves the key out
template <auto Member, auto Parse, auto Format>
KeyEntry converted(std::string key) {
  using V = typename model_detail::MemberPointer<decltype(Member)>::Value;
  static_assert(model_detail::IsOptional<V>::value, "a converted field is a std::optional");
  static_assert(std::is_convertible_v<decltype(Parse(std::declval<const Json&>())), V>,
                "Parse takes a const Json& and returns the field's std::optional");
  static_assert(std::is_convertible_v<decltype(Format(std::declval<const typename V::value_type&>())), Json>,
                "Format takes the field's value and returns Json");
  return KeyEntry{std::move(key), &model_detail::readConverted<Member, Parse>,
                  &model_detail::writeConverted<Member, Format>};
}

// A Json field that receives the whole JSON object the record was built
// from; json() then starts from it, so keys the map does not name survive a
// round trip. At most one per record.
template <auto Member>
KeyEntry wholeObject() {
  using V = typename model_detail::MemberPointer<decltype(Member)>::Value;
  static_assert(std::same_as<V, Json>, "a wholeObject field is a Json");
  return KeyEntry{std::string(), &model_detail::readWholeObject<Member>, &model_detail::writeField<Member>,
                  KeyEntry::Kind::kWholeObject};
}

}  // namespace lum
