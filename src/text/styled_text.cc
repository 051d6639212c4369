/*
 * Stores text as an ICU UTF-16 string plus a sorted map from each run's start to a shared,
 * immutable attribute set, a run lasting until the next key or the end of the text. The edits here
 * keep a run at 0 in any non-empty text and no runs in an empty one, which spanAt relies on. Edits
 * cut runs at their ends with splitAt, change or move the runs between, then call coalesce on that
 * region so neighbours that same reports alike fold into one run.
 */
#include "lum/text/styled_text.h"

#include <algorithm>
#include <utility>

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

StyledText::SharedAttributes StyledText::share(TextAttributes attributes) {
  // Unstyled text is common (every plain piece appended); its runs share one set.
  static const SharedAttributes kNone = std::make_shared<const TextAttributes>();
  if (attributes.empty()) return kNone;
  return std::make_shared<const TextAttributes>(std::move(attributes));
}

StyledText::StyledText(icu::UnicodeString text, TextAttributes attributes) : text_(std::move(text)) {
  if (!text_.isEmpty()) spans_.emplace(0, share(std::move(attributes)));
}

StyledText StyledText::fromUTF8(std::string_view text, TextAttributes attributes) {
  return StyledText(toUnicode(text), std::move(attributes));
}

std::string StyledText::plainText() const { return toUTF8(text_); }

TextRange StyledText::clamp(TextRange range) const {
  // Pulls the start into [0, length] and the end into [start, length], reading a negative length
  // as 0: for a length-10 text, {-3, 5} becomes {0, 2} and {8, 6} becomes {8, 2}.
  int32_t start = std::clamp(range.location, 0, length());
  int32_t end = std::clamp(range.location + std::max(range.length, 0), start, length());
  return TextRange{start, end - start};
}

StyledText::Spans::const_iterator StyledText::spanAt(int32_t index) const {
  // Needs index >= 0 and at least one run; the run found is the last one starting at or before
  // index.
  return std::prev(spans_.upper_bound(index));
}

StyledText::Spans::iterator StyledText::splitAt(int32_t index) {
  // Makes index the start of a run and returns it, or end() at or past the end: with runs {0:A,
  // 5:B}, splitAt(3) adds 3:A sharing A's set.
  if (index >= length()) return spans_.end();
  auto next = spans_.upper_bound(index);
  auto holding = std::prev(next);
  if (holding->first == index) return holding;
  return spans_.emplace_hint(next, index, holding->second);
}

void StyledText::coalesce(Spans::iterator from, Spans::iterator to) {
  if (spans_.empty()) return;
  // Stepping back one lets the seam before from be compared too; a to at end() is read as the last
  // run.
  if (from != spans_.begin()) --from;
  if (to == spans_.end()) to = std::prev(spans_.end());
  for (auto it = from; it != to;) {
    auto next = std::next(it);
    if (!same(next->second, it->second)) {
      it = next;
      continue;
    }
    // Erasing next invalidates it when it is to, so the loop must stop there; otherwise it stays
    // put and compares with the new neighbour.
    const bool last = next == to;
    spans_.erase(next);
    if (last) break;
  }
}

void StyledText::replaceCharacters(TextRange range, const StyledText& with) {
  range = clamp(range);
  if (range.location == length() && range.length == 0) {
    append(with);
    return;
  }
  if (&with == this) {
    StyledText copy(with);
    replaceCharacters(range, copy);
    return;
  }
  // The part after the range is saved before the cut; the text is then truncated at
  // range.location, and with and the tail are appended, each append folding its seam.
  StyledText tail = substring(TextRange{range.end(), length() - range.end()});
  auto cut = splitAt(range.location);
  text_.truncate(range.location);
  spans_.erase(cut, spans_.end());
  append(with);
  append(tail);
}

void StyledText::insert(const StyledText& text, int32_t index) {
  replaceCharacters(TextRange{index, 0}, text);
}

void StyledText::append(const StyledText& text) {
  if (text.isEmpty()) return;
  if (&text == this) {
    StyledText copy(text);
    append(copy);
    return;
  }
  const int32_t offset = length();
  text_.append(text.text_);
  // Added runs are shifted by the old length; only the seam between the old last run and the first
  // added one is checked, the source's own runs being taken as already folded.
  auto first = spans_.end();
  for (const auto& [start, attributes] : text.spans_) {
    auto added = spans_.emplace_hint(spans_.end(), start + offset, attributes);
    if (first == spans_.end()) first = added;
  }
  coalesce(first, first);
}

void StyledText::append(StyledText&& text) {
  if (text.isEmpty()) return;
  if (&text == this) {
    StyledText copy(text);
    append(std::move(copy));
    return;
  }
  const int32_t offset = length();
  text_.append(text.text_);
  auto first = spans_.end();
  while (!text.spans_.empty()) {
    auto node = text.spans_.extract(text.spans_.begin());
    if (node.empty()) break;
    node.key() += offset;
    auto added = spans_.insert(spans_.end(), std::move(node));
    if (first == spans_.end()) first = added;
  }
  // Leaves the source with neither text nor runs, matching an empty text; its nodes were moved out
  // without copying attribute sets.
  text.text_.remove();
  coalesce(first, first);
}

