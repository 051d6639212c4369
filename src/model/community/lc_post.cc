#include "lum/model/community/lc_post.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

#include "lum/model/community/lc_remove_duplicated.h"
#include "lum/platform/log.h"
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

// The quote a reply opens with: an underscore, the shortest run of at least
// one character, an underscore, three dots, then CR LF CR LF. Compiled once;
// a compiled pattern may be shared by threads, each call making its own
// matcher.
const icu::RegexPattern* quotePattern() {
  static const icu::RegexPattern* const pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(u"\\_.+?\\_\\.\\.\\.\\r\\n\\r\\n"), 0, status));
    if (U_FAILURE(status)) {
      Log::line("reply quote pattern not compiled: ", u_errorName(status));
      return static_cast<icu::RegexPattern*>(nullptr);
    }
    return compiled.release();  // kept for the life of the process
  }();
  return pattern;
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
  const icu::RegexPattern* pattern = quotePattern();
  if (!pattern) return body;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(*body);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status)) return body;
  icu::UnicodeString stripped = matcher->replaceAll(icu::UnicodeString(), status);
  if (U_FAILURE(status)) return body;
  std::string out;
  stripped.toUTF8String(out);
  return out;
}

std::vector<LCPost> LCPost::removeDuplicated(const std::vector<LCPost>& objects, const std::vector<LCPost>& Total) {
  return community_detail::removeDuplicated(objects, Total, [](const LCPost& post) { return post.post_id; });
}

}  // namespace lum
