// PropertyValue: the values the defaults store, the keyed archive and the key
// store keep, in place of the phone platform's property lists.
//
// A value is one of eight kinds, each kept apart from the others: a boolean
// (never confused with the numbers 0 and 1), a 64-bit integer, a double, a
// UTF-8 string, bytes, a date, an array or a dictionary with string keys
// (kept in key order). There is no null: "nothing" is std::nullopt.
//
// Arrays and dictionaries share their storage between copies, so handing a
// whole store dictionary around is cheap. Shared storage is never changed:
// a value changes its array or dictionary in place only while that storage
// is its own (made by it and not copied since); otherwise it copies the one
// level it changes first. A change to one copy therefore never shows in
// another, also when the other copy is being read on another thread.
//
// Thread safety: a value type. Distinct objects may be used from any threads
// at once, also when they share storage; one object needs external
// synchronisation when any thread changes it. Nothing is persisted here.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lum/platform/clock.h"
#include "lum/platform/json.h"

namespace lum {

class PropertyValue {
 public:
  enum class Kind { kBoolean, kInteger, kReal, kString, kData, kDate, kArray, kDictionary };

  using Array = std::vector<PropertyValue>;
  using Dictionary = std::map<std::string, PropertyValue, std::less<>>;
  // Raw bytes, kept apart from text.
  struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
  };

  // An empty dictionary.
  PropertyValue();
  PropertyValue(const PropertyValue& other);
  PropertyValue(PropertyValue&& other) noexcept;
  PropertyValue& operator=(const PropertyValue& other);
  PropertyValue& operator=(PropertyValue&& other) noexcept;
  ~PropertyValue() = default;
  PropertyValue(bool value) : value_(value) {}  // NOLINT: implicit by design
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  PropertyValue(T value) : value_(static_cast<int64_t>(value)) {}  // NOLINT
  PropertyValue(double value) : value_(value) {}                   // NOLINT
  PropertyValue(std::string value) : value_(std::move(value)) {}   // NOLINT
  PropertyValue(std::string_view value) : value_(std::string(value)) {}  // NOLINT
  PropertyValue(const char* value) : value_(std::string(value)) {}        // NOLINT
  PropertyValue(Data value) : value_(std::move(value)) {}                 // NOLINT
  PropertyValue(WallTime value) : value_(value) {}                        // NOLINT
  PropertyValue(Array value);                                             // NOLINT
  PropertyValue(Dictionary value);                                        // NOLINT

  static PropertyValue data(std::string bytes) { return PropertyValue(Data{std::move(bytes)}); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isBoolean() const { return kind() == Kind::kBoolean; }
  bool isInteger() const { return kind() == Kind::kInteger; }
  bool isReal() const { return kind() == Kind::kReal; }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isString() const { return kind() == Kind::kString; }
  bool isData() const { return kind() == Kind::kData; }
  bool isDate() const { return kind() == Kind::kDate; }
  bool isArray() const { return kind() == Kind::kArray; }
  bool isDictionary() const { return kind() == Kind::kDictionary; }

  // Exact look-ups: the value when it is of that kind, else nothing.
  std::optional<bool> boolean() const;
  std::optional<int64_t> integer() const;
  std::optional<double> real() const;
  const std::string* string() const;
  const std::string* bytes() const;  // of a Data value
  std::optional<WallTime> date() const;
  // The elements / entries; an empty one for a value of another kind.
  const Array& array() const;
  const Dictionary& dictionary() const;

  // Loose look-ups in the manner of the platform's number accessors:
  // boolValue is true for true and for a non-zero number; numberValue gives
  // the number of an integer, a double or a boolean (1/0).
  bool boolValue() const;
  std::optional<double> numberValue() const;

  // Dictionary access. find() gives nullptr for a missing key or a value that
  // is not a dictionary.
  const PropertyValue* find(std::string_view key) const;
  // Sets `key`, turning a value of another kind into a dictionary first.
  PropertyValue& set(std::string key, PropertyValue value);
  // Removes `key`; true when it was there.
  bool erase(std::string_view key);
  // The dictionary for changing in place (copied first when shared); a value
  // of another kind becomes an empty dictionary.
  Dictionary& mutableDictionary();
  Array& mutableArray();

  // Conversions for records that travel as JSON. Bytes become Base64 text
  // and dates seconds since 1970 on the way out; JSON null has no property
  // value, so fromJson() gives nothing for a null and drops null members and
  // elements.
  Json toJson() const;
  static std::optional<PropertyValue> fromJson(const Json& json);

  // A short readable form for log lines ("{a = 1; b = (x, y)}").
  std::string description() const;

  bool operator==(const PropertyValue& other) const;

 private:
  using Storage = std::variant<bool, int64_t, double, std::string, Data, WallTime, std::shared_ptr<Array>,
                               std::shared_ptr<Dictionary>>;
  Storage value_;
  // Whether this object made its array or dictionary storage and has not
  // been copied since. Atomic because copying a const value (which other
  // threads may do at the same time) clears it on the source.
  mutable std::atomic<bool> owned_{false};
};

}  // namespace lum
