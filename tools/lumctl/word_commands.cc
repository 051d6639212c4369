#include "word_commands.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/dnspod/dpd_plus.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/vocabulary/vocabulary_range.h"

namespace lumctl {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

lum::Json errorJson(const lum::OptionalError& error) {
  if (!error) return nullptr;
  return lum::Json{{"domain", error->domain}, {"code", error->code}, {"description", error->localizedDescription()}};
}

// The definition with every range put in brackets, for people reading it.
std::string bracketed(const std::string& text, const std::vector<lum::TextRange>& ranges) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  std::vector<lum::TextRange> sorted = ranges;
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.location > b.location; });
  for (const auto& r : sorted) {
    if (r.location < 0 || r.end() > u.length()) continue;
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
  std::optional<lum::Json> out;
  int status = 1;
  lum::LumAPIClient::sharedClient()->searchWord(
      text, [&](lum::ModelResult<lum::LMVocabulary> result, const lum::OptionalError& error) {
        lum::Json json{{"word", text}, {"error", errorJson(error)}, {"vocabulary", nullptr}};
        if (const lum::LMVocabulary* v = result.model(); v && !error) {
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
          status = 0;
        }
        out = json;
      });
  if (!lum::MainQueue::shared()->runUntil([&] { return out.has_value(); }, kTimeout)) {
    std::cerr << "lumctl: no answer within 30 s\n";
    return 1;
  }
  std::cout << lum::toJsonText(*out) << "\n";
  return status;
}

int resolve(const std::vector<std::string>& args) {
  const std::string& domain = args.at(0);
  auto resolver = lum::DPDPlus::sharedInstance();
  resolver->registerDomainList({domain});
  lum::MainQueue::shared()->runUntil([&] { return resolver->lookupsInFlight() == 0; }, kTimeout);
  const auto ips = lum::DPDPlus::ipAddressesForDomain(domain);
  lum::Json out{{"domain", domain}, {"ips", ips ? lum::Json(*ips) : lum::Json()}};
  std::cout << lum::toJsonText(out) << "\n";
  return ips && !ips->empty() ? 0 : 1;
}

}  // namespace lumctl
