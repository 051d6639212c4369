#include "lum/text/styled_text.h"

#include <algorithm>

namespace lum {

void TextAttributes::merge(const TextAttributes& other) {
  if (other.font) font = other.font;
  if (other.color) color = other.color;
  if (other.underline) underline = other.underline;
  if (other.paragraphStyle) paragraphStyle = other.paragraphStyle;
  if (other.link) link = other.link;
  if (other.image) image = other.image;
}

bool TextAttributes::empty() const {
  return !font && !color && !underline && !paragraphStyle && !link && !image;
}

icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

StyledText::StyledText(icu::UnicodeString text, TextAttributes attributes) : text_(std::move(text)) {
  if (!text_.isEmpty()) spans_.push_back(Span{0, std::move(attributes)});
}

StyledText StyledText::fromUTF8(std::string_view text, TextAttributes attributes) {
  return StyledText(toUnicode(text), std::move(attributes));
}

std::string StyledText::plainText() const { return toUTF8(text_); }

TextRange StyledText::clamp(TextRange range) const {
  int32_t start = std::clamp(range.location, 0, length());
  int32_t end = std::clamp(range.location + std::max(range.length, 0), start, length());
  return TextRange{start, end - start};
}

size_t StyledText::spanAt(int32_t index) const {
  auto it = std::upper_bound(spans_.begin(), spans_.end(), index,
                             [](int32_t i, const Span& s) { return i < s.start; });
  return static_cast<size_t>(it - spans_.begin()) - 1;
}

size_t StyledText::splitAt(int32_t index) {
  if (index >= length()) return spans_.size();
  size_t i = spanAt(index);
  if (spans_[i].start == index) return i;
  spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(i) + 1, Span{index, spans_[i].attributes});
  return i + 1;
}

void StyledText::coalesce(size_t from, size_t to) {
  // Merges equal neighbours among spans [from, to] (to inclusive, clamped).
  if (spans_.empty()) return;
  from = from > 0 ? from - 1 : 0;
  to = std::min(to, spans_.size() - 1);
  size_t out = from;
  for (size_t i = from + 1; i <= to; ++i) {
    if (spans_[i].attributes == spans_[out].attributes) continue;
    ++out;
    if (out != i) spans_[out] = std::move(spans_[i]);
  }
  spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(out) + 1,
               spans_.begin() + static_cast<std::ptrdiff_t>(to) + 1);
}

void StyledText::replaceCharacters(TextRange range, const StyledText& with) {
  range = clamp(range);
  if (range.location == length() && range.length == 0) {
    append(with);
    return;
  }
  StyledText tail = substring(TextRange{range.end(), length() - range.end()});
  size_t cut = splitAt(range.location);
  text_.truncate(range.location);
  spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(cut), spans_.end());
  append(with);
  append(tail);
}

void StyledText::insert(const StyledText& text, int32_t index) {
  replaceCharacters(TextRange{index, 0}, text);
}

void StyledText::append(const StyledText& text) {
  if (text.isEmpty()) return;
  int32_t offset = length();
  text_.append(text.text_);
  size_t first = spans_.size();
  for (const Span& s : text.spans_) spans_.push_back(Span{s.start + offset, s.attributes});
  coalesce(first, first);
}

void StyledText::addAttributes(const TextAttributes& attributes, TextRange range) {
  range = clamp(range);
  if (range.length == 0 || attributes.empty()) return;
  size_t first = splitAt(range.location);
  size_t last = splitAt(range.end());
  for (size_t i = first; i < last; ++i) spans_[i].attributes.merge(attributes);
  coalesce(first, last);
}

void StyledText::setAttributes(const TextAttributes& attributes, TextRange range) {
  range = clamp(range);
  if (range.length == 0) return;
  size_t first = splitAt(range.location);
  size_t last = splitAt(range.end());
  spans_[first].attributes = attributes;
  spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
               spans_.begin() + static_cast<std::ptrdiff_t>(last));
  coalesce(first, first + 1);
}

TextAttributes StyledText::attributesAt(int32_t index, TextRange* effectiveRange) const {
  if (index < 0 || index >= length()) {
    if (effectiveRange) *effectiveRange = TextRange{index, 0};
    return {};
  }
  size_t i = spanAt(index);
  if (effectiveRange) {
    int32_t end = i + 1 < spans_.size() ? spans_[i + 1].start : length();
    *effectiveRange = TextRange{spans_[i].start, end - spans_[i].start};
  }
  return spans_[i].attributes;
}

StyledText StyledText::substring(TextRange range) const {
  range = clamp(range);
  StyledText out;
  if (range.length == 0) return out;
  text_.extract(range.location, range.length, out.text_);
  for (size_t i = spanAt(range.location); i < spans_.size() && spans_[i].start < range.end(); ++i) {
    out.spans_.push_back(Span{std::max(spans_[i].start, range.location) - range.location, spans_[i].attributes});
  }
  return out;
}

std::vector<StyledText::Run> StyledText::runs() const {
  std::vector<Run> out;
  out.reserve(spans_.size());
  for (size_t i = 0; i < spans_.size(); ++i) {
    int32_t end = i + 1 < spans_.size() ? spans_[i + 1].start : length();
    out.push_back(Run{TextRange{spans_[i].start, end - spans_[i].start}, spans_[i].attributes});
  }
  return out;
}

bool StyledText::operator==(const StyledText& other) const {
  if (text_ != other.text_ || spans_.size() != other.spans_.size()) return false;
  for (size_t i = 0; i < spans_.size(); ++i) {
    if (spans_[i].start != other.spans_[i].start || !(spans_[i].attributes == other.spans_[i].attributes)) {
      return false;
    }
  }
  return true;
}

}  // namespace lum
