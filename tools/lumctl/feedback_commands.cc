/*
 * Implements two commands that wait on the library through the main queue. `feedback` reads each
 * picture file whole, signs in, and sends the text and picture bytes through one feedback sender.
 * It then prints the outcome together with that sender's posted content and skipped pictures.
 * `help` starts a help search, keeps loading pages until no further page starts, then prints the
 * keyword, page count, tip and results.
 */
#include "feedback_commands.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <sstream>

#include "lum/feedback/lm_feedback_sender.h"
#include "lum/feedback/lm_help_search.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/ui/console_presenters.h"
#include "command_support.h"

namespace lumctl {
namespace {

// Each wait gets its own two minutes: sign-in, the send, and each help page.
constexpr auto kTimeout = std::chrono::seconds(120);

constexpr const char* kFeedbackUsage = "usage: feedback TEXT [--picture FILE]... [--user NAME --password PW]";
const OptionSpec kSpec{.repeatable = {"--picture"}};

}  // namespace

int feedback(const std::vector<std::string>& args) {
  const Options o = parseOptions(args, kSpec);
  if (!o.ok() || o.rest.size() != 1) return usage(kFeedbackUsage);
  const std::string& text = o.rest[0];
  std::vector<std::string> images;
  // Pictures are read before sign-in, so an unreadable path ends with exit 2 before any request is
  // sent.
  for (const auto& path : o.all("--picture")) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return usage("cannot read " + path);
    std::ostringstream data;
    data << in.rdbuf();
    images.push_back(data.str());
  }
  lum::installConsolePresentation();
  if (!signIn(o, kTimeout)) return 1;

  auto sender = lum::LMFeedbackSender::feedbackSender();
  using Answer = std::pair<lum::LMFeedbackSender::Outcome, lum::OptionalError>;
  const std::optional<Answer> answer = await<Answer>(kTimeout, [&](auto done) {
    sender->send(text, std::move(images),
                 [done](lum::LMFeedbackSender::Outcome outcome, const lum::OptionalError& e) { done({outcome, e}); });
  });
  // Empties the main queue before the sender's state is read for printing.
  lum::MainQueue::shared()->drain();
  const char* names[] = {"sent", "refused", "failed"};
  // On a time-out this prints "no answer" with a null error. Otherwise the outcome's enum value
  // picks its name from `names`.
  lum::Json out = {{"outcome", answer ? names[static_cast<int>(answer->first)] : "no answer"},
                   {"content", sender->postedContent()},
                   {"skipped", sender->skippedImages()},
                   {"error", errorJson(answer ? answer->second : std::nullopt)}};
  printJson(out, 2);
  return answer && answer->first == lum::LMFeedbackSender::Outcome::Sent ? 0 : 1;
}

int help(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("usage: help SEARCH");
  lum::installConsolePresentation();
  lum::LMHelpSearch search;
  search.searchWithKeyword(args[0]);
  // `settle` runs the queue until the search stops loading or the timeout passes. Each page gets a
  // fresh wait.
  auto settle = [&] { lum::MainQueue::shared()->runUntil([&] { return !search.isLoading(); }, kTimeout); };
  settle();
  while (search.loadNextPage()) settle();
  // If the search is still loading here, a wait timed out, so no partial results are printed.
  if (search.isLoading()) {
    std::cerr << "lumctl: the search did not answer\n";
    return 1;
  }
  lum::Json results = lum::Json::array();
  for (const auto& line : search.results()) {
    results.push_back({{"id", line.result.objectId ? lum::Json(*line.result.objectId) : lum::Json()},
                       {"title", line.result.title.value_or("")},
                       {"slug", line.result.slug.value_or("")},
                       {"is_faq", line.result.is_faq.value_or(false)},
                       {"faq", line.faq ? line.faq->json() : lum::Json()}});
  }
  lum::Json out = {{"keyword", search.keyword()},
                   {"pages", search.totalPages()},
                   {"tip", search.tipText()},
                   {"results", results}};
  printJson(out, 2);
  // An answer with no tip is a failed search (the error was shown).
  return search.isShowingDefaultList() || !search.tipText().empty() ? 0 : 1;
}

}  // namespace lumctl
