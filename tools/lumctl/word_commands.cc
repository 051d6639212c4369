/*
 * Implements `word`, which looks a word up through the shared API client and prints its vocabulary
 * record with the headword ranges marked, and `resolve`, which asks the HTTP DNS resolver for a
 * domain. Both block on the main queue for at most kTimeout; `word` waits for its callback through
 * `await`, while `resolve` waits until the resolver has no lookups in flight.
 */
#include "word_commands.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/dnspod/dpd_plus.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/vocabulary/vocabulary_range.h"
#include "command_support.h"

namespace lumctl {
namespace {

// The "30 s" in word's time-out message is written out by hand and has to follow this value.
constexpr auto kTimeout = std::chrono::seconds(30);

// The definition with every range put in brackets, for people reading it.
std::string bracketed(const std::string& text, const std::vector<lum::TextRange>& ranges) {
  // The ranges count UTF-16 units, which is also how ICU's UnicodeString indexes, so the brackets
  // are inserted in that form rather than in the UTF-8 bytes.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  std::vector<lum::TextRange> sorted = ranges;
  // Ranges are processed from the last location to the first, so each insertion happens after
  // every range still to do and leaves their offsets valid. With "ab ab" and ranges (0,2) and
  // (3,2): (3,2) gives "ab [ab]", then (0,2) gives "[ab] [ab]".
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.location > b.location; });
  for (const auto& r : sorted) {
    // A negative or overrunning range is skipped rather than clamped.
    if (r.location < 0 || r.end() > u.length()) continue;
    // The closing bracket goes in first so that r.location still points at the right unit when the
    // opening one is inserted.
    u.insert(r.end(), u']');
    u.insert(r.location, u'[');
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

int word(const std::vector<std::string>& args) {
  const std::string& text = args.at(0);
  // The printed object, and whether the word was found.
  using Answer = std::pair<lum::Json, bool>;
  // `out` is empty when the callback did not run within kTimeout.
  const auto out = await<Answer>(kTimeout, [&](auto done) {
    lum::LumAPIClient::sharedClient()->searchWord(
        text, [text, done](lum::ModelResult<lum::LMVocabulary> result, const lum::OptionalError& error) {
          lum::Json json{{"word", text}, {"error", errorJson(error)}, {"vocabulary", nullptr}};
          bool found = false;
          // A record is reported only when there is a model and no error; otherwise "vocabulary"
          // stays null and the exit status is 1.
          if (const lum::LMVocabulary* v = result.model(); v && !error) {
            // Missing ranges count as none, so "highlighted" then equals "definition".
            const auto ranges = v->getActualVocabHighlightRanges().value_or(std::vector<lum::TextRange>{});
            lum::Json list = lum::Json::array();
            for (const auto& r : ranges) list.push_back(lum::Json::array({r.location, r.length}));
            const std::string definition = v->getCurrentEnFormattedDefinition();
            json["vocabulary"] = v->json();
            json["definition"] = definition;
            json["ranges"] = list;
            json["highlighted"] = bracketed(definition, ranges);
            json["cn"] = v->getCnDefinition();
            json["pronunciation"] = v->pronunciation();
            found = true;
          }
          done(Answer{std::move(json), found});
        });
  });
  if (!out) {
    std::cerr << "lumctl: no answer within 30 s\n";
    return 1;
  }
  printJson(out->first);
  return out->second ? 0 : 1;
}

int resolve(const std::vector<std::string>& args) {
  const std::string& domain = args.at(0);
  auto resolver = lum::DPDPlus::sharedInstance();
  resolver->registerDomainList({domain});
  // The wait's own result is not checked: after a time-out the addresses known so far are read and
  // printed.
  lum::MainQueue::shared()->runUntil([&] { return resolver->lookupsInFlight() == 0; }, kTimeout);
  const auto ips = lum::DPDPlus::ipAddressesForDomain(domain);
  lum::Json out{{"domain", domain}, {"ips", ips ? lum::Json(*ips) : lum::Json()}};
  printJson(out);
  // Both a missing and an empty address list give exit status 1.
  return ips && !ips->empty() ? 0 : 1;
}

}  // namespace lumctl
