/*
 * Turns definition markup into display text by removing vocab tags and decoding HTML character
 * references, recording the UTF-16 range of each tagged span that passes a rule. It also finds
 * whole-word headword matches case-insensitively, lowercasing in a way that keeps indices aligned,
 * and measures an ASCII Levenshtein distance. Every range is in UTF-16 units of the scanned text.
 */
#include "lum/vocabulary/vocabulary_range.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>

#include "lum/text/html_entities.h"
#include "text/text_regex.h"

namespace lum {
namespace {

constexpr char16_t kOpenTag[] = u"<vocab>";
constexpr char16_t kCloseTag[] = u"</vocab>";
// Lengths in UTF-16 units of the two tag literals above; they must match those literals.
constexpr int32_t kOpenLength = 7;
constexpr int32_t kCloseLength = 8;
// Longest character reference decoded ("&thetasym;", "&#x10FFFF;" fit well).
constexpr int32_t kLongestReference = 32;

bool startsWithAt(const icu::UnicodeString& text, int32_t at, const char16_t* tag, int32_t length) {
  // The bounds check comes first, so the comparison never reads past the end.
  return text.length() - at >= length && text.compare(at, length, tag, 0, length) == 0;
}

// Line terminators as ICU's "." excludes them.
bool isLineTerminator(char16_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool innerFits(const icu::UnicodeString& text, int32_t start, int32_t end, VocabTagRule rule) {
  // An empty tagged span never qualifies.
  if (end <= start) return false;
  for (int32_t i = start; i < end; ++i) {
    const char16_t c = text.charAt(i);
    // The definition rule accepts anything on one line; any other rule accepts only ASCII letters,
    // hyphens and apostrophes, so "don't" passes but "naïve" does not.
    if (rule == VocabTagRule::definition) {
      if (isLineTerminator(c)) return false;
    } else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'\'')) {
      return false;
    }
  }
  return true;
}

// Lower case, one code point at a time, so every index of the result is the
// same index in the original (a code point whose lower case would take
// another number of UTF-16 units stays as it is).
icu::UnicodeString lowercasedInPlace(const icu::UnicodeString& text) {
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    const UChar32 lower = u_tolower(c);
    // u_tolower maps one code point to one code point, so only the unit count can differ, and
    // those code points are kept as they are.
    out.append(U16_LENGTH(lower) == U16_LENGTH(c) ? lower : c);
    i += U16_LENGTH(c);
  }
  return out;
}

icu::UnicodeString fromUTF8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string VocabMarkup::displayText() const {
  std::string out;
  // Converts the stripped UTF-16 text to UTF-8.
  text.toUTF8String(out);
  return out;
}

VocabMarkup scanVocabMarkup(const icu::UnicodeString& raw, VocabTagRule rule) {
  VocabMarkup result;
  result.text = icu::UnicodeString(raw.length(), UChar32(0), 0);  // capacity only
  icu::UnicodeString& out = result.text;
  int32_t openAt = -1;  // where the inner text of the open tag starts in `out`
  const int32_t n = raw.length();
  int32_t i = 0;
  while (i < n) {
    const char16_t c = raw.charAt(i);
    if (c == u'<' && startsWithAt(raw, i, kOpenTag, kOpenLength)) {
      openAt = out.length();  // a second opening tag starts the pair afresh
      i += kOpenLength;
      continue;
    }
    if (c == u'<' && startsWithAt(raw, i, kCloseTag, kCloseLength)) {
      // The span is checked in the output, after references are decoded and nested tags removed.
      // For "a <vocab>run</vocab>", the output is "a run" with range {2, 3}. A closing tag with no
      // opening tag is dropped and adds no range.
      if (openAt >= 0 && innerFits(out, openAt, out.length(), rule))
        result.ranges.push_back(TextRange{openAt, out.length() - openAt});
      // The pair is closed here; an opening tag never closed by the end of the input yields no
      // range.
      openAt = -1;
      i += kCloseLength;
      continue;
    }
    if (c == u'&') {
      // The semicolon is searched for within 32 units starting at the ampersand.
      const int32_t window = std::min(n - i, kLongestReference);
      const int32_t semicolon = raw.indexOf(u';', i, window);
      // At least one character must sit between '&' and ';', and each must be '#' or an ASCII
      // letter or digit.
      bool plain = semicolon > i + 1;
      for (int32_t j = i + 1; plain && j < semicolon; ++j) {
        const char16_t r = raw.charAt(j);
        plain = r == u'#' || (r < 0x80 && std::isalnum(static_cast<unsigned char>(r)));
      }
      if (plain) {
        const icu::UnicodeString reference(raw, i, semicolon + 1 - i);
        const icu::UnicodeString decoded = unescapeHTML(reference);
        // A reference that unescapeHTML leaves unchanged falls through, and its '&' is copied as
        // text.
        if (decoded != reference) {
          out.append(decoded);
          i = semicolon + 1;
          continue;
        }
      }
    }
    // Plain text up to the next tag or reference is copied in one piece.
    int32_t next = i + 1;
    while (next < n && raw.charAt(next) != u'<' && raw.charAt(next) != u'&') ++next;
    // Copies the text up to the next '<' or '&'. A '<' or '&' that started no tag or reference is
    // copied as the first unit of the piece, since the scan starts at i + 1.
    out.append(raw, i, next - i);
    i = next;
  }
  return result;
}

