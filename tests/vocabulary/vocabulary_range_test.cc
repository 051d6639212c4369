/*
 * Checks the vocabulary text helpers: turning <vocab> markup into display text plus highlight
 * ranges, literal whole-word headword search, ASCII Levenshtein distance, and the LMVocabulary and
 * LMExample accessors built on them from JSON. Every range is {start, length} counted in UTF-16
 * units of the displayed text, not in bytes of the raw input. Table-driven cases run under
 * SCOPED_TRACE, so a failure names its input. wordFrom parses a model and returns a default one on
 * failure, so later checks still run.
 */
#include "lum/vocabulary/vocabulary_range.h"

#include <gtest/gtest.h>

#include "lum/model/vocabulary/lm_vocabulary.h"

namespace lum {
namespace {

using Ranges = std::vector<TextRange>;

TEST(VocabularyRangeTest, OneScanGivesTheDisplayedTextAndRangesInItsUTF16Units) {
  struct Case {
    const char* raw;
    VocabTagRule rule;
    const char* display;
    Ranges ranges;
  };
  const VocabTagRule def = VocabTagRule::definition;
  const VocabTagRule ex = VocabTagRule::example;
  // Case one: "abc" is at 0; "defgh" fills units 3 to 7, so "ijk" starts at 8.
  const Case cases[] = {
      {"<vocab>abc</vocab>defgh<vocab>ijk</vocab>", def, "abcdefghijk", {{0, 3}, {8, 3}}},
      // An empty pair marks nothing and shifts nothing after it.
      {"a <vocab></vocab> b <vocab>word</vocab>", def, "a  b word", {{5, 4}}},
      {"&lt;b&gt; <vocab>caf&eacute;</vocab>", def, "<b> café", {{4, 4}}},
      // Characters outside the BMP take two units, decoded or not.
      {"😀 <vocab>run</vocab> &#128512; <vocab>ran</vocab>", def, "😀 run 😀 ran", {{3, 3}, {10, 3}}},
      {"<vocab>a\nb</vocab> <vocab>c</vocab>", def, "a\nb c", {{4, 1}}},
      {"<vocab>x <vocab>word</vocab> </vocab>", def, "x word ", {{2, 4}}},
      {"AT&T <vocab>rocks</vocab> &amp;lt; &bogus; &#0;", def, "AT&T rocks &lt; &bogus; &#0;", {{5, 5}}},
      {"<vocab>don't</vocab> <vocab>two words</vocab> <vocab>x-ray</vocab>", ex, "don't two words x-ray",
       {{0, 5}, {16, 5}}},
      {"<vocab>café</vocab> <vocab>run</vocab>", ex, "café run", {{5, 3}}},
      {"</vocab>plain<vocab>", def, "plain", {}},
      {"", def, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const VocabMarkup markup = scanVocabMarkup(std::string_view(c.raw), c.rule);
    EXPECT_EQ(markup.displayText(), c.display);
    EXPECT_EQ(markup.ranges, c.ranges);
  }
  // With no tagged span the result is nullopt rather than an empty list.
  EXPECT_EQ(vocabularyRangesInEnDefinition(""), std::nullopt);
  EXPECT_EQ(vocabularyRangesInEnDefinition("no tags"), std::nullopt);
  EXPECT_EQ(vocabularyRangesInEnDefinition("x <vocab>y</vocab>"), (Ranges{{2, 1}}));
}

TEST(VocabularyRangeTest, HeadwordsMatchAsLiteralWholeWordsIgnoringCase) {
  struct Case {
    const char* text;
    const char* headword;
    Ranges ranges;
  };
  // Matching is case-insensitive and requires word boundaries, so "concatenate" has no "cat".
  // Regex characters in the headword (".", "|", "\E)") match only themselves. The emoji plus space
  // puts "Cat" at 3, and an empty headword matches nothing.
  const Case cases[] = {
      {"The cat sat; cat.", "cat", {{4, 3}, {13, 3}}},
      {"I write C++ daily", "c++", {{8, 3}}},
      {"c++", "C++", {{0, 3}}},
      {"concatenate", "cat", {}},
      {"axb a.b", "a.b", {{4, 3}}},
      {"(a|b) a", "a|b", {{1, 3}}},
      {"😀 Cat", "cat", {{3, 3}}},
      {"x \\E) y", "\\E)", {{2, 3}}},
      {"anything", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.headword);
    EXPECT_EQ(headwordRanges(icu::UnicodeString::fromUTF8(c.text), c.headword), c.ranges);
  }
}

TEST(VocabularyRangeTest, LevenshteinDistanceOfASCIIForms) {
  // When either string is empty or absent the result is 0, not the other string's length.
  EXPECT_EQ(asciiLevenshteinDistanceWithString("flaw", std::string("lawn")), 2.0f);
  EXPECT_EQ(asciiLevenshteinDistanceWithString("kitten", std::string("sitting")), 3.0f);
  EXPECT_EQ(asciiLevenshteinDistanceWithString("word", std::string("")), 0.0f);
  EXPECT_EQ(asciiLevenshteinDistanceWithString("", std::string("word")), 0.0f);
  EXPECT_EQ(asciiLevenshteinDistanceWithString("word", std::nullopt), 0.0f);
  // "naïve" and "naive" are one edit apart.
  EXPECT_EQ(asciiLevenshteinDistanceWithString("naïve", std::string("naive")), 1.0f);
  // The third argument lists characters removed from both strings before comparing, so a hyphen or
  // a space is not counted as an edit.
  EXPECT_EQ(asciiLevenshteinDistanceWithString("well-known", std::string("wellknown"), "-"), 0.0f);
  EXPECT_EQ(asciiLevenshteinDistanceWithString("a b", std::string("ab"), " -"), 0.0f);
}

Json item(const std::string& pos, const std::string& defn) { return Json{{"pos", pos}, {"defn", defn}}; }

// A parse failure fails the current test but still returns a default model, so the remaining
// checks run.
LMVocabulary wordFrom(const Json& json) {
  auto result = LMVocabulary::modelWithJSON(json);
  EXPECT_TRUE(result.model());
  return result.model() ? *result.model() : LMVocabulary{};
}

TEST(LMVocabularyTextTest, DefinitionsFollowTheCurrentSenseAndFallBackToTheSingleItems) {
  const LMVocabulary word = wordFrom({{"id", 1},
                                      {"content", "run"},
                                      {"sense_id", 5},
                                      {"definitions",
                                       {{"cn", {item("v.", "跑"), item("n.", "跑步")}},
                                        {"en", {item("v.", "move <vocab>fast</vocab>"), item("", " a run ")}}}},
                                      {"cn_definition", item("v.", "奔跑")},
                                      {"pronunciations", {{"uk", "rʌn"}, {"us", "rən"}}}});
  // sense_id 5 is past both lists. The English text equals the first item, while the Chinese text
  // comes from cn_definition, joined to its pos without a space.
  EXPECT_EQ(word.getCurrentEnDefinition(), "v. move <vocab>fast</vocab>");
  EXPECT_EQ(word.getCurrentEnFormattedDefinition(), "v. move fast");
  EXPECT_EQ(word.getCurrentCnDefinition(), "v.奔跑");
  EXPECT_EQ(word.getCnDefinition(), "v. 跑\nn. 跑步");
  EXPECT_EQ(word.getCnDefinitionWithLimitCount(1), "v. 跑");
  EXPECT_EQ(word.getCnDefinitionWithLimitCount(9), "v. 跑\nn. 跑步");
  EXPECT_EQ(LMVocabulary::formattedDefinition(item("", " a run ")), "a run");
  EXPECT_EQ(LMVocabulary::formattedDefinition(Json("text")), "");
  // Pronunciation 2 gives the "uk" form; 1 and 0 both give "us".
  EXPECT_EQ(word.getPronunciation(2), "rʌn");
  EXPECT_EQ(word.getPronunciation(1), "rən");
  EXPECT_EQ(word.getPronunciation(0), "rən");

  LMVocabulary current = word;
  current.sense_id = 1;
  EXPECT_EQ(current.getCurrentCnDefinition(), "n. 跑步");
  // For sense 1 the English item has an empty pos, so only the trimmed definition remains.
  EXPECT_EQ(current.getCurrentEnDefinition(), "a run");
  current.sense_id.reset();
  // With no sense_id the English definition is empty.
  EXPECT_EQ(current.getCurrentEnDefinition(), "");

  const LMVocabulary single = wordFrom({{"en_definition", item("n", "  a &quot;<vocab>dash</vocab>&quot; \n")},
                                        {"cn_definition", item("n.", "冲刺")}});
  // The unformatted text keeps entities, tags and whitespace. The formatted one decodes &quot;,
  // strips the tags and trims the end.
  EXPECT_EQ(single.getCurrentEnDefinition(), "n.   a &quot;<vocab>dash</vocab>&quot; \n");
  EXPECT_EQ(single.getCurrentEnFormattedDefinition(), "n.   a \"dash\"");
  EXPECT_EQ(single.getCnDefinition(), "n.冲刺");
  EXPECT_EQ(wordFrom({{"en_definition", item("adj.", "quick")}}).getCurrentEnDefinition(), "adj. quick");
  EXPECT_EQ(wordFrom({{"en_definition", item("", "quick")}}).getCurrentEnDefinition(), "quick");
  EXPECT_EQ(wordFrom({{"id", 2}}).getCnDefinition(), "");
  // An empty "cn" list makes the current Chinese definition empty even though cn_definition is
  // present.
  EXPECT_EQ(wordFrom({{"definitions", {{"cn", Json::array()}}}, {"cn_definition", item("n.", "x")}})
                .getCurrentCnDefinition(),
            "");
}

TEST(LMVocabularyTextTest, HighlightRangesJoinTaggedAndLiteralOccurrences) {
  const LMVocabulary word = wordFrom(
      {{"content", "c++"}, {"sense_id", 0}, {"definitions", {{"en", {item("", "<vocab>C++</vocab> is like c++ &amp; C")}}}}});
  EXPECT_EQ(word.getCurrentEnFormattedDefinition(), "C++ is like c++ & C");
  // The tagged "C++" at 0 and the literal, case-insensitive "c++" at 12 are both highlighted. The
  // lone "C" is not, because it is not a whole-word match.
  EXPECT_EQ(word.getActualVocabHighlightRanges(), (Ranges{{0, 3}, {12, 3}}));
  const StyledText styled = word.getCurrentEnAttributedDefinition();
  EXPECT_EQ(styled.attributesAt(12).color, std::string(kVocabHighlightColor));
  EXPECT_EQ(styled.attributesAt(6).color, std::nullopt);

  const LMVocabulary none = wordFrom({{"content", "zzz"}, {"en_definition", item("", "nothing here")}});
  // With neither a tag nor a literal occurrence the result is nullopt.
  EXPECT_EQ(none.getActualVocabHighlightRanges(), std::nullopt);
}

TEST(LMVocabularyTextTest, EnglishItemsPutTheCurrentSenseFirstAndNumberOnlyLists) {
  const LMVocabulary word = wordFrom(
      {{"sense_id", 2},
       {"definitions",
        {{"en", {item("n.", "one"), item("v.", "two"), item("adj.", "<vocab>three</vocab>")}},
         {"cn", {item("n.", "一"), item("v.", "二")}}}}});
  const auto english = word.getAllEnDefinitions();
  ASSERT_EQ(english.size(), 3u);
  // sense_id 2 moves the "adj." item to the front, and the rest keep their order. Numbers are
  // added because the list has more than one item.
  EXPECT_EQ(english[0].plainText(), "1. adj. three");
  EXPECT_EQ(english[1].plainText(), "2. n. one");
  // Unit 9 of "1. adj. three" falls in the tagged "three", which is green. The number prefix at 0
  // is light.
  EXPECT_EQ(english[0].attributesAt(9).color, std::string(kVocabGreenColor));
  EXPECT_EQ(english[0].attributesAt(0).color, std::string(kVocabLightColor));
  EXPECT_EQ(word.getFormattedEnDefinitions().plainText(), "1. adj. three\n2. n. one\n3. v. two");
  EXPECT_EQ(word.getFormattedEnDefinitions().attributesAt(0).paragraphStyle->lineSpacing, 2);
  const auto both = word.getAllEnAndCnDefinitions();
  ASSERT_EQ(both.size(), 3u);
  // Chinese items pair with the reordered English ones by position. The third English item has no
  // Chinese partner.
  EXPECT_EQ(both[0].plainText(), "1. adj. three\nn. 一");
  EXPECT_EQ(both[2].plainText(), "3. v. two");
  EXPECT_EQ(both[0].attributesAt(0).paragraphStyle->paragraphSpacing, 6);
  const auto chinese = word.getAllCnDefinitions();
  ASSERT_EQ(chinese.size(), 2u);
  // Unit 3 of "v. 二" is the definition character, colored as a title.
  EXPECT_EQ(chinese[1].attributesAt(3).color, std::string(kVocabTitleColor));

  const auto one = wordFrom({{"definitions", {{"en", {item("n.", "only")}}}}}).getAllEnDefinitions();
  ASSERT_EQ(one.size(), 1u);
  // A single-item list is not numbered.
  EXPECT_EQ(one[0].plainText(), "n. only");
  EXPECT_TRUE(wordFrom({{"id", 3}}).getAllEnDefinitions().empty());
  EXPECT_EQ(wordFrom({{"cn_definition", item("n.", "词")}}).getFormattedCnDefinitions().plainText(), "n. 词");
}

TEST(LMVocabularyTextTest, ExamplesShowTheSentenceAndTheTaggedWordForms) {
  auto example = LMExample::modelWithJSON(
      Json{{"id", 7},
           {"annotation", "  He <vocab>ran</vocab> &amp; <vocab>jumped</vocab> 😀 <vocab>far away</vocab>\n"},
           {"audio_name", "e7"},
           {"audio_addresses", {{"us", {"https://cdn.lumio.test/e7.mp3"}}}}});
  ASSERT_TRUE(example.model());
  const LMExample& e = *example.model();
  // Leading and trailing whitespace is trimmed, "&amp;" is decoded and the tags are stripped.
  EXPECT_EQ(e.actualExample(), "He ran & jumped 😀 far away");
  // "ran" at 3 and "jumped" at 9 are ranged. "far away" contains a space and gets none.
  EXPECT_EQ(e.vocabRanges(), (Ranges{{3, 3}, {9, 6}}));
  // The ranged words are joined with single spaces.
  EXPECT_EQ(e.actualWord(), "ran jumped");
  EXPECT_TRUE(e.hasAudio());
  LMExample silent = e;
  silent.audio_addresses = Json::object();
  // An empty audio_addresses object means no audio.
  EXPECT_FALSE(silent.hasAudio());
  silent.annotation = "no tags";
  EXPECT_EQ(silent.vocabRanges(), std::nullopt);
  EXPECT_EQ(silent.actualWord(), "");
}

}  // namespace
}  // namespace lum
