/*
 * Serialises PropertyValue and Json trees into the tagged binary format the header describes and
 * parses it back. encodeNode walks a value depth first, appending tag bytes and payloads to a
 * caller's string. Reader wraps the input, tracks the position, keeps the first failure reason and
 * bounds every length and reservation by the input's size. One pair of decodeNode and
 * decodeEntries templates serves both value types: shared tags are handled together and
 * type-specific tags after. decodeAll demands that the root node consume every byte and turns
 * allocation failures into ordinary failures.
 */
#include "platform/tagged_codec.h"

#include <bit>
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace lum::codec {
namespace {

// Least significant byte first: 0x0102 becomes 02 01 00 00 00 00 00 00.
void putU64(std::string& out, uint64_t v) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  out.append(bytes, 8);
}

// Seven bits per byte, low group first, with the high bit set on all but the last: 300 becomes
// 0xAC 0x02 and 0 a single 0x00, which is the shortest form the reader requires.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Tag, length, then raw bytes with no terminator, so text may contain zero bytes.
void putText(std::string& out, char tag, std::string_view text) {
  out.push_back(tag);
  putVarint(out, text.size());
  out.append(text);
}

// Dictionary keys carry no tag, only a length and their bytes.
void putKey(std::string& out, std::string_view key) {
  putVarint(out, key.size());
  out.append(key);
}

// Cursor over borrowed input: bytes_ must outlive the Reader, since text() returns views into it.
class Reader {
 public:
  // The reservation budget starts at the input's size in bytes.
  explicit Reader(std::string_view bytes) : bytes_(bytes), reserveBudget_(bytes.size()) {}

  bool atEnd() const { return pos_ == bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }

  // Keeps only the first reason, with the position where it arose, and always returns false so
  // callers can return its result directly.
  bool fail(const char* why) {
    if (reason_.empty()) reason_ = std::string(why) + " at byte " + std::to_string(pos_);
    return false;
  }
  // Every failure goes through fail, so an empty reason means all reads succeeded and bytes
  // remained after the root node.
  std::string takeReason() { return reason_.empty() ? "bytes left over" : reason_; }

  bool byte(char& out) {
    if (atEnd()) return fail("unexpected end");
    out = bytes_[pos_++];
    return true;
  }

  // Inverse of putU64; each byte goes through unsigned char first so high bytes do not
  // sign-extend.
  bool u64(uint64_t& out) {
    if (remaining() < 8) return fail("unexpected end");
    out = 0;
    for (int i = 0; i < 8; ++i) out |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 8;
    return true;
  }

  // The shortest form only: a last byte of zero after others (0x80 0x00 for
  // 0) and bits beyond 64 are refused, so each number has one encoding.
  bool varint(uint64_t& out) {
    out = 0;
    // At most ten bytes (shifts 0 through 63); at shift 63 only the values 0 and 1 fit.
    for (int shift = 0; shift < 64; shift += 7) {
      char c = 0;
      if (!byte(c)) return false;
      auto b = static_cast<unsigned char>(c);
      if (shift == 63 && b > 1) return fail("varint beyond 64 bits");
      out |= static_cast<uint64_t>(b & 0x7f) << shift;
      // A zero final byte is valid only as the sole byte; 0xAC 0x02 decodes to 300.
      if (!(b & 0x80)) return b != 0 || shift == 0 ? true : fail("varint not in its shortest form");
    }
    return fail("varint too long");
  }

  // How many of `count` elements to reserve room for: together, never more
  // than the input has bytes, whatever the counts at each level claim (each
  // element takes at least one byte, so honest input never needs more).
  size_t reservation(size_t count) {
    // With a 10-byte input claiming an outer count of 1000 and then an inner count of 8, the first
    // call reserves 10 and the second 0.
    const size_t n = std::min(count, reserveBudget_);
    reserveBudget_ -= n;
    return n;
  }

  // A length or count that cannot exceed what is left (each element takes at
  // least one byte), so garbage cannot ask for huge allocations.
  bool size(size_t& out) {
    uint64_t v = 0;
    if (!varint(v)) return false;
    // Since v never exceeds what is left, the cast cannot truncate and text() stays in bounds.
    if (v > remaining()) return fail("length beyond the input");
    out = static_cast<size_t>(v);
    return true;
  }

  bool text(std::string_view& out) {
    size_t n = 0;
    if (!size(n)) return false;
    // A view into the input; callers copy it into a std::string before storing it.
    out = bytes_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  size_t reserveBudget_;
  std::string reason_;
};

// Scalars write a tag and a fixed payload; containers write a count and recurse, and encoding
// itself imposes no depth limit.
void encodeNode(const PropertyValue& value, std::string& out) {
  switch (value.kind()) {
    case PropertyValue::Kind::kBoolean: out.push_back(*value.boolean() ? 'T' : 'F'); break;
    case PropertyValue::Kind::kInteger:
      out.push_back('i');
      // The cast keeps two's complement bits: -1 becomes eight 0xff bytes and decodes back to -1.
      putU64(out, static_cast<uint64_t>(*value.integer()));
      break;
    case PropertyValue::Kind::kReal:
      out.push_back('r');
      // bit_cast keeps the exact bits, including signed zero and NaN payloads.
      putU64(out, std::bit_cast<uint64_t>(*value.real()));
      break;
    case PropertyValue::Kind::kString: putText(out, 's', *value.string()); break;
    case PropertyValue::Kind::kData: putText(out, 'd', *value.bytes()); break;
    case PropertyValue::Kind::kDate:
      out.push_back('t');
      // The signed nanosecond count since WallTime's epoch is stored through the same two's
      // complement cast.
      putU64(out, static_cast<uint64_t>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(value.date()->time_since_epoch()).count()));
      break;
    case PropertyValue::Kind::kArray:
      out.push_back('a');
      putVarint(out, value.array().size());
      for (const PropertyValue& element : value.array()) encodeNode(element, out);
      break;
    case PropertyValue::Kind::kDictionary:
      out.push_back('o');
      putVarint(out, value.dictionary().size());
      for (const auto& [key, element] : value.dictionary()) {
        putKey(out, key);
        encodeNode(element, out);
      }
      break;
  }
}

// Same layout for Json, which has no dates, while null and large unsigned values get tags that
// PropertyValue decoding refuses.
void encodeNode(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::boolean: out.push_back(value.get<bool>() ? 'T' : 'F'); break;
    case Json::value_t::number_integer:
      out.push_back('i');
      putU64(out, static_cast<uint64_t>(value.get<int64_t>()));
      break;
    case Json::value_t::number_unsigned: {
      uint64_t u = value.get<uint64_t>();
      // Unsigned values that fit int64 use 'i', so 5u and 5 encode identically and both decode as
      // signed; only values above INT64_MAX get 'u'.
      out.push_back(u > static_cast<uint64_t>(INT64_MAX) ? 'u' : 'i');
      putU64(out, u);
      break;
    }
    case Json::value_t::number_float:
      out.push_back('r');
      putU64(out, std::bit_cast<uint64_t>(value.get<double>()));
      break;
    case Json::value_t::string: putText(out, 's', value.get_ref<const std::string&>()); break;
    case Json::value_t::binary: {
      const auto& bin = value.get_binary();
      putText(out, 'd', std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size()));
      break;
    }
    case Json::value_t::array:
      out.push_back('a');
      putVarint(out, value.size());
      for (const Json& element : value) encodeNode(element, out);
      break;
    case Json::value_t::object:
      out.push_back('o');
      putVarint(out, value.size());
      for (const auto& [key, element] : value.items()) {  // std::map order: ascending
        putKey(out, key);
        encodeNode(element, out);
      }
      break;
    default: out.push_back('n'); break;  // null, discarded
  }
}

