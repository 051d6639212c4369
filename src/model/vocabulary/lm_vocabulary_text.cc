// The derived texts of words and examples.
#include <algorithm>

#include "lum/model/vocabulary/lm_vocabulary.h"
#include "lum/platform/app_info.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/vocabulary/vocabulary_range.h"
#include "text/text_chars.h"

namespace lum {
namespace {

// A member that jsonString does not return reads as an empty string.
std::string stringMember(const Json& item, const char* key) {
  return jsonString(item, key).value_or("");
}

// Trims only the space character, e.g. "  n. run " gives "n. run"; a text of spaces alone gives an
// empty string.
std::string trimSpaces(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  const size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

// Unlike trimSpaces this removes all white space and newlines.
std::string trimWhitespace(const std::string& text) {
  const auto u = icu::UnicodeString::fromUTF8(text);
  std::string out;
  text_internal::trimWhitespaceAndNewlines(u).toUTF8String(out);
  return out;
}

// Only an array counts; a member of another type is treated as absent.
const Json* definitionList(const Json& definitions, const char* key) {
  if (!definitions.is_object()) return nullptr;
  const Json* list = jsonMember(definitions, key);
  return list && list->is_array() ? list : nullptr;
}

size_t countOf(const Json* list) { return list ? list->size() : 0; }

// Joins at most limit formatted items with newlines; a null list gives an empty string.
std::string joinFormatted(const Json* list, size_t limit) {
  std::string out;
  for (size_t i = 0; list && i < list->size() && i < limit; ++i) {
    if (i) out += "\n";
    out += LMVocabulary::formattedDefinition((*list)[i]);
  }
  return out;
}

// pos immediately followed by defn, as the single Chinese item is written.
std::string joinedItem(const Json& item) {
  if (!item.is_object()) return "";
  // A non-object item gives an empty string.
  return stringMember(item, "pos") + stringMember(item, "defn");
}

bool isTablet() { return DeviceInfo::current().model == "iPad"; }

// Definition items are 18 points on a tablet and 14 otherwise.
double itemFontSize() { return isTablet() ? 18 : 14; }

TextAttributes colored(const char* color, std::string family) {
  TextAttributes a;
  a.color = color;
  a.font = TextFont{std::move(family), itemFontSize(), false, false};
  return a;
}

// The part of speech and a space in the light color, then the definition in the title color; with
// no pos there is no prefix.
StyledText chineseItem(const Json& item) {
  StyledText out;
  const std::string pos = stringMember(item, "pos");
  if (!pos.empty()) out.append(StyledText::fromUTF8(pos + " ", colored(kVocabLightColor, "")));
  out.append(StyledText::fromUTF8(stringMember(item, "defn"), colored(kVocabTitleColor, "")));
  return out;
}

// An optional number like "2. ", then the part of speech in the English font, then the definition
// with its markup removed.
StyledText englishItem(const Json& item, std::optional<size_t> number) {
  StyledText out;
  if (number) out.append(StyledText::fromUTF8(std::to_string(*number) + ". ", colored(kVocabLightColor, "")));
  const std::string pos = stringMember(item, "pos");
  if (!pos.empty()) out.append(StyledText::fromUTF8(pos + " ", colored(kVocabLightColor, kVocabEnglishFontName)));
  const int32_t start = out.length();
  VocabMarkup markup = scanVocabMarkup(stringMember(item, "defn"), VocabTagRule::definition);
  out.append(StyledText(markup.text, colored(kVocabSummaryColor, kVocabEnglishFontName)));
  TextAttributes green;
  green.color = kVocabGreenColor;
  // Markup ranges count from the start of the definition, so they are shifted by its offset, e.g.
  // prefix "2. n. " of length 6 turns range {0,3} into {6,3}.
  for (const TextRange& r : markup.ranges) out.addAttributes(green, TextRange{start + r.location, r.length});
  return out;
}

// Items are joined by newlines and one paragraph style covers the whole text; an empty result gets
// no style, since a zero-length range is skipped.
StyledText joined(const std::vector<StyledText>& items, ParagraphStyle style) {
  StyledText out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(StyledText::fromUTF8("\n"));
    out.append(items[i]);
  }
  TextAttributes paragraph;
  paragraph.paragraphStyle = style;
  if (out.length() > 0) out.addAttributes(paragraph, TextRange{0, out.length()});
  return out;
}

ParagraphStyle spacing(double paragraphSpacing, double lineSpacing) {
  ParagraphStyle style;
  style.paragraphSpacing = paragraphSpacing;
  style.lineSpacing = lineSpacing;
  return style;
}

}  // namespace

// ---- LMVocabulary ----

std::string LMVocabulary::pronunciation() const { return getPronunciation(LMUserInfoStore::getAudioSetting()); }

std::string LMVocabulary::getPronunciation(int64_t audioSetting) const {
  if (!pronunciations.is_object() || pronunciations.empty()) return "";
  // Audio setting 2 selects the "uk" pronunciation and any other the "us"; an empty or non-object
  // map gives an empty string.
  return jsonString(pronunciations, audioSetting == 2 ? "uk" : "us").value_or("");
}

// pos, a space, then defn, trimmed of spaces so a missing pos or defn leaves no stray space.
std::string LMVocabulary::formattedDefinition(const Json& item) {
  if (!item.is_object()) return "";
  std::string out;
  const std::string pos = stringMember(item, "pos");
  const std::string defn = stringMember(item, "defn");
  if (!pos.empty()) out += pos + " ";
  if (!defn.empty()) out += defn;
  return trimSpaces(out);
}

std::string LMVocabulary::getCnDefinition() const {
  // Once definitions is an object it is the only source, and a missing cn list gives an empty
  // string; cn_definition is used only when definitions is not an object.
  if (definitions.is_object()) return joinFormatted(definitionList(definitions, "cn"), SIZE_MAX);
  return joinedItem(cn_definition);
}

// Reads only definitions, never cn_definition; a limit of 0 or less gives an empty string.
std::string LMVocabulary::getCnDefinitionWithLimitCount(int64_t limit) const {
  if (limit <= 0) return "";
  return joinFormatted(definitionList(definitions, "cn"), static_cast<size_t>(limit));
}

std::string LMVocabulary::getCurrentCnDefinition() const {
  if (definitions.is_object()) {
    const Json* list = definitionList(definitions, "cn");
    // An empty or missing list gives an empty string without consulting cn_definition.
    if (countOf(list) == 0) return "";
    // An in-range sense_id picks that item; a missing or out-of-range one falls through to
    // cn_definition.
    if (sense_id && *sense_id >= 0 && static_cast<size_t>(*sense_id) < list->size())
      return formattedDefinition((*list)[static_cast<size_t>(*sense_id)]);
  }
  return joinedItem(cn_definition);
}

std::string LMVocabulary::getCurrentEnDefinition() const {
  if (definitions.is_object()) {
    const Json* list = definitionList(definitions, "en");
    // Unlike the Chinese form, no sense_id gives an empty string and an out-of-range one falls
    // back to item 0.
    if (!sense_id || countOf(list) == 0) return "";
    const size_t index =
        (*sense_id >= 0 && static_cast<size_t>(*sense_id) < list->size()) ? static_cast<size_t>(*sense_id) : 0;
    return formattedDefinition((*list)[index]);
  }
  if (!en_definition.is_object()) return "";
  const std::string pos = stringMember(en_definition, "pos");
  const std::string defn = stringMember(en_definition, "defn");
  // The single-item form adds a dot after pos when it lacks one, e.g. "n" and "run" give "n. run"
  // while "v." stays "v. run"; an empty pos or defn gives defn alone.
  if (pos.empty() || defn.empty()) return defn;
  return pos + (pos.back() == '.' ? "" : ".") + " " + defn;
}

namespace {

// The current English definition as written, trimmed in the single-item case.
std::string currentEnSource(const LMVocabulary& word) {
  const std::string raw = word.getCurrentEnDefinition();
  return word.definitions.is_object() ? raw : trimWhitespace(raw);
}

}  // namespace

// Strips definition markup from the current English text, giving the text the highlight ranges
// refer to.
std::string LMVocabulary::getCurrentEnFormattedDefinition() const {
  return scanVocabMarkup(currentEnSource(*this), VocabTagRule::definition).displayText();
}

// Markup ranges come first, then headword matches in the stripped text that are not already
// present; with none at all the result is nothing rather than an empty list.
std::optional<std::vector<TextRange>> LMVocabulary::getActualVocabHighlightRanges() const {
  VocabMarkup markup = scanVocabMarkup(currentEnSource(*this), VocabTagRule::definition);
  std::vector<TextRange> ranges = std::move(markup.ranges);
  for (const TextRange& r : headwordRanges(markup.text, content.value_or(""))) {
    if (std::find(ranges.begin(), ranges.end(), r) == ranges.end()) ranges.push_back(r);
  }
  if (ranges.empty()) return std::nullopt;
  return ranges;
}

StyledText LMVocabulary::getCurrentEnAttributedDefinition() const {
  StyledText out = StyledText::fromUTF8(getCurrentEnFormattedDefinition());
  TextAttributes highlight;
  highlight.color = kVocabHighlightColor;
  for (const TextRange& r : getActualVocabHighlightRanges().value_or(std::vector<TextRange>{})) {
    // Empty ranges and ranges reaching past the text are skipped, so addAttributes only sees
    // ranges inside the text.
    if (r.location >= 0 && r.length > 0 && r.end() <= out.length()) out.addAttributes(highlight, r);
  }
  return out;
}

std::vector<StyledText> LMVocabulary::getAllCnDefinitions() const {
  std::vector<StyledText> out;
  // As with the plain text, a definitions object is the only source once present, even when it
  // holds no cn list.
  if (definitions.is_object()) {
    if (const Json* list = definitionList(definitions, "cn"))
      for (const Json& item : *list) out.push_back(chineseItem(item));
    return out;
  }
  if (cn_definition.is_object()) out.push_back(chineseItem(cn_definition));
  return out;
}

std::vector<StyledText> LMVocabulary::getAllEnDefinitions() const {
  std::vector<StyledText> out;
  if (definitions.is_object()) {
    const Json* list = definitionList(definitions, "en");
    if (!list) return out;
    std::vector<const Json*> items;
    for (const Json& item : *list) items.push_back(&item);
    // A sense_id above 0 moves that item to the front and keeps the rest in order, e.g. A, B, C
    // with sense_id 2 become C, A, B; numbers follow the new order.
    if (sense_id && *sense_id > 0 && static_cast<size_t>(*sense_id) < items.size()) {
      const auto current = items.begin() + *sense_id;
      std::rotate(items.begin(), current, current + 1);
    }
    // Numbers appear only when there are two or more items.
    const bool numbered = items.size() > 1;
    for (size_t i = 0; i < items.size(); ++i)
      out.push_back(englishItem(*items[i], numbered ? std::optional<size_t>(i + 1) : std::nullopt));
    return out;
  }
  if (en_definition.is_object()) out.push_back(englishItem(en_definition, std::nullopt));
  return out;
}

std::vector<StyledText> LMVocabulary::getAllEnAndCnDefinitions() const {
  const std::vector<StyledText> english = getAllEnDefinitions();
  const std::vector<StyledText> chinese = getAllCnDefinitions();
  std::vector<StyledText> out;
  TextAttributes paragraph;
  paragraph.paragraphStyle = spacing(6, 2);
  // Pairs English item i with Chinese item i; extra Chinese items are dropped, and with no English
  // items the result is empty.
  for (size_t i = 0; i < english.size(); ++i) {
    StyledText item = english[i];
    if (i < chinese.size()) {
      item.append(StyledText::fromUTF8("\n"));
      item.append(chinese[i]);
    }
    if (item.length() > 0) item.addAttributes(paragraph, TextRange{0, item.length()});
    out.push_back(std::move(item));
  }
  return out;
}

// Chinese items are spaced 4 apart with no line spacing; English items also get line spacing 2.
StyledText LMVocabulary::getFormattedCnDefinitions() const { return joined(getAllCnDefinitions(), spacing(4, 0)); }

StyledText LMVocabulary::getFormattedEnDefinitions() const { return joined(getAllEnDefinitions(), spacing(4, 2)); }

// ---- LMExample ----

std::string LMExample::actualExample() const {
  // The trimmed annotation with example markup removed; no annotation gives an empty string.
  return scanVocabMarkup(trimmedAnnotation().value_or(""), VocabTagRule::example).displayText();
}

std::optional<std::vector<TextRange>> LMExample::vocabRanges() const {
  const std::string text = trimmedAnnotation().value_or("");
  // No text or no marked words gives nothing; the ranges refer to the stripped text.
  if (text.empty()) return std::nullopt;
  VocabMarkup markup = scanVocabMarkup(text, VocabTagRule::example);
  if (markup.ranges.empty()) return std::nullopt;
  return std::move(markup.ranges);
}

std::string LMExample::actualWord() const {
  const VocabMarkup markup = scanVocabMarkup(trimmedAnnotation().value_or(""), VocabTagRule::example);
  std::string out;
  // Joins the marked words with single spaces, trailing spaces removed.
  for (const TextRange& r : markup.ranges) {
    std::string word;
    icu::UnicodeString(markup.text, r.location, r.length).toUTF8String(word);
    out += word + " ";
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool LMExample::hasAudio() const {
  // Needs a non-empty audio name and a non-empty object or array of addresses.
  return audio_name && !audio_name->empty() && (audio_addresses.is_object() || audio_addresses.is_array()) &&
         !audio_addresses.empty();
}

}  // namespace lum
