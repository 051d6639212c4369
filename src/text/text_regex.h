// Shared, compiled-once regular expressions for the text helpers, with a
// deterministic bound on the work a search may do.
//
// Some of the expressions the markdown dialect is written in are quadratic on
// hostile input (a long line of "[" or "!["). Every search therefore runs
// under ICU's match-step limit: a budget of engine steps proportional to the
// length of the text searched. Steps are counted, not timed, so a text gives
// the same result on every machine; ordinary text needs a small fraction of
// the budget. A search that exhausts it reports no matches and logs why.
//
// Thread safety: a SharedRegex is immutable once built; any number of threads
// may search with one at once (each search makes its own matcher).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "lum/text/text_match.h"

namespace lum::text_internal {

// Engine steps a search may take per UTF-16 unit of the text, and the floor
// every search gets however short its text.
inline constexpr int64_t kRegexStepsPerUnit = 8;
inline constexpr int64_t kRegexStepFloor = 50000;

using RegexMatch = TextMatch;

class SharedRegex {
 public:
  // `name` identifies the search in log lines. A pattern that does not compile
  // is a programming error: it is logged and the regex never matches.
  SharedRegex(const char* pattern, uint32_t flags, std::string name);
  SharedRegex(const SharedRegex&) = delete;
  SharedRegex& operator=(const SharedRegex&) = delete;

  // Every non-overlapping match in text order; nothing when the search ran
  // out of its step budget (logged).
  std::optional<std::vector<RegexMatch>> findAll(const icu::UnicodeString& text) const;
  // The same search, handing each match to `each` as it is found (one match
  // value is reused, so a pass that consumes its matches at once keeps no
  // list of them). False when the search ran out of its step budget (logged):
  // the matches already handed over are then not all of them, and the caller
  // drops what it made of them, as findAll gives nothing.
  bool forEachMatch(const icu::UnicodeString& text, const std::function<void(const RegexMatch&)>& each) const;
  // The first match; nothing when there is none or the search ran out of its
  // budget (logged).
  std::optional<RegexMatch> findFirst(const icu::UnicodeString& text) const;
  // Whether the text has at least one match (false when bounded).
  bool matches(const icu::UnicodeString& text) const;
  // Every match replaced by `replacement` ("$1" names a group); the text
  // unchanged when the search ran out of its budget.
  icu::UnicodeString replaceAll(const icu::UnicodeString& text, const icu::UnicodeString& replacement) const;

  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;
  void logBound(const icu::UnicodeString& text) const;

  std::unique_ptr<icu::RegexPattern> pattern_;
  std::string name_;
};

}  // namespace lum::text_internal
