/*
 * Holds a property-list style value: a variant of bool, integer, real, string, data bytes, wall
 * time, or shared array or dictionary storage, with typed accessors, JSON conversion, a text
 * description and equality. Arrays and dictionaries live behind shared_ptr, so copies are cheap.
 * The owned_ flag records whether this object alone made the storage, and copying clears it on
 * both sides. The mutable accessors, set and erase copy shared storage before changing it and
 * change owned storage in place. A moved-from container reads as empty through array() and
 * dictionary().
 */
#include "lum/platform/property_value.h"

#include "lum/platform/encoding.h"


#include <cmath>
#include <sstream>

namespace lum {
namespace {

// Returned by array() for non-array or moved-from values; it is heap-allocated and never freed, so
// the reference stays valid for the whole process, including during exit.
const PropertyValue::Array& emptyArray() {
  static const auto* empty = new PropertyValue::Array;
  return *empty;
}

// Plays the same role for dictionary() as emptyArray does for array().
const PropertyValue::Dictionary& emptyDictionary() {
  static const auto* empty = new PropertyValue::Dictionary;
  return *empty;
}

// Appends a readable form recursively: booleans as YES/NO, strings quoted, data only as its byte
// count, dates as milliseconds since the epoch, arrays as (a, b) and dictionaries as {k = v; ...}.
// For example, an array of 1 and "x" prints (1, "x").
void describe(const PropertyValue& value, std::ostringstream& out) {
  switch (value.kind()) {
    case PropertyValue::Kind::kBoolean:
      out << (*value.boolean() ? "YES" : "NO");
      break;
    case PropertyValue::Kind::kInteger:
      out << *value.integer();
      break;
    case PropertyValue::Kind::kReal:
      out << *value.real();
      break;
    case PropertyValue::Kind::kString:
      if (const std::string* text = value.string()) out << '"' << *text << '"';
      break;
    case PropertyValue::Kind::kData:
      if (const std::string* bytes = value.bytes()) out << "<" << bytes->size() << " bytes>";
      break;
    case PropertyValue::Kind::kDate:
      out << "<date " << std::chrono::duration_cast<std::chrono::milliseconds>(
                             value.date()->time_since_epoch()).count()
          << " ms>";
      break;
    case PropertyValue::Kind::kArray: {
      out << '(';
      bool first = true;
      for (const PropertyValue& element : value.array()) {
        if (!first) out << ", ";
        first = false;
        describe(element, out);
      }
      out << ')';
      break;
    }
    case PropertyValue::Kind::kDictionary: {
      out << '{';
      bool first = true;
      for (const auto& [key, element] : value.dictionary()) {
        if (!first) out << "; ";
        first = false;
        out << key << " = ";
        describe(element, out);
      }
      out << '}';
      break;
    }
  }
}

}  // namespace

// A default value is an empty dictionary, not null; it and the container constructors own their
// fresh storage, so later edits need no copy.
PropertyValue::PropertyValue() : value_(std::make_shared<Dictionary>()), owned_(true) {}
PropertyValue::PropertyValue(Array value) : value_(std::make_shared<Array>(std::move(value))), owned_(true) {}
PropertyValue::PropertyValue(Dictionary value)
    : value_(std::make_shared<Dictionary>(std::move(value))), owned_(true) {}

// The copy shares storage, so the source loses ownership too; otherwise, after b = a, either side
// would edit the shared dictionary in place.
PropertyValue::PropertyValue(const PropertyValue& other) : value_(other.value_) {
  other.owned_.store(false, std::memory_order_relaxed);
}

// Ownership moves with the storage; the source is left with no storage and not owning, so its next
// edit starts from a fresh empty container.
PropertyValue::PropertyValue(PropertyValue&& other) noexcept
    : value_(std::move(other.value_)), owned_(other.owned_.load(std::memory_order_relaxed)) {
  other.owned_.store(false, std::memory_order_relaxed);
}

// Both sides now share storage and neither owns it; self-assignment is skipped so an owner keeps
// editing in place.
PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
  if (this != &other) {
    value_ = other.value_;
    owned_.store(false, std::memory_order_relaxed);
    other.owned_.store(false, std::memory_order_relaxed);
  }
  return *this;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept {
  if (this != &other) {
    value_ = std::move(other.value_);
    owned_.store(other.owned_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.owned_.store(false, std::memory_order_relaxed);
  }
  return *this;
}

// Each scalar accessor returns empty when the value holds another kind rather than converting;
// numberValue does the conversion.
std::optional<bool> PropertyValue::boolean() const {
  if (const bool* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

std::optional<int64_t> PropertyValue::integer() const {
  if (const int64_t* i = std::get_if<int64_t>(&value_)) return *i;
  return std::nullopt;
}

std::optional<double> PropertyValue::real() const {
  if (const double* d = std::get_if<double>(&value_)) return *d;
  return std::nullopt;
}

// The returned pointers point into this value, so they stay valid only while the value is alive
// and not reassigned.
const std::string* PropertyValue::string() const { return std::get_if<std::string>(&value_); }

const std::string* PropertyValue::bytes() const {
  const Data* d = std::get_if<Data>(&value_);
  return d ? &d->bytes : nullptr;
}

std::optional<WallTime> PropertyValue::date() const {
  if (const WallTime* t = std::get_if<WallTime>(&value_)) return *t;
  return std::nullopt;
}

// A moved-from array or dictionary has no storage and reads as empty.
const PropertyValue::Array& PropertyValue::array() const {
  const auto* a = std::get_if<std::shared_ptr<Array>>(&value_);
  return a && *a ? **a : emptyArray();
}

const PropertyValue::Dictionary& PropertyValue::dictionary() const {
  const auto* d = std::get_if<std::shared_ptr<Dictionary>>(&value_);
  return d && *d ? **d : emptyDictionary();
}

// True for a true boolean or a nonzero integer or real; strings, data, dates and containers give
// false.
bool PropertyValue::boolValue() const {
  std::optional<double> n = numberValue();
  return n && *n != 0;
}

// Booleans map to 1.0 and 0.0; integers beyond 2^53 in magnitude round to the nearest double.
std::optional<double> PropertyValue::numberValue() const {
  switch (kind()) {
    case Kind::kBoolean: return *boolean() ? 1.0 : 0.0;
    case Kind::kInteger: return static_cast<double>(*integer());
    case Kind::kReal: return *real();
    default: return std::nullopt;
  }
}

// Looks up keys only in dictionaries; any other kind reads as an empty dictionary, so the result
// is null.
const PropertyValue* PropertyValue::find(std::string_view key) const {
  const Dictionary& d = dictionary();
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

// Shared storage may be read by other threads at any time, so it is copied,
// never changed; storage this object made is changed in place. (Deciding by
// the reference count instead would race with a reader on another thread
// that has just dropped its copy.)
PropertyValue::Dictionary& PropertyValue::mutableDictionary() {
  auto* d = std::get_if<std::shared_ptr<Dictionary>>(&value_);
  if (d && *d && owned_.load(std::memory_order_relaxed)) return **d;
  // A value of another kind, or one with no storage, is replaced by a new empty dictionary,
  // discarding what it held; a shared dictionary is copied whole.
  auto fresh = d && *d ? std::make_shared<Dictionary>(**d) : std::make_shared<Dictionary>();
  Dictionary& out = *fresh;
  // From here this object owns the new storage; a later copy clears the flag again.
  value_ = std::move(fresh);
  owned_.store(true, std::memory_order_relaxed);
  return out;
}

// Follows the same copy-on-write rule as mutableDictionary, for arrays.
PropertyValue::Array& PropertyValue::mutableArray() {
  auto* a = std::get_if<std::shared_ptr<Array>>(&value_);
  if (a && *a && owned_.load(std::memory_order_relaxed)) return **a;
  auto fresh = a && *a ? std::make_shared<Array>(**a) : std::make_shared<Array>();
  Array& out = *fresh;
  value_ = std::move(fresh);
  owned_.store(true, std::memory_order_relaxed);
  return out;
}

// Replaces any existing entry for the key and turns a non-dictionary value into a dictionary; it
// returns itself so calls can chain.
PropertyValue& PropertyValue::set(std::string key, PropertyValue value) {
  mutableDictionary().insert_or_assign(std::move(key), std::move(value));
  return *this;
}

bool PropertyValue::erase(std::string_view key) {
  // Checking first avoids copying shared storage just to erase a key that is absent.
  if (!find(key)) return false;
  Dictionary& d = mutableDictionary();
  d.erase(d.find(key));
  return true;
}

// Non-finite reals become JSON null, data becomes base64 text and dates become seconds since the
// epoch as a real, so a round trip through fromJson does not restore the data or date kinds.
Json PropertyValue::toJson() const {
  switch (kind()) {
    case Kind::kBoolean: return *boolean();
    case Kind::kInteger: return *integer();
    case Kind::kReal: return std::isfinite(*real()) ? Json(*real()) : Json();
    case Kind::kString: return *string();
    case Kind::kData: return base64Encode(*bytes());
    case Kind::kDate:
      return std::chrono::duration<double>(date()->time_since_epoch()).count();
    case Kind::kArray: {
      Json out = Json::array();
      for (const PropertyValue& element : array()) out.push_back(element.toJson());
      return out;
    }
    case Kind::kDictionary: {
      Json out = Json::object();
      for (const auto& [key, element] : dictionary()) out[key] = element.toJson();
      return out;
    }
  }
  // Reached only if kind() returns a value outside the listed kinds.
  return Json();
}

// Returns empty for JSON kinds with no counterpart, such as null; inside arrays and objects such
// elements are dropped, so [1, null, 2] becomes an array of two.
std::optional<PropertyValue> PropertyValue::fromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean: return PropertyValue(json.get<bool>());
    case Json::value_t::number_integer: return PropertyValue(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
      uint64_t u = json.get<uint64_t>();
      // Unsigned values above INT64_MAX become reals, for example 2^63 as 9223372036854775808.0;
      // larger ones may round.
      if (u <= static_cast<uint64_t>(INT64_MAX)) return PropertyValue(static_cast<int64_t>(u));
      return PropertyValue(static_cast<double>(u));
    }
    case Json::value_t::number_float: return PropertyValue(json.get<double>());
    case Json::value_t::string: return PropertyValue(json.get_ref<const std::string&>());
    case Json::value_t::binary: {
      const auto& bin = json.get_binary();
      return PropertyValue::data(std::string(bin.begin(), bin.end()));
    }
    case Json::value_t::array: {
      Array out;
      out.reserve(json.size());
      for (const Json& element : json) {
        if (auto v = fromJson(element)) out.push_back(std::move(*v));
      }
      return PropertyValue(std::move(out));
    }
    case Json::value_t::object: {
      Dictionary out;
      for (const auto& [key, element] : json.items()) {
        if (auto v = fromJson(element)) out.emplace(key, std::move(*v));
      }
      return PropertyValue(std::move(out));
    }
    default: return std::nullopt;
  }
}

std::string PropertyValue::description() const {
  std::ostringstream out;
  describe(*this, out);
  return out.str();
}

// Containers compare by content, with a shortcut when both sides view the same storage, such as
// two copies or two empty sentinels; other kinds compare the held variants.
bool PropertyValue::operator==(const PropertyValue& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::kArray: {
      const Array& a = array();
      const Array& b = other.array();
      return &a == &b || a == b;
    }
    case Kind::kDictionary: {
      const Dictionary& a = dictionary();
      const Dictionary& b = other.dictionary();
      return &a == &b || a == b;
    }
    default: return value_ == other.value_;
  }
}

}  // namespace lum
