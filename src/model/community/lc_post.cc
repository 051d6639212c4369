#include "lum/model/community/lc_post.h"

#include <unicode/unistr.h>

#include "lum/model/community/lc_remove_duplicated.h"
#include "model/community/community_dates.h"

namespace lum {
namespace {

// The service writes times with fractions and zones after the seconds;
// only "yyyy-MM-ddTHH:mm:ss" is read.
constexpr size_t kReadLength = 19;

std::optional<WallTime> postDateValue(const std::optional<std::string>& time) {
  if (!time || time->size() < kReadLength) return std::nullopt;
  return community_detail::readDeviceDate(time->substr(0, kReadLength), community_detail::kDateTimePattern);
}

// The characters the quote's "." (any character but a line terminator) does
// not take.
bool isLineTerminator(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Removes every quote a reply opens with: an underscore, the shortest run of
// at least one character, an underscore, three dots, then CR LF CR LF; the
// run holds no line terminator. So a quote lies on one line and closes with
// the "_..." that ends its line just before CR LF CR LF: a line holds at most
// one quote, opened by its first underscore at least two characters before
// that close. One left-to-right pass over the lines finds them all, where a
// backtracking search tries every underscore against the rest of its line.
icu::UnicodeString withoutQuotes(const icu::UnicodeString& text) {
  static const icu::UnicodeString kClose(u"_...");
  static const icu::UnicodeString kBlankLine(u"\r\n\r\n");
  icu::UnicodeString out;
  const int32_t n = text.length();
  int32_t copied = 0;
  for (int32_t lineStart = 0; lineStart < n;) {
    int32_t lineEnd = lineStart;
    while (lineEnd < n && !isLineTerminator(text[lineEnd])) ++lineEnd;
    const int32_t close = lineEnd - kClose.length();
    if (close - 2 >= lineStart && text.compare(close, kClose.length(), kClose) == 0 &&
        text.compare(lineEnd, kBlankLine.length(), kBlankLine) == 0) {
      int32_t open = lineStart;
      while (open <= close - 2 && text[open] != u'_') ++open;
      if (open <= close - 2) {
        out.append(text, copied, open - copied);
        copied = lineEnd + kBlankLine.length();
      }
    }
    lineStart = lineEnd + 1;
  }
  return out.append(text, copied, n - copied);
}

}  // namespace

std::optional<std::string> LCPost::postDate() const {
  std::optional<WallTime> date = postDateValue(time);
  return date ? community_detail::slashDayText(*date) : std::nullopt;
}

std::optional<std::string> LCPost::postTime() const {
  std::optional<WallTime> date = postDateValue(time);
  return date ? community_detail::monthDayTimeText(*date) : std::nullopt;
}

std::optional<std::string> LCPost::repliedBody() const {
  if (!body) return std::nullopt;
  // Nearly every post is not a reply; leave those untouched without ICU.
  if (body->find("...\r\n\r\n") == std::string::npos) return body;
  std::string out;
  withoutQuotes(icu::UnicodeString::fromUTF8(*body)).toUTF8String(out);
  return out;
}

std::vector<LCPost> LCPost::removeDuplicated(const std::vector<LCPost>& objects, const std::vector<LCPost>& Total) {
  return community_detail::removeDuplicated(objects, Total, [](const LCPost& post) { return post.post_id; });
}

}  // namespace lum