// Declared ahead because decodeEntries and decodeNode call each other.
template <class Value>
bool decodeNode(Reader& in, Value& out, int depth);

// The count is bounded by the bytes left; depth is the container's own and its children get depth
// + 1.
template <class Value>
bool decodeEntries(Reader& in, Value& out, int depth, bool dictionary) {
  size_t count = 0;
  if (!in.size(count)) return false;
  if constexpr (std::same_as<Value, PropertyValue>) {
    if (dictionary) {
      PropertyValue::Dictionary entries;
      std::string_view previous;
      for (size_t i = 0; i < count; ++i) {
        std::string_view key;
        if (!in.text(key)) return false;
        // Byte-wise comparison, strictly increasing: "a" then "b" passes, while "b" then "a", or
        // "a" twice, fails.
        if (i > 0 && key <= previous) return in.fail("dictionary keys out of order");
        previous = key;
        PropertyValue element;
        if (!decodeNode(in, element, depth + 1)) return false;
        // Keys arrive ascending, so each one is inserted at the end of the map.
        entries.emplace_hint(entries.end(), std::string(key), std::move(element));
      }
      out = PropertyValue(std::move(entries));
    } else {
      PropertyValue::Array elements;
      // Reservation is capped by the budget; emplace_back still grows the array past it when the
      // count is larger.
      elements.reserve(in.reservation(count));
      for (size_t i = 0; i < count; ++i) {
        if (!decodeNode(in, elements.emplace_back(), depth + 1)) return false;
      }
      out = PropertyValue(std::move(elements));
    }
  } else {
    if (dictionary) {
      // Json objects and arrays reserve nothing ahead; they grow per element.
      out = Json::object();
      std::string_view previous;
      for (size_t i = 0; i < count; ++i) {
        std::string_view key;
        if (!in.text(key)) return false;
        if (i > 0 && key <= previous) return in.fail("dictionary keys out of order");
        previous = key;
        Json element;
        if (!decodeNode(in, element, depth + 1)) return false;
        out.emplace(std::string(key), std::move(element));
      }
    } else {
      out = Json::array();
      for (size_t i = 0; i < count; ++i) {
        Json element;
        if (!decodeNode(in, element, depth + 1)) return false;
        out.push_back(std::move(element));
      }
    }
  }
  return true;
}

