// The community markdown dialect: forum posts, thread bodies and messages
// with numbered link references, turned into styled text for display.
//
// LCMarkdownSyntaxGenerator owns its configuration (phone or tablet sizes) and
// nothing else; it persists nothing. The expressions of the dialect are
// compiled once per process and shared read-only, so any number of threads
// may parse at once, on one generator or several. Every completion block is
// called exactly once, synchronously, on the calling thread, before the
// method returns.
//
// Parsing is bounded: each pass searches under a budget of regular-expression
// engine steps proportional to the text's length (counted, never timed, so a
// text styles the same way on every machine). A pass that runs out of budget
// on hostile input leaves the text as it was for that pass and logs one line;
// ordinary posts never come near the budget.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/json.h"
#include "lum/text/styled_text.h"
#include "lum/text/text_match.h"

namespace lum {

// Keys of one recorded reference definition ([1] -> URL).
inline constexpr const char* kLCMarkdownLinkIndexKey = "LCMarkdownLinkIndexKey";
inline constexpr const char* kLCMarkdownLinkContentKey = "LCMarkdownLinkContentKey";

// The syntax kinds, numbered in the order the styling passes apply them.
enum class LCMarkdownSyntaxType : int {
  none = 0,  // has no expression and finds nothing
  image = 1,
  link = 2,
  url = 3,
  header = 4,
  strong = 5,
  emphasis = 6,
  quote = 7,
  bulletItem = 8,
  numberedItem = 9,
  replyQuote = 10,
  rule = 11,
};

// One match of one syntax kind.
struct LCMarkdownSyntaxModel {
  LCMarkdownSyntaxType type = LCMarkdownSyntaxType::none;
  TextMatch result;        // positions in the text the pass started from
  StyledText foundString;  // what replaces the match
  std::optional<std::string> linkString;
};

// The theme colour roles the styling uses.
inline constexpr const char* kMarkdownGreenColor = "lumioGreen";
inline constexpr const char* kMarkdownSummaryTextColor = "lumioFontColorSummary";
inline constexpr const char* kMarkdownLightTextColor = "lumioFontColorLight";

class LCMarkdownSyntaxGenerator {
 public:
  using StyledTextBlock = std::function<void(const StyledText& result)>;
  using TextBlock = std::function<void(const std::string& result)>;
  using FoundBlock =
      std::function<void(const std::optional<StyledText>& foundString, const std::optional<std::string>& linkString)>;

  // `tablet` selects the larger sizes of every font and spacing.
  explicit LCMarkdownSyntaxGenerator(bool tablet = false);
  LCMarkdownSyntaxGenerator(const LCMarkdownSyntaxGenerator&) = delete;
  LCMarkdownSyntaxGenerator& operator=(const LCMarkdownSyntaxGenerator&) = delete;

  // The shared instance, created on first use; it takes tablet sizes when the
  // device model (DeviceInfo) is an iPad.
  static LCMarkdownSyntaxGenerator& defaultGenerator();

  bool isTablet() const { return tablet_; }

  // Markdown text (UTF-8) in, styled text out.
  void startParse(std::string_view text, const StyledTextBlock& block) const;
  StyledText startParse(std::string_view text) const;

  // Normalises line breaks, entities and outer white space, drops the
  // reference definitions at the end and turns reference uses into inline
  // links.
  void parseToTypical(std::string_view text, const TextBlock& block) const;
  std::string parseToTypical(std::string_view text) const;

  // Turns reference uses ("[text][1]") into inline links, given the recorded
  // definitions (objects with kLCMarkdownLinkIndexKey and
  // kLCMarkdownLinkContentKey).
  void replaceToTypical(std::string_view text, const std::vector<Json>& replaceArray, const TextBlock& block) const;

  // Every model of one kind in `text`, in text order. Matches whose needed
  // groups did not take part yield no model; a search that ran out of its
  // budget yields none at all (logged).
  std::vector<LCMarkdownSyntaxModel> syntaxModelsForText(const StyledText& text, LCMarkdownSyntaxType type) const;

  // The replacement and link of one match; both absent when the match yields
  // no model.
  void foundInAttributedString(const StyledText& text, const TextMatch& result, LCMarkdownSyntaxType type,
                               const FoundBlock& block) const;

  // The style of the whole text before any pass.
  TextAttributes baseAttributes() const;
  // The attributes added over the replacement of each kind (without the link).
  TextAttributes attributesForType(LCMarkdownSyntaxType type) const;

 private:
  double size(double phone, double tablet) const { return tablet_ ? tablet : phone; }
  std::optional<LCMarkdownSyntaxModel> modelFor(const StyledText& text, const TextMatch& result,
                                                LCMarkdownSyntaxType type) const;
  // What replaces `result` and its link, into `model` (its result untouched);
  // false when the match yields no model.
  bool replacementFor(const StyledText& text, const TextMatch& result, LCMarkdownSyntaxType type,
                      LCMarkdownSyntaxModel& model) const;
  ParagraphStyle listParagraphStyle() const;

  bool tablet_;
};

}  // namespace lum
