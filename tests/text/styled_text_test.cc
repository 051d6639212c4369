/*
 * Checks StyledText, a UTF-16 string whose attributes are stored as runs. Hand-written edits pin
 * down exact results, and random edit sequences are compared against UnitModel, which stores one
 * TextAttributes per unit and derives the runs those values imply. The helpers colored and linked
 * each set a single key, so a test can tell a merge (both keys present) from a replacement. Tests
 * check plainText and runs together, because a correct string with misplaced attribute boundaries
 * must still fail. The last test repeats the many-run case over 200,000 words.
 */
#include "lum/text/styled_text.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace lum {
namespace {

// Sets only the color key, so a later link added over it shows whether attributes were merged or
// replaced.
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
  // The link covers "world" (units 6 to 10). The grey run splits at 6, and its right part gets
  // grey merged with the link.
  text.addAttributes(linked("http://a"), TextRange{6, 5});
  auto runs = text.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].range, (TextRange{0, 6}));
  EXPECT_EQ(runs[1].range, (TextRange{6, 5}));
  EXPECT_EQ(runs[1].attributes.color, "grey");  // merged, not replaced
  EXPECT_EQ(runs[1].attributes.link, "http://a");

  // Adding what is already there over the boundary leaves one run per value.
  text.addAttributes(colored("grey"), TextRange{0, 11});
  // Merging grey into text that already has grey changes no unit, so the range ends must not leave
  // extra run boundaries.
  EXPECT_EQ(text.runs().size(), 2u);
  // setAttributes replaces instead of merging. Units 6 to 10 lose the link, become equal to units
  // 0 to 5, and the two runs must join into one run of 11 units.
  text.setAttributes(colored("grey"), TextRange{6, 5});
  ASSERT_EQ(text.runs().size(), 1u);
  EXPECT_EQ(text.runs()[0].range, (TextRange{0, 11}));
}

TEST(StyledTextTest, ReplaceInsertAndSubstringKeepAttributesInPlace) {
  StyledText text = StyledText::fromUTF8("aaa bbb ccc", colored("grey"));
  text.addAttributes(linked("L"), TextRange{4, 3});
  StyledText green = StyledText::fromUTF8("XY", colored("green"));
  // Replacing 3 units with 2 shifts later units left by one. The link on "bbb" moves from {4,3} to
  // {3,3}, and the inserted text keeps its own green attributes.
  text.replaceCharacters(TextRange{0, 3}, green);
  EXPECT_EQ(text.plainText(), "XY bbb ccc");
  // attributesAt fills this with the whole run around the queried index.
  TextRange effective;
  EXPECT_EQ(text.attributesAt(3, &effective).link, "L");
  EXPECT_EQ(effective, (TextRange{3, 3}));
  EXPECT_EQ(text.attributesAt(0, &effective).color, "green");
  EXPECT_EQ(effective, (TextRange{0, 2}));

  // Index 10 is the end, so this appends. The new unit keeps its own empty attributes and does not
  // inherit grey from the unit before it.
  text.insert(StyledText::fromUTF8("!"), 10);
  EXPECT_EQ(text.plainText(), "XY bbb ccc!");
  EXPECT_TRUE(text.attributesAt(10).empty());

  // Units 1 to 5 cover the green "Y", the grey space and the linked "bbb", so the result has three
  // runs, rebased to start at 0.
  StyledText middle = text.substring(TextRange{1, 5});
  EXPECT_EQ(middle.plainText(), "Y bbb");
  auto runs = middle.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].range, (TextRange{0, 1}));
  EXPECT_EQ(runs[2].range, (TextRange{2, 3}));
  EXPECT_EQ(runs[2].attributes.link, "L");

  // Replacing a range that runs past the end is clamped to the text.
  text.replaceCharacters(TextRange{8, 100}, StyledText());
  // The 11-unit text turns {8,100} into {8,3}, which removes "cc!".
  EXPECT_EQ(text.plainText(), "XY bbb c");
}