// The ranges count UTF-16 units of the result text, not UTF-8 bytes of the input.
VocabMarkup scanVocabMarkup(std::string_view raw, VocabTagRule rule) { return scanVocabMarkup(fromUTF8(raw), rule); }

std::optional<std::vector<TextRange>> vocabularyRangesInEnDefinition(std::string_view text) {
  // Returns nullopt for empty input and for input with no qualifying span, never an empty vector.
  if (text.empty()) return std::nullopt;
  VocabMarkup markup = scanVocabMarkup(text, VocabTagRule::definition);
  if (markup.ranges.empty()) return std::nullopt;
  return std::move(markup.ranges);
}

std::string headwordPattern(std::string_view lowercasedHeadword) {
  // Every ASCII character other than a letter or a digit is escaped, so the
  // headword is literal text whatever it holds; other characters are never
  // special to ICU outside a set.
  std::string quoted;
  for (const char c : lowercasedHeadword) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u)) quoted += '\\';
    quoted += c;
  }
  const std::string h = "(" + quoted + ")";
  // Four alternatives cover the headword in the middle, at the start, at the end, or as the whole
  // text, each bounded by non-word characters. Matches include those separators, so the word's own
  // offset is found afterwards.
  return "[\\W]+" + h + "[\\W]+|^" + h + "[\\W]+|[\\W]+" + h + "$|^" + h + "$";
}

std::vector<TextRange> headwordRanges(const icu::UnicodeString& text, std::string_view headword) {
  std::vector<TextRange> ranges;
  // An empty headword or empty text gives no ranges.
  if (headword.empty() || text.isEmpty()) return ranges;
  const icu::UnicodeString word = lowercasedInPlace(fromUTF8(headword));
  std::string lowered;
  word.toUTF8String(lowered);
  const text_internal::SharedRegex expression(headwordPattern(lowered).c_str(), 0, "headword");
  // Both sides use the index-keeping lowercase, so offsets in the haystack are offsets in the
  // original text.
  const icu::UnicodeString haystack = lowercasedInPlace(text);
  const auto matches = expression.findAll(haystack);
  // No match result gives no ranges.
  if (!matches) return ranges;
  for (const auto& match : *matches) {
    const int32_t offset = haystack.indexOf(word, match.range.location, match.range.length);
    if (offset >= 0) ranges.push_back(TextRange{offset, word.length()});
  }
  return ranges;
}

namespace {

std::string asciiForm(std::string_view text, std::string_view skipping) {
  const icu::UnicodeString u = fromUTF8(text);
  const icu::UnicodeString skip = fromUTF8(skipping);
  std::string out;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    // Code points listed in skipping are removed.
    if (!skip.isEmpty() && skip.indexOf(c) >= 0) continue;
    // Non-ASCII code points all become '?', so "café" becomes "caf?", and different accented
    // letters compare equal.
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

float levenshtein(const std::string& a, const std::string& b) {
  // Returns 0 when either string is empty.
  if (a.empty() || b.empty()) return 0;
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row is kept: diagonal holds the previous row's value at j - 1 before it is overwritten.
    // For example, "kitten" and "sitting" give 3.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return static_cast<float>(row[b.size()]);
}

}  // namespace

float asciiLevenshteinDistanceWithString(std::string_view self, const std::optional<std::string>& other) {
  // Same as the overload below with nothing skipped.
  return asciiLevenshteinDistanceWithString(self, other, {});
}

float asciiLevenshteinDistanceWithString(std::string_view self, const std::optional<std::string>& other,
                                         std::string_view skipping) {
  // A missing second string gives 0.
  if (!other) return 0;
  return levenshtein(asciiForm(self, skipping), asciiForm(*other, skipping));
}

}  // namespace lum