// Tags both types share are handled in the switch and the rest per type after it, so a tag known
// to only one type fails for the other as "unknown tag".
template <class Value>
bool decodeNode(Reader& in, Value& out, int depth) {
  constexpr bool kJson = std::same_as<Value, Json>;
  // The root is at depth 0, so containers nested kMaxDepth deep still decode and one level more
  // fails.
  if (depth > kMaxDepth) return in.fail("nested too deeply");
  char tag = 0;
  if (!in.byte(tag)) return false;
  uint64_t bits = 0;
  std::string_view text;
  switch (tag) {
    case 'T': out = Value(true); return true;
    case 'F': out = Value(false); return true;
    case 'i':
      if (!in.u64(bits)) return false;
      out = Value(static_cast<int64_t>(bits));
      return true;
    case 'r':
      if (!in.u64(bits)) return false;
      out = Value(std::bit_cast<double>(bits));
      return true;
    case 's':
      if (!in.text(text)) return false;
      out = Value(std::string(text));
      return true;
    case 'a': return decodeEntries(in, out, depth, false);
    case 'o': return decodeEntries(in, out, depth, true);
    default: break;
  }
  if constexpr (kJson) {
    if (tag == 'n') {
      out = nullptr;
      return true;
    }
    if (tag == 'u') {
      if (!in.u64(bits)) return false;
      // Refused so each unsigned value has one encoding, matching encodeNode's choice of 'i' for
      // it.
      if (bits <= static_cast<uint64_t>(INT64_MAX)) return in.fail("unsigned tag for a signed value");
      out = Json(bits);
      return true;
    }
    if (tag == 'd') {
      if (!in.text(text)) return false;
      // The bytes are copied into a Json binary value with no subtype.
      out = Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
      return true;
    }
  } else {
    if (tag == 'd') {
      if (!in.text(text)) return false;
      out = PropertyValue::data(std::string(text));
      return true;
    }
    if (tag == 't') {
      if (!in.u64(bits)) return false;
      // Reverses encodeNode: the signed nanosecond count is converted back to WallTime's duration.
      out = PropertyValue(WallTime(std::chrono::duration_cast<WallTime::duration>(
          std::chrono::nanoseconds(static_cast<int64_t>(bits)))));
      return true;
    }
  }
  return in.fail("unknown tag");
}

template <class Value>
std::optional<Value> decodeAll(std::string_view bytes, std::string* reason) {
  Reader in(bytes);
  try {
    Value value;
    // A root that decodes but leaves bytes falls through with no reason set, and takeReason then
    // reports bytes left over.
    if (decodeNode(in, value, 0) && in.atEnd()) return value;
  } catch (const std::bad_alloc&) {
    // Only a genuinely huge input gets here (reservations are bounded by
    // its size); it fails like any other undecodable one.
    in.fail("out of memory");
  } catch (const std::length_error&) {
    in.fail("out of memory");
  }
  if (reason) *reason = in.takeReason();
  return std::nullopt;
}

}  // namespace

// Both overloads append to out without clearing it; decoding, though, expects exactly one node
// spanning all of its input.
void encode(const PropertyValue& value, std::string& out) { encodeNode(value, out); }
void encode(const Json& value, std::string& out) { encodeNode(value, out); }

std::optional<PropertyValue> decodePropertyValue(std::string_view bytes, std::string* reason) {
  return decodeAll<PropertyValue>(bytes, reason);
}

std::optional<Json> decodeJson(std::string_view bytes, std::string* reason) {
  return decodeAll<Json>(bytes, reason);
}

}  // namespace lum::codec
