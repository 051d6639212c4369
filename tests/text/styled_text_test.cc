#include "lum/text/styled_text.h"

#include <gtest/gtest.h>

namespace lum {
namespace {

TextAttributes colored(const char* role) {
  TextAttributes a;
  a.color = role;
  return a;
}

TextAttributes linked(const char* url) {
  TextAttributes a;
  a.link = url;
  return a;
}

TEST(StyledTextTest, AddAttributesSplitsRunsAndMergesEqualNeighbours) {
  StyledText text = StyledText::fromUTF8("hello world", colored("grey"));
  text.addAttributes(linked("http://a"), TextRange{6, 5});
  auto runs = text.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].range, (TextRange{0, 6}));
  EXPECT_EQ(runs[1].range, (TextRange{6, 5}));
  EXPECT_EQ(runs[1].attributes.color, "grey");  // merged, not replaced
  EXPECT_EQ(runs[1].attributes.link, "http://a");

  // Adding what is already there over the boundary leaves one run per value.
  text.addAttributes(colored("grey"), TextRange{0, 11});
  EXPECT_EQ(text.runs().size(), 2u);
  text.setAttributes(colored("grey"), TextRange{6, 5});
  ASSERT_EQ(text.runs().size(), 1u);
  EXPECT_EQ(text.runs()[0].range, (TextRange{0, 11}));
}

TEST(StyledTextTest, ReplaceInsertAndSubstringKeepAttributesInPlace) {
  StyledText text = StyledText::fromUTF8("aaa bbb ccc", colored("grey"));
  text.addAttributes(linked("L"), TextRange{4, 3});
  StyledText green = StyledText::fromUTF8("XY", colored("green"));
  text.replaceCharacters(TextRange{0, 3}, green);
  EXPECT_EQ(text.plainText(), "XY bbb ccc");
  TextRange effective;
  EXPECT_EQ(text.attributesAt(3, &effective).link, "L");
  EXPECT_EQ(effective, (TextRange{3, 3}));
  EXPECT_EQ(text.attributesAt(0, &effective).color, "green");
  EXPECT_EQ(effective, (TextRange{0, 2}));

  text.insert(StyledText::fromUTF8("!"), 10);
  EXPECT_EQ(text.plainText(), "XY bbb ccc!");
  EXPECT_TRUE(text.attributesAt(10).empty());

  StyledText middle = text.substring(TextRange{1, 5});
  EXPECT_EQ(middle.plainText(), "Y bbb");
  auto runs = middle.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].range, (TextRange{0, 1}));
  EXPECT_EQ(runs[2].range, (TextRange{2, 3}));
  EXPECT_EQ(runs[2].attributes.link, "L");

  // Replacing a range that runs past the end is clamped to the text.
  text.replaceCharacters(TextRange{8, 100}, StyledText());
  EXPECT_EQ(text.plainText(), "XY bbb c");
}

TEST(StyledTextTest, RangesCountUTF16Units) {
  StyledText text = StyledText::fromUTF8("\xF0\x9F\x98\x80x");  // an emoji takes two units
  EXPECT_EQ(text.length(), 3);
  text.addAttributes(linked("L"), TextRange{2, 1});
  EXPECT_EQ(text.substring(TextRange{2, 1}).plainText(), "x");
  EXPECT_EQ(text.attributesAt(2).link, "L");
  TextRange outside;
  EXPECT_TRUE(text.attributesAt(3, &outside).empty());
  EXPECT_EQ(outside, (TextRange{3, 0}));
}

TEST(StyledTextTest, CopiesAreIndependent) {
  StyledText a = StyledText::fromUTF8("abc", colored("grey"));
  StyledText b = a;
  b.addAttributes(linked("L"), TextRange{0, 1});
  b.append(StyledText::fromUTF8("d"));
  EXPECT_EQ(a.plainText(), "abc");
  EXPECT_FALSE(a.attributesAt(0).link.has_value());
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace lum
