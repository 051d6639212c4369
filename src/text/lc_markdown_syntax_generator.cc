#include "lum/text/lc_markdown_syntax_generator.h"

#include <unicode/uchar.h>

#include <map>
#include <string_view>

#include "lum/platform/app_info.h"
#include "lum/text/html_entities.h"
#include "text/link_policy.h"
#include "text/text_chars.h"
#include "text/text_regex.h"

namespace lum {

using text_internal::SharedRegex;

namespace {

// The expressions of the dialect, letter for letter as posts were written
// against them. Several look wrong ("_..." takes any three characters, the
// bare-URL classes hold the letters of "&amp;" and "&quot;", "#" starts a
// header anywhere in a line); they are kept on purpose, and the tests pin
// them, because stored posts render the way these expressions read them.
struct Expressions {
  SharedRegex newlineRuns{R"re((\n)+)re", 0, "markdown line-feed runs"};
  SharedRegex definitions{R"re((\[\d+?\])(:\s?)((http|https)\://.+))re", 0, "markdown reference definitions"};
  SharedRegex uses{R"re((\[(.+?)\])(\[(\d+?)\]))re", 0, "markdown reference uses"};
  SharedRegex image{R"re((!\[.*?\]\()(.+?)(\))(\n?))re", 0, "markdown images"};
  SharedRegex link{R"re(\[([^\[]+)\]\(([^\)]+)\))re", 0, "markdown links"};
  SharedRegex url{
      R"re((ht|f)tp(s?)\:\/\/(([a-zA-Z0-9\-\._]+(\.[a-zA-Z0-9\-\._]+)+)|localhost)(\/?)([a-zA-Z0-9\-\.\?\,\'\/\\\+&amp;%\$#_]*)?([\d\w\.\/\%\+\-\=\&amp;\?\:\\\&quot;\'\,\|\~\;]*))re",
      0, "markdown bare URLs"};
  SharedRegex header{R"re((#+)(.+))re", UREGEX_MULTILINE, "markdown headers"};
  SharedRegex strong{R"re((\*\*|__)(.*?)\1)re", 0, "markdown strong"};
  SharedRegex emphasis{R"re(\*{1}(.*?)\*{1})re", 0, "markdown emphasis"};
  // A quote must follow a line feed, so a quote on the first line stays as written.
  SharedRegex quote{"\n" R"re((&gt;|\>)(.*))re", 0, "markdown quotes"};
  SharedRegex bullet{R"re((\s\-\s)(.+))re", UREGEX_MULTILINE, "markdown bullet items"};
  SharedRegex numbered{R"re([0-9]+\.\s{1}(.*))re", UREGEX_MULTILINE, "markdown numbered items"};
  SharedRegex replyQuote{R"re((^_)(.+)(_...))re", 0, "markdown reply quotes"};
  SharedRegex rule{R"re(((\n)+)(-+))re", 0, "markdown rules"};