void StyledText::append(const StyledText& source, TextRange range) {
  range = source.clamp(range);
  if (range.length == 0) return;
  if (&source == this) {
    append(source.substring(range));
    return;
  }
  // Shifts source runs so range.location lands at the old end, clipping a run that starts before
  // the range: source runs {0:A, 4:B}, range {2, 5} and 10 characters here put A at 10 and B at
  // 12.
  const int32_t offset = length() - range.location;
  text_.append(source.text_, range.location, range.length);
  auto first = spans_.end();
  for (auto it = source.spanAt(range.location); it != source.spans_.end() && it->first < range.end(); ++it) {
    auto added = spans_.emplace_hint(spans_.end(), std::max(it->first, range.location) + offset, it->second);
    if (first == spans_.end()) first = added;
  }
  coalesce(first, first);
}

void StyledText::reserve(int32_t capacity) {
  if (capacity <= text_.getCapacity()) return;
  const int32_t kept = text_.length();
  if (text_.getBuffer(capacity) != nullptr) text_.releaseBuffer(kept);
}

void StyledText::addAttributes(const TextAttributes& attributes, TextRange range) {
  range = clamp(range);
  if (range.length == 0 || attributes.empty()) return;
  auto first = splitAt(range.location);
  auto last = splitAt(range.end());
  // Runs that shared a set share the merged one. The last merge made on this
  // thread is remembered as well, so styling piece after piece the same way
  // (every link of a post to one address, every mention of one name) makes
  // one set instead of one per piece. The memo holds its sets, so their
  // addresses cannot be reused while it compares them.
  struct Merge {
    SharedAttributes before;
    TextAttributes added;
    SharedAttributes after;
  };
  thread_local Merge memo;
  // The memo counts only when the same attributes are being added again; otherwise the first merge
  // of this call replaces it.
  bool memoApplies = memo.before && memo.added == attributes;
  for (auto it = first; it != last; ++it) {
    if (memoApplies && it->second == memo.before) {
      it->second = memo.after;
      continue;
    }
    TextAttributes merged = *it->second;
    merged.merge(attributes);
    // A merge that changes nothing keeps the run's existing set, so unchanged runs keep sharing
    // it.
    SharedAttributes after = merged == *it->second ? it->second : share(std::move(merged));
    if (!memoApplies) {
      memo.added = attributes;
      memoApplies = true;
    }
    memo.before = std::exchange(it->second, after);
    memo.after = std::move(after);
  }
  coalesce(first, last);
}

void StyledText::setAttributes(const TextAttributes& attributes, TextRange range) {
  range = clamp(range);
  if (range.length == 0) return;
  auto first = splitAt(range.location);
  auto last = splitAt(range.end());
  // Runs inside the range become one run holding the new set, which coalesce may then join to
  // either neighbour.
  first->second = share(attributes);
  spans_.erase(std::next(first), last);
  coalesce(first, last);
}

TextAttributes StyledText::attributesAt(int32_t index, TextRange* effectiveRange) const {
  if (index < 0 || index >= length()) {
    if (effectiveRange) *effectiveRange = TextRange{index, 0};
    return {};
  }
  auto it = spanAt(index);
  if (effectiveRange) {
    auto next = std::next(it);
    int32_t end = next != spans_.end() ? next->first : length();
    *effectiveRange = TextRange{it->first, end - it->first};
  }
  return *it->second;
}

StyledText StyledText::substring(TextRange range) const {
  range = clamp(range);
  StyledText out;
  if (range.length == 0) return out;
  text_.extract(range.location, range.length, out.text_);
  // Runs are copied clipped, so the first lands at 0; they stay as separate as they were in the
  // source.
  for (auto it = spanAt(range.location); it != spans_.end() && it->first < range.end(); ++it) {
    out.spans_.emplace_hint(out.spans_.end(), std::max(it->first, range.location) - range.location, it->second);
  }
  return out;
}

std::vector<StyledText::Run> StyledText::runs() const {
  std::vector<Run> out;
  out.reserve(spans_.size());
  for (auto it = spans_.begin(); it != spans_.end(); ++it) {
    auto next = std::next(it);
    int32_t end = next != spans_.end() ? next->first : length();
    out.push_back(Run{TextRange{it->first, end - it->first}, *it->second});
  }
  return out;
}

bool StyledText::operator==(const StyledText& other) const {
  return text_ == other.text_ &&
         std::equal(spans_.begin(), spans_.end(), other.spans_.begin(), other.spans_.end(),
                    [](const auto& a, const auto& b) { return a.first == b.first && same(a.second, b.second); });
}

}  // namespace lum