TEST(StyledTextTest, RangesCountUTF16Units) {
  StyledText text = StyledText::fromUTF8("\xF0\x9F\x98\x80x");  // an emoji takes two units
  // Length counts UTF-16 units, so the two-unit character puts "x" at index 2 and makes the length
  // 3.
  EXPECT_EQ(text.length(), 3);
  text.addAttributes(linked("L"), TextRange{2, 1});
  EXPECT_EQ(text.substring(TextRange{2, 1}).plainText(), "x");
  EXPECT_EQ(text.attributesAt(2).link, "L");
  TextRange outside;
  // Index 3 equals the length: it has no attributes, and its effective range is empty at that
  // index.
  EXPECT_TRUE(text.attributesAt(3, &outside).empty());
  EXPECT_EQ(outside, (TextRange{3, 0}));
}

TEST(StyledTextTest, CopiesAreIndependent) {
  StyledText a = StyledText::fromUTF8("abc", colored("grey"));
  // Only b is changed after the copy; a must keep both its text and its attributes.
  StyledText b = a;
  b.addAttributes(linked("L"), TextRange{0, 1});
  b.append(StyledText::fromUTF8("d"));
  EXPECT_EQ(a.plainText(), "abc");
  EXPECT_FALSE(a.attributesAt(0).link.has_value());
  EXPECT_FALSE(a == b);
}


// The attributes of every UTF-16 unit, kept one by one: what the runs of a
// StyledText must describe after any sequence of edits.
struct UnitModel {
  // One entry per UTF-16 unit, in text order. Its size must equal StyledText::length after every
  // step.
  std::vector<TextAttributes> units;

  // Folds neighbouring equal entries into one run, giving the coalesced list StyledText must
  // match. For example, grey, grey, L becomes {0,2} grey and {2,1} L.
  std::vector<StyledText::Run> runs() const {
    std::vector<StyledText::Run> out;
    for (int32_t i = 0; i < static_cast<int32_t>(units.size()); ++i) {
      if (!out.empty() && out.back().attributes == units[static_cast<size_t>(i)]) {
        ++out.back().range.length;
      } else {
        out.push_back(StyledText::Run{TextRange{i, 1}, units[static_cast<size_t>(i)]});
      }
    }
    return out;
  }
};

TEST(StyledTextTest, AppendingOrInsertingItselfCopiesFirst) {
  StyledText text = StyledText::fromUTF8("ab", colored("grey"));
  text.addAttributes(linked("L"), TextRange{1, 1});
  // Runs grey and grey+L, appended to themselves, give four runs, because the source's last run
  // (grey+L) differs from the copy's first (grey).
  text.append(text);
  EXPECT_EQ(text.plainText(), "abab");
  ASSERT_EQ(text.runs().size(), 4u);
  EXPECT_EQ(text.attributesAt(3).link, "L");
  // The source is the target itself, taken as it was before the edit. Replacing "ba" with "abab"
  // gives a+abab+b, so unit 4 is a copied linked b and unit 3 is a plain a.
  text.replaceCharacters(TextRange{1, 2}, text);
  EXPECT_EQ(text.plainText(), "aababb");
  EXPECT_EQ(text.attributesAt(4).link, "L");
  EXPECT_FALSE(text.attributesAt(3).link.has_value());
}

