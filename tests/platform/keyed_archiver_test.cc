/*
 * Tests KeyedArchiver and KeyedUnarchiver, which turn a PropertyValue or a Json tree into bytes
 * and back. Round trips must keep each kind apart: a boolean, an integer and a double never become
 * one another. Malformed, truncated, out-of-order, oversized, mistagged, wrong-version or too-deep
 * input must read as nullopt and leave a "keyed archive:" log line. A JSON archive and a
 * property-value archive must not read as each other. PropertyValue copies must stay independent
 * of the original and of later changes.
 */
#include "lum/platform/keyed_archiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lum/platform/log.h"
#include "platform/tagged_codec.h"

namespace lum {
namespace {

using namespace std::chrono_literals;

// nested(2) gives [["leaf"]]: each loop step wraps the previous value in a one-element array.
PropertyValue nested(int depth) {
  PropertyValue value = "leaf";
  for (int i = 0; i < depth; ++i) value = PropertyValue(PropertyValue::Array{value});
  return value;
}

TEST(KeyedArchiverTest, PropertyValuesRoundTripKeepingEveryKindApart) {
  // Each kind appears at its edges. INT64_MIN is written as -max - 1 because 9223372036854775808
  // has no signed literal. There is a string with non-ASCII bytes, data holding a zero byte (its
  // length is given as 3 so the zero does not end it), a time with nanoseconds, empty containers,
  // a dictionary listed out of key order, and 200 levels of nesting.
  const std::vector<PropertyValue> values = {
      true,
      false,
      int64_t{0},
      int64_t{1},
      int64_t{-9'223'372'036'854'775'807LL - 1},
      1.0,
      -0.25,
      "",
      "\xe4\xb8\xad\xe6\x96\x87 text",
      PropertyValue::data(std::string("\0\x01\xff", 3)),
      PropertyValue(WallTime(1'700'000'000s + 123456789ns)),
      PropertyValue(PropertyValue::Array{}),
      PropertyValue(PropertyValue::Dictionary{}),
      PropertyValue(PropertyValue::Dictionary{{"b", int64_t{1}}, {"a", PropertyValue::Array{true, 1.5, "x"}}}),
      nested(200),
  };
  for (const PropertyValue& value : values) {
    std::string archive = KeyedArchiver::archivedDataWithRootObject(value);
    std::optional<PropertyValue> back = KeyedUnarchiver::unarchiveObjectWithData(archive);
    ASSERT_TRUE(back.has_value()) << value.description();
    EXPECT_EQ(*back, value) << value.description();
    // The kind is compared as well as equality, so a value that decodes as a different but
    // equal-looking kind still fails.
    EXPECT_EQ(back->kind(), value.kind());
  }
  // A boolean is not the number 1, and the integer 1 is not the double 1.0.
  EXPECT_NE(PropertyValue(true), PropertyValue(int64_t{1}));
  // Equality itself tells these kinds apart, so the checks above cannot pass by turning 1.0 into
  // an integer.
  EXPECT_NE(PropertyValue(int64_t{1}), PropertyValue(1.0));
}

TEST(KeyedArchiverTest, JsonValuesRoundTripWithNulls) {
  // Covers null members, an unsigned value above INT64_MAX and a bare null root; these go through
  // unarchiveJSONWithData.
  const std::vector<Json> values = {
      Json::parse(R"({"id": 7, "nickname": null, "quote": "x", "nested": {"a": [1, 2.5, null, false]}})"),
      Json::parse("[]"),
      Json(18'446'744'073'709'551'615ULL),
      Json(nullptr),
  };
  for (const Json& value : values) {
    std::optional<Json> back = KeyedUnarchiver::unarchiveJSONWithData(KeyedArchiver::archivedDataWithRootObject(value));
    ASSERT_TRUE(back.has_value()) << value.dump();
    EXPECT_EQ(*back, value);
  }
}

TEST(KeyedArchiverTest, BytesThatDoNotDecodeReadAsNothing) {
  std::string good = KeyedArchiver::archivedDataWithRootObject(
      PropertyValue(PropertyValue::Dictionary{{"a", "text"}, {"b", int64_t{5}}}));
  std::string swappedKeys = good;
  // The first 'a' in the archive is the key "a". Changing it to 'c' sorts it after "b", which the
  // case name says the decoder refuses.
  swappedKeys[swappedKeys.find("a")] = 'c';  // keys now out of order
  std::string hugeCount = KeyedArchiver::archivedDataWithRootObject(PropertyValue(PropertyValue::Array{}));
  // The last byte of an empty array's archive is its element count. Setting it to 0x7f claims
  // elements that are not there.
  hugeCount.back() = '\x7f';  // claims 127 elements with no bytes left
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"plain text", "hello world"},
      {"truncated", good.substr(0, good.size() - 2)},
      {"trailing bytes", good + "x"},
      {"keys out of order", swappedKeys},
      {"count beyond input", hugeCount},
      {"unknown tag", std::string("LUMK\x01P", 6) + "Z"},
      {"wrong version", std::string("LUMK\x02P", 6) + "T"},
      {"JSON archive read as a property value", KeyedArchiver::archivedDataWithRootObject(Json(1))},
      {"too deep", KeyedArchiver::archivedDataWithRootObject(nested(codec::kMaxDepth + 1))},
  };
  LogCapture log;
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(bytes).has_value()) << name;
  }
  EXPECT_TRUE(log.contains("keyed archive:"));
  // The reverse direction also fails: the JSON reader refuses a property-value archive.
  EXPECT_FALSE(KeyedUnarchiver::unarchiveJSONWithData(KeyedArchiver::archivedDataWithRootObject(PropertyValue(true))));
}

TEST(PropertyValueTest, CopiesAreIndependent) {
  PropertyValue a(PropertyValue::Dictionary{{"k", PropertyValue::Dictionary{{"x", int64_t{1}}}}});
  PropertyValue b = a;
  // inner is a copy. It is edited and set back into b, and the change must not reach a.
  PropertyValue inner = *b.find("k");
  inner.set("x", int64_t{2});
  b.set("k", inner);
  EXPECT_EQ(a.find("k")->find("x")->integer(), 1);
  EXPECT_EQ(b.find("k")->find("x")->integer(), 2);
  // erase returns true only while the key is present.
  EXPECT_TRUE(b.erase("k"));
  EXPECT_FALSE(b.erase("k"));
  EXPECT_NE(a.find("k"), nullptr);

  // The original changed after a copy was taken: the copy keeps what it saw.
  PropertyValue before = a;
  a.set("new", true);
  // mutableDictionary edits a in place. The copy in before must still hold "k", so it shares
  // nothing that this edit touches.
  a.mutableDictionary().erase("k");
  EXPECT_EQ(before.dictionary().size(), 1u);
  EXPECT_NE(before.find("k"), nullptr);
  EXPECT_EQ(a.dictionary().size(), 1u);
  PropertyValue moved = std::move(a);
  EXPECT_TRUE(a.dictionary().empty());  // NOLINT: a moved-from value reads as empty
  EXPECT_TRUE(moved.find("new")->boolValue());
}

}  // namespace
}  // namespace lum