  const SharedRegex* forType(LCMarkdownSyntaxType type) const {
    switch (type) {
      case LCMarkdownSyntaxType::image: return &image;
      case LCMarkdownSyntaxType::link: return &link;
      case LCMarkdownSyntaxType::url: return &url;
      case LCMarkdownSyntaxType::header: return &header;
      case LCMarkdownSyntaxType::strong: return &strong;
      case LCMarkdownSyntaxType::emphasis: return &emphasis;
      case LCMarkdownSyntaxType::quote: return &quote;
      case LCMarkdownSyntaxType::bulletItem: return &bullet;
      case LCMarkdownSyntaxType::numberedItem: return &numbered;
      case LCMarkdownSyntaxType::replyQuote: return &replyQuote;
      case LCMarkdownSyntaxType::rule: return &rule;
      case LCMarkdownSyntaxType::none: return nullptr;
    }
    return nullptr;
  }
};

const Expressions& expressions() {
  static const Expressions e;
  return e;
}

icu::UnicodeString groupText(const StyledText& text, TextRange range) {
  return icu::UnicodeString(text.string(), range.location, range.length);
}

// Replaces every "[n]" that names a recorded definition by "(URL)" in one
// pass over the text. The first definition of an index wins, as replacing
// definition by definition would leave nothing for a later one to replace.
icu::UnicodeString expandReferences(const icu::UnicodeString& text, const std::map<icu::UnicodeString, icu::UnicodeString>& urls) {
  if (urls.empty()) return text;
  icu::UnicodeString out;
  const int32_t n = text.length();
  int32_t copied = 0;
  for (int32_t i = text.indexOf(u'['); i >= 0; i = text.indexOf(u'[', i + 1)) {
    // The index is read by the rule of the expressions that found it: \d is
    // any decimal digit (full-width "１" from Chinese input included), not
    // only ASCII.
    int32_t j = i + 1;
    while (j < n && u_isdigit(text.char32At(j))) j += U16_LENGTH(text.char32At(j));
    if (j == i + 1 || j >= n || text[j] != u']') continue;
    auto it = urls.find(icu::UnicodeString(text, i, j + 1 - i));
    if (it == urls.end()) continue;
    out.append(text, copied, i - copied);
    out.append(u'(').append(it->second).append(u')');
    copied = j + 1;
    i = j;
  }
  out.append(text, copied, n - copied);
  return out;
}

icu::UnicodeString replaceReferenceUses(const icu::UnicodeString& text,
                                        const std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>>& pairs) {
  auto uses = expressions().uses.findAll(text);
  if (!uses) return text;
  // The first pair of an index is the one a use takes; looked up, not
  // searched, so many uses of an unknown index cost no scan of every pair.
  std::map<icu::UnicodeString, icu::UnicodeString> firstURL;
  for (const auto& [pairIndex, url] : pairs) firstURL.emplace(pairIndex, url);
  std::map<icu::UnicodeString, icu::UnicodeString> used;
  for (const TextMatch& use : *uses) {
    if (!use.has(3)) continue;
    icu::UnicodeString index(text, use.group(3).location, use.group(3).length);
    if (used.count(index)) continue;
    auto pair = firstURL.find(index);
    if (pair != firstURL.end()) used.emplace(index, pair->second);
  }
  return expandReferences(text, used);
}

// Every CR LF pair as one line feed, in one pass (replacing pair by pair in
// place moves the rest of the text each time).
icu::UnicodeString crlfToLineFeeds(const icu::UnicodeString& text) {
  int32_t pair = text.indexOf(u"\r\n", 2, 0);
  if (pair < 0) return text;
  icu::UnicodeString out;
  int32_t copied = 0;
  for (; pair >= 0; pair = text.indexOf(u"\r\n", 2, copied)) {
    out.append(text, copied, pair - copied).append(u'\n');
    copied = pair + 2;
  }
  return out.append(text, copied, text.length() - copied);
}

bool contains(const icu::UnicodeString& text, std::u16string_view what) {
  return text.indexOf(what.data(), static_cast<int32_t>(what.size()), 0) >= 0;
}

// Whether the expression of `type` can match anywhere in `text`: each needs
// a character, or a pair of them, that most posts lack, and looking for
// that costs a fraction of a search. False only where the expression
// certainly finds nothing, so skipping the pass leaves the result unchanged.
bool mayMatch(LCMarkdownSyntaxType type, const icu::UnicodeString& text) {
  switch (type) {
    case LCMarkdownSyntaxType::none: return false;
    case LCMarkdownSyntaxType::image: return contains(text, u"![");
    case LCMarkdownSyntaxType::link: return contains(text, u"](");
    case LCMarkdownSyntaxType::url: return contains(text, u"://");
    case LCMarkdownSyntaxType::header: return text.indexOf(u'#') >= 0;
    case LCMarkdownSyntaxType::strong: return contains(text, u"**") || contains(text, u"__");
    case LCMarkdownSyntaxType::emphasis: return text.indexOf(u'*') >= 0;
    case LCMarkdownSyntaxType::quote: return contains(text, u"\n>") || contains(text, u"\n&gt;");
    case LCMarkdownSyntaxType::bulletItem: return text.indexOf(u'-') >= 0;
    case LCMarkdownSyntaxType::numberedItem:
      // "[0-9]+\." needs an ASCII digit right before a full stop.
      for (int32_t i = text.indexOf(u'.', 1); i > 0; i = text.indexOf(u'.', i + 1)) {
        if (text[i - 1] >= u'0' && text[i - 1] <= u'9') return true;
      }
      return false;
    // "^" without the multi-line option anchors at the start of the text only.
    case LCMarkdownSyntaxType::replyQuote: return !text.isEmpty() && text[0] == u'_';
    case LCMarkdownSyntaxType::rule: return contains(text, u"\n-");
  }
  return true;
}

icu::UnicodeString normalise(const icu::UnicodeString& input) {
  icu::UnicodeString text = crlfToLineFeeds(input);
  // Replacing each run of line feeds by one changes nothing without a run of two.
  if (contains(text, u"\n\n")) text = expressions().newlineRuns.replaceAll(text, u"\n");
  text = text_internal::trimWhitespaceAndNewlines(unescapeHTML(text));

  // A definition is "[digits]:" followed by a URL.
  if (!contains(text, u"]:")) return text;
  auto definitions = expressions().definitions.findAll(text);
  if (!definitions || definitions->empty()) return text;

  std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>> pairs;
  for (const TextMatch& d : *definitions) {
    if (!d.has(1) || !d.has(3)) continue;
    pairs.emplace_back(icu::UnicodeString(text, d.group(1).location, d.group(1).length),
                       icu::UnicodeString(text, d.group(3).location, d.group(3).length));
  }
  // Everything from the first definition on is the reference list, not body.
  text = text_internal::trimWhitespaceAndNewlines(icu::UnicodeString(text, 0, definitions->front().range.location));
  return replaceReferenceUses(text, pairs);
}

}  // namespace

LCMarkdownSyntaxGenerator::LCMarkdownSyntaxGenerator(bool tablet) : tablet_(tablet) { (void)expressions(); }

LCMarkdownSyntaxGenerator& LCMarkdownSyntaxGenerator::defaultGenerator() {
  static LCMarkdownSyntaxGenerator generator(DeviceInfo::current().model.rfind("iPad", 0) == 0);
  return generator;
}

TextAttributes LCMarkdownSyntaxGenerator::baseAttributes() const {
  TextAttributes a;
  a.font = TextFont{"HelveticaNeue", size(14, 20), false, false};
  a.paragraphStyle = ParagraphStyle{TextAlignment::left, size(5, 14), size(10, 22), 0, 0};
  a.color = kMarkdownSummaryTextColor;
  return a;
}

ParagraphStyle LCMarkdownSyntaxGenerator::listParagraphStyle() const {
  return ParagraphStyle{TextAlignment::left, size(5, 14), size(10, 22), size(14, 20), size(14, 20)};
}

TextAttributes LCMarkdownSyntaxGenerator::attributesForType(LCMarkdownSyntaxType type) const {
  TextAttributes a;
  switch (type) {
    case LCMarkdownSyntaxType::link:
    case LCMarkdownSyntaxType::url:
      a.color = kMarkdownGreenColor;
      a.underline = UnderlineStyle::single;
      break;
    case LCMarkdownSyntaxType::header:
      a.font = TextFont{"Helvetica-Bold", size(16, 22), true, false};
      break;
    case LCMarkdownSyntaxType::strong:
      a.font = TextFont{"HelveticaNeue-Bold", size(14, 20), true, false};
      break;
    case LCMarkdownSyntaxType::emphasis:
      a.font = TextFont{"HelveticaNeue", size(14, 20), false, true};
      break;
    case LCMarkdownSyntaxType::quote:
    case LCMarkdownSyntaxType::bulletItem:
    case LCMarkdownSyntaxType::numberedItem:
      a.paragraphStyle = listParagraphStyle();
      break;
    case LCMarkdownSyntaxType::replyQuote:
      a.font = TextFont{"HelveticaNeue", size(12, 18), false, true};
      a.color = kMarkdownLightTextColor;
      a.paragraphStyle = ParagraphStyle{TextAlignment::left, size(5, 14), size(10, 22), 0, 0};
      break;
    case LCMarkdownSyntaxType::none:
    case LCMarkdownSyntaxType::image:
    case LCMarkdownSyntaxType::rule:
      break;
  }
  return a;
}

std::optional<LCMarkdownSyntaxModel> LCMarkdownSyntaxGenerator::modelFor(const StyledText& text, const TextMatch& result,
                                                                         LCMarkdownSyntaxType type) const {
  LCMarkdownSyntaxModel model;
  if (!replacementFor(text, result, type, model)) return std::nullopt;
  model.result = result;
  return model;
}

bool LCMarkdownSyntaxGenerator::replacementFor(const StyledText& text, const TextMatch& result, LCMarkdownSyntaxType type,
                                               LCMarkdownSyntaxModel& model) const {
  model.type = type;
  model.linkString.reset();
  auto need = [&](std::initializer_list<size_t> groups) {
    for (size_t g : groups) {
      if (!result.has(g)) return false;
    }
    return true;
  };
  switch (type) {
    case LCMarkdownSyntaxType::none:
      return false;
    case LCMarkdownSyntaxType::image:
      if (!need({2})) return false;
      model.foundString = StyledText(icu::UnicodeString(u" "));
      model.linkString = toUTF8(groupText(text, result.group(2)));
      break;
    case LCMarkdownSyntaxType::link:
      if (!need({1, 2})) return false;
      model.foundString = text.substring(result.group(1));
      model.linkString = toUTF8(groupText(text, result.group(2)));
      break;
    case LCMarkdownSyntaxType::url:
      model.foundString = text.substring(result.range);
      model.linkString = toUTF8(groupText(text, result.range));
      break;
    case LCMarkdownSyntaxType::header: {
      if (!need({2})) return false;
      // Copied without its "#"s in one pass: removing them in place moves
      // the rest of the title at every one.
      const TextRange group = result.group(2);
      icu::UnicodeString title;
      for (int32_t i = group.location; i < group.end(); ++i) {
        if (text.string()[i] != u'#') title.append(text.string()[i]);
      }
      model.foundString = StyledText(title, text.attributesAt(result.group(2).location));
      break;
    }
    case LCMarkdownSyntaxType::strong:
      if (!need({2})) return false;
      model.foundString = text.substring(result.group(2));
      break;
    case LCMarkdownSyntaxType::emphasis:
      if (!need({1})) return false;
      model.foundString = text.substring(result.group(1));
      break;
    case LCMarkdownSyntaxType::quote:
      if (!need({2})) return false;
      model.foundString = StyledText(icu::UnicodeString(u"\n"));
      model.foundString.append(text.substring(result.group(2)));
      break;
    case LCMarkdownSyntaxType::bulletItem: {
      if (!need({2})) return false;
      TextAttributes bold;
      bold.font = TextFont{"", size(14, 20), true, false};
      model.foundString = StyledText(icu::UnicodeString(u" \u00B7 "), bold);
      model.foundString.append(text.substring(result.group(2)));
      break;
    }
    case LCMarkdownSyntaxType::numberedItem:
      model.foundString = text.substring(result.range);
      break;
    case LCMarkdownSyntaxType::replyQuote: {
      if (!need({2})) return false;
      icu::UnicodeString quoted = groupText(text, result.group(2));
      quoted.append(u" ...");
      TextAttributes light;
      light.color = kMarkdownLightTextColor;
      light.paragraphStyle = ParagraphStyle{TextAlignment::left, size(5, 14), size(10, 22), 0, 0};
      model.foundString = StyledText(quoted, light);
      break;
    }
    case LCMarkdownSyntaxType::rule:
      model.foundString = StyledText();
      break;
  }
  return true;
}

std::vector<LCMarkdownSyntaxModel> LCMarkdownSyntaxGenerator::syntaxModelsForText(const StyledText& text,
                                                                                LCMarkdownSyntaxType type) const {
  std::vector<LCMarkdownSyntaxModel> models;
  const SharedRegex* regex = expressions().forType(type);
  if (!regex) return models;
  auto matches = regex->findAll(text.string());
  if (!matches) return models;
  models.reserve(matches->size());
  for (const TextMatch& m : *matches) {
    if (auto model = modelFor(text, m, type)) models.push_back(std::move(*model));
  }
  return models;
}

void LCMarkdownSyntaxGenerator::foundInAttributedString(const StyledText& text, const TextMatch& result,
                                                        LCMarkdownSyntaxType type, const FoundBlock& block) const {
  auto model = modelFor(text, result, type);
  if (!block) return;
  if (!model) {
    block(std::nullopt, std::nullopt);
    return;
  }
  block(model->foundString, model->linkString);
}

std::string LCMarkdownSyntaxGenerator::parseToTypical(std::string_view text) const {
  return toUTF8(normalise(toUnicode(text)));
}

void LCMarkdownSyntaxGenerator::parseToTypical(std::string_view text, const TextBlock& block) const {
  std::string result = parseToTypical(text);
  if (block) block(result);
}

void LCMarkdownSyntaxGenerator::replaceToTypical(std::string_view text, const std::vector<Json>& replaceArray,
                                                 const TextBlock& block) const {
  std::vector<std::pair<icu::UnicodeString, icu::UnicodeString>> pairs;
  for (const Json& item : replaceArray) {
    auto index = jsonString(item, kLCMarkdownLinkIndexKey);
    auto url = jsonString(item, kLCMarkdownLinkContentKey);
    if (index && url) pairs.emplace_back(toUnicode(*index), toUnicode(*url));
  }
  std::string result = toUTF8(replaceReferenceUses(toUnicode(text), pairs));
  if (block) block(result);
}

StyledText LCMarkdownSyntaxGenerator::startParse(std::string_view text) const {
  StyledText current(normalise(toUnicode(text)), baseAttributes());
  LCMarkdownSyntaxModel model;
  for (int kind = 0; kind <= static_cast<int>(LCMarkdownSyntaxType::rule); ++kind) {
    const auto type = static_cast<LCMarkdownSyntaxType>(kind);
    if (!mayMatch(type, current.string())) continue;
    const SharedRegex* regex = expressions().forType(type);
    if (!regex) continue;
    const TextAttributes added = attributesForType(type);
    // Matches are disjoint and in text order, so building the result left to
    // right as they are found gives what replacing them one by one (shifting
    // later ranges by the length each replacement changed) gives, in linear
    // time and without keeping them. No replacement is longer than its match.
    StyledText next;
    bool replaced = false;
    int32_t copied = 0;
    const bool complete = regex->forEachMatch(current.string(), [&](const TextMatch& match) {
      if (!replacementFor(current, match, type, model)) return;
      if (!replaced) {
        next.reserve(current.length());
        replaced = true;
      }
      next.append(current, TextRange{copied, match.range.location - copied});
      StyledText piece = std::move(model.foundString);
      TextAttributes style = added;
      if (type == LCMarkdownSyntaxType::link || type == LCMarkdownSyntaxType::url) {
        if (model.linkString && text_internal::mayCarryLink(*model.linkString)) style.link = std::move(*model.linkString);
      } else if (type == LCMarkdownSyntaxType::image) {
        if (model.linkString && !text_internal::hasUnsafeScheme(*model.linkString)) {
          style.image = std::move(*model.linkString);
        }
        next.append(StyledText(icu::UnicodeString(u"\u200B")));
      }
      piece.addAttributes(style, TextRange{0, piece.length()});
      next.append(std::move(piece));
      copied = match.range.end();
    });
    // A pass that ran out of its budget leaves the text as it was.
    if (!complete || !replaced) continue;
    next.append(current, TextRange{copied, current.length() - copied});
    current = std::move(next);
  }
  return current;
}

void LCMarkdownSyntaxGenerator::startParse(std::string_view text, const StyledTextBlock& block) const {
  StyledText result = startParse(text);
  if (block) block(result);
}

}  // namespace lum
