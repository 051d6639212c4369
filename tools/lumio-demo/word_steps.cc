/*
 * Runs the demo's word step in three stages: a vocabulary look-up of "run" printed with its
 * highlight ranges bracketed, a look-up of "hello" driven through the shared word window by a
 * notification, and an HTTP DNS round trip that resolves the API host and sends a request through
 * the cached address. Each stage starts an asynchronous call whose callback writes locals captured
 * by reference. It then pumps the main queue until a flag is set or kTimeout passes, so the
 * callbacks must fire on that queue. Any stage that ends without its result calls `fail`, which
 * stops the step.
 */
#include "word_steps.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/dnspod/dpd_plus.h"
#include "lum/platform/http_session.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/settings.h"
#include "lum/ui/console_presenters.h"
#include "lum/vocabulary/lm_word_translation_window.h"

namespace demo {
namespace {

// Bounds each runUntil wait; the check after each wait decides whether the stage failed.
constexpr auto kTimeout = std::chrono::seconds(60);

// Inserts '[' and ']' around each range, counting in UTF-16 code units of the ICU string rather
// than in UTF-8 bytes. Ranges are applied from last to first, and each puts ']' at its end before
// '[' at its start, so an insertion never shifts a position still to be used (given ranges ordered
// by location). Out-of-bounds ranges are skipped. Example: "to run fast" with a range at 3 of
// length 3 gives "to [run] fast".
std::string bracketed(const std::string& text, const std::vector<lum::TextRange>& ranges) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    if (it->location < 0 || it->end() > u.length()) continue;
    u.insert(it->end(), u']');
    u.insert(it->location, u'[');
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

void lookUpWord(const WordSay& say, const WordFail& fail) {
  // 1. The look-up itself.
  std::optional<lum::LMVocabulary> found;
  lum::OptionalError failure;
  bool done = false;
  lum::LumAPIClient::sharedClient()->searchWord(
      "run", [&](lum::ModelResult<lum::LMVocabulary> result, const lum::OptionalError& error) {
        if (const lum::LMVocabulary* v = result.model()) found = *v;
        failure = error;
        done = true;
      });
  // The callback runs only while the main queue is pumped; `done` ends the wait early.
  lum::MainQueue::shared()->runUntil([&] { return done; }, kTimeout);
  // No model and a reported error both count as failure.
  if (!found || failure) fail("word", "the look-up of \"run\" failed");
  // Without highlight ranges the definition prints unbracketed.
  const auto ranges = found->getActualVocabHighlightRanges().value_or(std::vector<lum::TextRange>{});
  std::string chinese = found->getCnDefinition();
  // Newlines become spaces so the whole definition fits on one say line.
  std::replace(chinese.begin(), chinese.end(), '\n', ' ');
  say("word", "run: " + bracketed(found->getCurrentEnFormattedDefinition(), ranges) + " / " + chinese);

  // 2. The word window, as a tapped word shows it.
  // The writer outlives this step in the presentation: it holds its own copy.
  lum::installConsolePresentation([say](std::string_view line) { say("word window", std::string(line)); });
  auto window = lum::LMWordTranslationWindow::sharedInstance();
  // The step relies on the window filling card()["vocabulary"] after this notification and checks
  // that field below.
  lum::NotificationCenter::defaultCenter().post(lum::LMWordTranslationViewShouldAppearNotificationName,
                                                {{lum::LMWordTranslationNotificationUserInfoWordKeyName, "hello"}});
  lum::MainQueue::shared()->runUntil([&] { return window->card()["vocabulary"].is_object(); }, kTimeout);
  if (!window->card()["vocabulary"].is_object()) fail("word window", "the card of \"hello\" never filled");
  // Closes the window before the presenter is switched for later steps.
  window->dismiss();
  // Later steps' screens print as the link step's do.
  lum::installConsolePresentation([](std::string_view line) { std::cerr << "ui: " << line << "\n"; });

  // 3. HTTP DNS: resolve the API host and fetch through the cached address.
  const auto& root = lum::Settings::shared()->root();
  const std::string host = root["service"]["apiHost"].get<std::string>();
  auto resolver = lum::DPDPlus::sharedInstance();
  // Registering starts the lookups; waiting until none is in flight lets the cache hold whatever
  // answer arrived.
  resolver->registerDomainList({host});
  lum::MainQueue::shared()->runUntil([&] { return resolver->lookupsInFlight() == 0; }, kTimeout);
  const auto ips = lum::DPDPlus::ipAddressesForDomain(host);
  // Absence and emptiness are both checked before front() is read below.
  if (!ips || ips->empty()) fail("http dns", "the resolver gave no address for " + host);
  say("http dns", host + " resolves to " + ips->front());

  // Stays 443 unless a network.connectTo rule for this host names another toPort; with several
  // matching rules the last one wins.
  int port = 443;
  for (const auto& rule : root["network"]["connectTo"]) {
    if (rule.value("host", "") == host) port = rule.value("toPort", 443);
  }
  lum::HttpRequest request;
  request.url = "https://" + host + ":" + std::to_string(port) + "/api/v1/lexio/search/?word=hello&version=2";
  // The say line at the end reads request.connectAddress, which this rewrite is expected to fill.
  if (!lum::DPDPlus::applyHTTPDNSForRequest(request)) fail("http dns", "the request was not rewritten");
  std::optional<int> status;
  lum::HttpSession::shared()->send(request, [&](lum::HttpResponse response, lum::OptionalError error) {
    // A transport error becomes -1, so it fails the 200 check like any other status.
    status = error ? -1 : response.statusCode;
  });
  lum::MainQueue::shared()->runUntil([&] { return status.has_value(); }, kTimeout);
  // A timeout leaves status empty, which also compares unequal to 200.
  if (status != 200) fail("http dns", "the request through the cached address failed");
  say("http dns", "fetched a look-up from " + *request.connectAddress + " with TLS checked against " + host);
}

}  // namespace demo
