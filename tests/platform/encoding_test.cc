/*
 * Checks the encoding helpers against fixed inputs: base64 must round-trip and return nullopt for
 * malformed text, MD5 must give lowercase hex digests, and CRC-32 must match the standard check
 * values.
 */
#include "lum/platform/encoding.h"

#include <gtest/gtest.h>

namespace lum {
namespace {

TEST(EncodingTest, Base64RoundTripsAndRefusesMalformedText) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Inputs of zero to three bytes cover each padding case: one byte gives two "=", two bytes give
  // one, three give none; the last case holds a zero byte and a 0xFF byte.
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff", 2), "AP8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes);
  }
  // Rejected: missing or partial padding, a character outside the alphabet, trailing whitespace,
  // and text after padding.
  for (const char* bad : {"Zg", "Zg=", "Z!==", "Zm9v ", "Zm8=Zm8=x"}) EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  // Bytes above 0x7F are not letters of the alphabet ("\xb1" once read as "/").
  for (const char* bad : {"AAEC\xb1" "Q==", "Zm9\xefv", "\xc3\xa9" "AA="}) EXPECT_EQ(base64Decode(bad), std::nullopt);
}

TEST(EncodingTest, Md5IsLowercaseHex) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(EncodingTest, Crc32MatchesTheStandardCheckValues) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

}  // namespace
}  // namespace lum