TEST(StyledTextTest, RandomEditsAgreeWithAttributesKeptPerUnit) {
  // The seed is fixed, so a failure reproduces from the round and step printed by the assertions.
  std::mt19937 random(7);
  const TextAttributes palette[] = {colored("grey"), colored("green"), linked("L"), linked("M"), TextAttributes{}};
  // The range is inclusive from 0 to n, so pick(1) is a coin toss and pick(6) chooses among seven
  // cases.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n)(random); };
  for (int round = 0; round < 200; ++round) {
    StyledText text;
    UnitModel model;
    for (int step = 0; step < 30; ++step) {
      const int32_t length = text.length();
      // location runs from -1 to length and length from -1 to 5. A range can start before the
      // text, end past it or have a negative length; start and end below are the clamped bounds
      // the model uses.
      TextRange range{pick(length + 1) - 1, pick(6) - 1};  // sometimes outside the text
      // pick(4) reaches every palette entry, including the empty attributes at index 4.
      const TextAttributes& a = palette[pick(4)];
      const int32_t start = std::clamp(range.location, 0, length);
      // A negative length counts as zero, and end is never before start. For example, location 3,
      // length -1 and text length 5 give start 3 and end 3.
      const int32_t end = std::clamp(range.location + std::max(range.length, 0), start, length);
      switch (pick(6)) {
        case 0: {
          const int32_t n = pick(4);
          text.append(StyledText(icu::UnicodeString(n, U'x', n), a));
          model.units.insert(model.units.end(), static_cast<size_t>(n), a);
          break;
        }
        case 1:
          text.addAttributes(a, range);
          // For empty attributes the loop does not run, so merging nothing leaves every unit as it
          // was.
          for (int32_t i = start; i < end && !a.empty(); ++i) model.units[static_cast<size_t>(i)].merge(a);
          break;
        case 2:
          text.setAttributes(a, range);
          // Each unit is overwritten, including with the empty value.
          for (int32_t i = start; i < end; ++i) model.units[static_cast<size_t>(i)] = a;
          break;
        case 3: {
          const int32_t n = pick(3);
          // The model mirrors the replacement as an erase of the clamped range, then an insert of
          // n units at start.
          text.replaceCharacters(range, StyledText(icu::UnicodeString(n, U'y', n), a));
          model.units.erase(model.units.begin() + start, model.units.begin() + end);
          model.units.insert(model.units.begin() + start, static_cast<size_t>(n), a);
          break;
        }
        case 4: {
          StyledText part = text.substring(range);
          // The expected runs are the model's slice, which UnitModel::runs rebases to index 0.
          UnitModel partModel{{model.units.begin() + start, model.units.begin() + end}};
          ASSERT_EQ(part.runs(), partModel.runs()) << "round " << round << " step " << step;
          break;
        }
        case 5: {
          // A range of another text, or of this one.
          const std::vector<TextAttributes> part(model.units.begin() + start, model.units.begin() + end);
          // Appending from the text itself or from a copy must give the same result. The model
          // records it once, from units copied before the append.
          if (pick(1)) {
            text.append(text, range);
          } else {
            const StyledText other = text;
            text.append(other, range);
          }
          model.units.insert(model.units.end(), part.begin(), part.end());
          break;
        }
        case 6: {
          // A moved text hands over its runs, restyled or not.
          StyledText part = text.substring(range);
          const bool restyled = pick(1);
          if (restyled) part.addAttributes(a, TextRange{0, part.length()});
          // Reserves at least the final length; the random slack varies the spare capacity before
          // the move-append.
          text.reserve(text.length() + part.length() + pick(8));
          for (int32_t i = start; i < end; ++i) {
            TextAttributes unit = model.units[static_cast<size_t>(i)];
            if (restyled) unit.merge(a);
            model.units.push_back(unit);
          }
          text.append(std::move(part));
          break;
        }
      }
      ASSERT_EQ(text.length(), static_cast<int32_t>(model.units.size()));
      // The whole run list is compared, so an unmerged boundary or a wrong attribute anywhere
      // fails here.
      ASSERT_EQ(text.runs(), model.runs()) << "round " << round << " step " << step;
    }
  }
}

TEST(StyledTextTest, StylingTwoHundredThousandWordsBackToFront) {
  const int32_t words = 200000;
  icu::UnicodeString plain;
  for (int32_t i = 0; i < words; ++i) plain.append(u"a ");
  StyledText text(plain, colored("grey"));
  // Each call links one "a", starting from the last word. The first call splits the single grey
  // run into three: {0,399998}, {399998,1} and {399999,1}.
  for (int32_t word = words - 1; word >= 0; --word) text.addAttributes(linked("L"), TextRange{2 * word, 1});
  auto runs = text.runs();
  // All 400,000 units end up as separate runs, with linked "a" units and grey spaces alternating.
  ASSERT_EQ(runs.size(), static_cast<size_t>(2 * words));
  // The 50,001 step is odd, so the sampled indices include both even (linked) and odd (plain)
  // runs.
  for (size_t i = 0; i < runs.size(); i += 50001) {
    EXPECT_EQ(runs[i].range, (TextRange{static_cast<int32_t>(i), 1}));
    EXPECT_EQ(runs[i].attributes.link.has_value(), i % 2 == 0) << i;
  }
  // Setting every word back to the plain style joins the runs again.
  for (int32_t word = words - 1; word >= 0; --word) text.setAttributes(colored("grey"), TextRange{2 * word, 1});
  ASSERT_EQ(text.runs().size(), 1u);
  EXPECT_EQ(text.runs()[0].range, (TextRange{0, 2 * words}));
}

}  // namespace
}  // namespace lum
