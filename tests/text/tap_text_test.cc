#include "lum/text/tap_text.h"

#include <gtest/gtest.h>

#include "lum/text/thread_content_image.h"

namespace lum {
namespace {

TEST(TapTextTest, TappedWordAndSentence) {
  const char* text = "  Hello world, this is it. Next one\n";
  // Indices refer to the trimmed text "Hello world, this is it. Next one".
  EXPECT_EQ(getTapWordRange(text, 7), (TextRange{6, 5}));
  EXPECT_EQ(getTapWord(text, 7), "world");
  EXPECT_EQ(getTapWord(text, 11), "world");  // on the comma: the word before it
  EXPECT_EQ(getTapWord(text, 31), "one");    // the last word runs to the end
  EXPECT_EQ(getTapSentenceRange(text, 7), (TextRange{0, 23}));
  EXPECT_EQ(getTapSentence(text, 7), "Hello world, this is it");
  EXPECT_EQ(getTapSentence(text, 26), "Next one");
  EXPECT_EQ(getTapwordIndexInSentence(text, 7), 1);
  EXPECT_EQ(getTapwordIndexInSentence(text, 31), 1);
  EXPECT_EQ(makeupString("a.b,c\"d?e!f\ng"), "a b c d e f g");

  // Just after the last character still finds the last word; beyond it, nothing.
  EXPECT_EQ(getTapWord(text, 33), "one");
  EXPECT_EQ(getTapWordRange(text, 34), (TextRange{33, 0}));
  EXPECT_FALSE(getTapWord(text, 34).has_value());
  EXPECT_FALSE(getTapWord(text, 500).has_value());
  EXPECT_FALSE(getTapSentence("Done.", 5).has_value());
  EXPECT_EQ(getTapwordIndexInSentence(text, 500), kTapWordNotFound);
}

TEST(TapTextTest, WordAroundAnIndex) {
  struct {
    const char* text;
    int32_t index;
    TextRange expected;
  } cases[] = {
      {"  (hello) ", 1, {3, 5}},                             // forward to the first word character
      {"hello  ", 6, {0, 5}},                                // none ahead: back to the last one
      {"say \xE2\x80\x9Cyes\xE2\x80\x9D now", 4, {5, 3}},    // curly quotes are not word characters
      {"it's", 1, {0, 2}},                                   // the apostrophe ends a word too
      {"?!.", 1, {0, 0}},
      {"abc", 3, {0, 0}},
      {"abc", -1, {0, 0}},
      {"\xF0\x9F\x98\x80 a", 0, {0, 2}},                     // an emoji is one word of two units
  };
  for (const auto& c : cases) EXPECT_EQ(wordContainsCharacterAtIndex(c.text, c.index), c.expected) << c.text;
}

TEST(TapTextTest, ParagraphAroundAnIndex) {
  const char* text = "ab\r\ncd\n\nef\xE2\x80\xA9gh";
  EXPECT_EQ(paragraphContainsCharacterAtIndex(text, 0), (TextRange{0, 2}));
  EXPECT_EQ(paragraphContainsCharacterAtIndex(text, 3), (TextRange{0, 2}));  // the LF of CR LF
  EXPECT_EQ(paragraphContainsCharacterAtIndex(text, 5), (TextRange{4, 2}));
  EXPECT_EQ(paragraphContainsCharacterAtIndex(text, 7), (TextRange{7, 0}));  // the empty paragraph
  EXPECT_EQ(paragraphContainsCharacterAtIndex(text, 12), (TextRange{11, 2}));
  EXPECT_EQ(paragraphContainsCharacterAtIndex(text, 13), (TextRange{0, 0}));
}

TEST(ThreadContentImageTest, BoxIsThePictureWithItsMargins) {
  ThreadContentImage image;
  image.image = ContentPicture{"http://p/x.png", 100, 50};
  image.margins = EdgeInsets{1, 2, 3, 4};
  EXPECT_EQ(image.boxSize(), (PictureSize{106, 54}));
}

}  // namespace
}  // namespace lum
