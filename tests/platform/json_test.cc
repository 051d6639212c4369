/*
 * Tests the JSON helpers. parseJson enforces a nesting limit, and refuses deeper input before it
 * builds any value. jsonInt counts only numbers that an int64_t can hold as integers.
 * Settings::integer falls back to its default for numbers outside that range.
 */
#include "lum/platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lum/platform/settings.h"

namespace lum {
namespace {

// nestedArrays(3) gives "[[[]]]": depth opening brackets, then as many closing ones, so the text
// is valid JSON nested exactly depth levels.
std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJsonTest, RefusesNestingBeyondTheLimitBeforeAnyValueIsBuilt) {
  std::string error;
  // Exactly kMaxJsonDepth levels still parse and one more is refused, so the limit itself is
  // allowed.
  EXPECT_TRUE(parseJson(nestedArrays(kMaxJsonDepth), &error)) << error;
  EXPECT_FALSE(parseJson(nestedArrays(kMaxJsonDepth + 1), &error));
  EXPECT_NE(error.find("nested deeper than"), std::string::npos) << error;

  // A reply field nested 100,000 levels deep (a 200 KB body): refused, so no
  // copy or dump of it can recurse that deep.
  const std::string deep = R"({"status_code":0,"data":{"id":1,"post_to":)" + nestedArrays(100'000) + "}}";
  EXPECT_FALSE(parseJson(deep));
  std::string deepObjects;
  // Builds 100,000 nested objects, each holding the next under key "a", with a 1 at the bottom.
  for (int i = 0; i < 100'000; ++i) deepObjects += R"({"a":)";
  deepObjects += "1" + std::string(100'000, '}');
  // Objects count toward the same limit as arrays.
  EXPECT_FALSE(parseJson(deepObjects));

  // Brackets inside strings, escaped quotes included, are not nesting.
  const std::string inString = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
  // The string's content is 1000 '[' characters, one escaped quote that decodes to a single '"',
  // and 1000 '{' characters.
  auto parsed = parseJson(inString, &error);
  ASSERT_TRUE(parsed) << error;
  // 1000 + 1 + 1000 = 2001 characters, so the escape decoded to one character and no bracket was
  // taken as structure.
  EXPECT_EQ((*parsed)[0].get<std::string>().size(), 2001u);
}

TEST(JsonIntTest, OnlyValuesAnInt64HoldsAreIntegers) {
  struct Case {
    const char* json;
    std::optional<int64_t> expected;
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"1.9", 1},  // fractions are cut toward zero
      {"-1.9", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},   // unsigned, above INT64_MAX
      {"18446744073709551615", std::nullopt},
      {"9.2233720368547758e18", std::nullopt},  // exactly 2^63
      {"-9.2233720368547758e18", INT64_MIN},
      {"1e300", std::nullopt},
      {"-1e300", std::nullopt},
      {"12345678901234567890123456789012345678901234", std::nullopt},  // 44 digits, read as a double
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each literal is wrapped as the field "v" of an object, because jsonInt reads a value by key.
    auto object = parseJson(std::string(R"({"v":)") + c.json + "}");
    ASSERT_TRUE(object) << c.json;
    // The double 2^63 is refused, while -2^63 equals INT64_MIN and is accepted; this shows the
    // range check is exact at both ends.
    EXPECT_EQ(jsonInt(*object, "v"), c.expected) << c.json;
  }
}

TEST(JsonIntTest, SettingsFallBackForNumbersOutOfRange) {
  // 12.7 is cut to 12. 1e300, -1e19 and the unsigned maximum all lie outside the int64_t range, so
  // each falls back to the default 5.
  Settings settings(Json{{"a", 1e300}, {"b", 12.7}, {"c", -1e19}, {"d", 18446744073709551615ULL}});
  EXPECT_EQ(settings.integer("/a", 5), 5);
  EXPECT_EQ(settings.integer("/b", 5), 12);
  EXPECT_EQ(settings.integer("/c", 5), 5);
  EXPECT_EQ(settings.integer("/d", 5), 5);
}

}  // namespace
}  // namespace lum
