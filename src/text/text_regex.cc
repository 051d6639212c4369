/*
 * Wraps one compiled ICU pattern shared by its searches, each search building its own matcher over
 * the text with a step budget that grows with the text's length. A pattern that fails to compile
 * is logged and left null, after which forEachMatch reports completion with no matches, findAll
 * gives an empty list, findFirst nothing, matches false and replaceAll the text unchanged. A
 * search stopped by its budget or by ICU's stack limit is logged through logBound and reported as
 * failure: false, nullopt, false, or the unchanged text.
 */
#include "text/text_regex.h"

#include "lum/platform/log.h"

namespace lum::text_internal {
namespace {

// ICU counts its limit in units of this many engine steps, cumulated over
// every find() since the matcher was reset. The ICU call is named for time,
// but it counts steps: no clock is read.
constexpr int64_t kStepsPerLimitUnit = 10000;

int32_t limitUnitsFor(int32_t length) {
  // Rounds up to whole units of 10 000 steps, so a total of 25 001 steps gets 3 units.
  int64_t steps = kRegexStepFloor + kRegexStepsPerUnit * static_cast<int64_t>(length);
  return static_cast<int32_t>((steps + kStepsPerLimitUnit - 1) / kStepsPerLimitUnit);
}

}  // namespace

SharedRegex::SharedRegex(const char* pattern, uint32_t flags, std::string name) : name_(std::move(name)) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
  if (U_FAILURE(status)) {
    Log::line("text: expression ", name_, " does not compile: ", u_errorName(status));
    pattern_.reset();
  }
}

std::unique_ptr<icu::RegexMatcher> SharedRegex::matcher(const icu::UnicodeString& text) const {
  if (!pattern_) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
  if (U_FAILURE(status)) return nullptr;
  // The budget is set per matcher, so each search over a text gets the full allowance for that
  // text's length.
  m->setTimeLimit(limitUnitsFor(text.length()), status);
  if (U_FAILURE(status)) return nullptr;
  return m;
}

void SharedRegex::logBound(const icu::UnicodeString& text) const {
  Log::line("text: ", name_, " gave up on a text of ", text.length(),
            " UTF-16 units after its step budget; that pass leaves the text as it was");
}

namespace {

// Reads the matcher's current match into `match`, reusing its storage.
void readMatch(const icu::RegexMatcher& m, RegexMatch& match, UErrorCode& status) {
  const int32_t groupCount = m.groupCount();
  match.groups.clear();
  match.groups.reserve(static_cast<size_t>(groupCount) + 1);
  for (int32_t g = 0; g <= groupCount; ++g) {
    int32_t start = m.start(g, status);
    int32_t end = m.end(g, status);
    // Groups that took no part in the match get location -1; entry 0 is the whole match.
    match.groups.push_back(start < 0 ? TextRange{-1, 0} : TextRange{start, end - start});
  }
  const int32_t start = m.start(status);
  match.range = TextRange{start, m.end(status) - start};
}

RegexMatch currentMatch(const icu::RegexMatcher& m, UErrorCode& status) {
  RegexMatch match;
  readMatch(m, match, status);
  return match;
}

}  // namespace

bool SharedRegex::forEachMatch(const icu::UnicodeString& text,
                               const std::function<void(const RegexMatch&)>& each) const {
  auto m = matcher(text);
  if (!m) return true;
  UErrorCode status = U_ZERO_ERROR;
  RegexMatch match;
  while (m->find(status) && U_SUCCESS(status)) {
    readMatch(*m, match, status);
    each(match);
  }
  // find() returns false both at the end of the matches and when it stops on its budget, so only
  // the status tells the two apart.
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    logBound(text);
    return false;
  }
  return true;
}

std::optional<std::vector<RegexMatch>> SharedRegex::findAll(const icu::UnicodeString& text) const {
  std::vector<RegexMatch> out;
  if (!forEachMatch(text, [&](const RegexMatch& match) { out.push_back(match); })) return std::nullopt;
  return out;
}

std::optional<RegexMatch> SharedRegex::findFirst(const icu::UnicodeString& text) const {
  auto m = matcher(text);
  if (!m) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m->find(status);
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    logBound(text);
    return std::nullopt;
  }
  if (!found || U_FAILURE(status)) return std::nullopt;
  return currentMatch(*m, status);
}

bool SharedRegex::matches(const icu::UnicodeString& text) const {
  auto m = matcher(text);
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  // find() looks for a match anywhere in the text, not one spanning all of it.
  bool found = m->find(status);
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    logBound(text);
    return false;
  }
  return found && U_SUCCESS(status);
}

icu::UnicodeString SharedRegex::replaceAll(const icu::UnicodeString& text,
                                           const icu::UnicodeString& replacement) const {
  auto m = matcher(text);
  if (!m) return text;
  // The matcher's own replaceAll searches with the find() that drops its
  // error code, so a search that ran out of its budget would pass for the
  // end of the matches; this loop sees it.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  while (m->find(status) && U_SUCCESS(status)) {
    // appendReplacement copies the text since the previous match and then the replacement,
    // expanding ICU's $n group references.
    m->appendReplacement(out, replacement, status);
    if (U_FAILURE(status)) break;
  }
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    logBound(text);
    return text;
  }
  if (U_FAILURE(status)) return text;
  // appendTail adds what follows the last match; on any failure above, the text is returned whole
  // instead.
  m->appendTail(out);
  return out;
}

}  // namespace lum::text_internal
