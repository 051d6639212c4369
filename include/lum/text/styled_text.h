// Styled text: a string in UTF-16 code units with runs of attributes over it.
//
// Every index and range counts UTF-16 code units, as the text views that draw
// these values do: an emoji outside the Basic Multilingual Plane takes two.
// Attributes are plain values (a font, a theme colour role, underline, a
// paragraph style, a link URL, a picture URL); what a colour role or a font
// looks like is decided by the presentation layer when the text is drawn.
//
// A StyledText owns its string and its runs and nothing else; it persists
// nothing. Thread safety: a value type. Const members may be called from
// several threads at once on one value; any mutation needs the caller's own
// synchronisation. Copies are independent (the string buffer is shared until
// one side writes; attribute sets are immutable and shared between runs,
// copies and substrings, so a run costs a pointer, not a set of its own).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

namespace lum {

// {location, length} in UTF-16 code units.
struct TextRange {
  int32_t location = 0;
  int32_t length = 0;

  int32_t end() const { return location + length; }
  bool contains(int32_t index) const { return index >= location && index < end(); }
  bool operator==(const TextRange&) const = default;
};

// The name the platform's link attribute goes by, and the picture attribute.
inline constexpr const char* kLinkAttributeName = "NSLink";
inline constexpr const char* kImageAttributedName = "kImageAttributedName";

// A font by name. An empty family means the system font of that weight.
struct TextFont {
  std::string family;
  double size = 0;
  bool bold = false;
  bool oblique = false;  // slanted by an oblique text matrix when drawn

  bool operator==(const TextFont&) const = default;
};

enum class TextAlignment { left, center, right, justified, natural };

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::natural;
  double lineSpacing = 0;
  double paragraphSpacing = 0;
  double firstLineHeadIndent = 0;
  double headIndent = 0;

  bool operator==(const ParagraphStyle&) const = default;
};

enum class UnderlineStyle { none, single };

// The attributes at one place of the text. An absent member is not set there
// (the view's default applies when drawing).
struct TextAttributes {
  std::optional<TextFont> font;
  // A theme colour role such as "lumioGreen"; its value comes from the theme.
  std::optional<std::string> color;
  std::optional<UnderlineStyle> underline;
  std::optional<ParagraphStyle> paragraphStyle;
  std::optional<std::string> link;   // kLinkAttributeName
  std::optional<std::string> image;  // kImageAttributedName

  // Each member set in `other` replaces this one's.
  void merge(const TextAttributes& other);
  bool empty() const;
  bool operator==(const TextAttributes&) const = default;
};

class StyledText {
 public:
  struct Run {
    TextRange range;
    TextAttributes attributes;
    bool operator==(const Run&) const = default;
  };

  StyledText() = default;
  explicit StyledText(icu::UnicodeString text, TextAttributes attributes = {});
  static StyledText fromUTF8(std::string_view text, TextAttributes attributes = {});

  const icu::UnicodeString& string() const { return text_; }
  int32_t length() const { return text_.length(); }
  bool isEmpty() const { return text_.isEmpty(); }
  // The text as UTF-8, without attributes.
  std::string plainText() const;

  // Replaces the characters in `range` (clamped to the text) by `with`,
  // attributes included.
  void replaceCharacters(TextRange range, const StyledText& with);
  void insert(const StyledText& text, int32_t index);
  void append(const StyledText& text);
  // Appends `text`, taking over its runs instead of copying them.
  void append(StyledText&& text);
  // Appends the characters of `source` in `range` (clamped to it) with their
  // attributes: substring(range) appended, without the intermediate copy.
  void append(const StyledText& source, TextRange range);
  // Makes room for `capacity` UTF-16 units, so appending up to that length
  // never moves the text.
  void reserve(int32_t capacity);
  // Merges `attributes` into every run over `range` (clamped to the text).
  void addAttributes(const TextAttributes& attributes, TextRange range);
  // Replaces every attribute over `range` by `attributes`.
  void setAttributes(const TextAttributes& attributes, TextRange range);

  // The attributes at `index` and, when asked, the longest range around it
  // with the same attributes. An index outside the text gives no attributes
  // and the empty range at the index.
  TextAttributes attributesAt(int32_t index, TextRange* effectiveRange = nullptr) const;
  StyledText substring(TextRange range) const;
  // The runs in text order; neighbouring runs always differ.
  std::vector<Run> runs() const;

  bool operator==(const StyledText& other) const;

 private:
  // Attribute sets are never changed once made; a change makes a new set.
  using SharedAttributes = std::shared_ptr<const TextAttributes>;
  // Start of each run -> its attributes. Ordered by start, so finding,
  // splitting and merging runs at any place costs a logarithmic step, however
  // many runs the text has and in whatever order they are styled.
  using Spans = std::map<int32_t, SharedAttributes>;

  static SharedAttributes share(TextAttributes attributes);
  static bool same(const SharedAttributes& a, const SharedAttributes& b) { return a == b || *a == *b; }

  TextRange clamp(TextRange range) const;
  // The span holding `index` (index < length).
  Spans::const_iterator spanAt(int32_t index) const;
  // Makes a span start exactly at `index` and returns it (end() at or past the end).
  Spans::iterator splitAt(int32_t index);
  // Merges equal neighbours from the span before `from` through `to` (inclusive; end() means the last).
  void coalesce(Spans::iterator from, Spans::iterator to);

  icu::UnicodeString text_;
  // Contiguous spans covering [0, length); empty when the text is empty.
  Spans spans_;
};

// UTF-8 <-> UTF-16 conversions used across the text helpers.
icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUTF8(const icu::UnicodeString& text);

}  // namespace lum
