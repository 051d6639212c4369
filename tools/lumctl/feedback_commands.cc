#include "feedback_commands.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "lum/account/lm_account_utility.h"
#include "lum/feedback/lm_feedback_sender.h"
#include "lum/feedback/lm_help_search.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/ui/console_presenters.h"

namespace lumctl {
namespace {

constexpr auto kTimeout = std::chrono::seconds(120);

lum::Json errorJson(const lum::Error& e) {
  return lum::Json{{"domain", e.domain}, {"code", e.code}, {"description", e.localizedDescription()}};
}

bool signIn(const std::string& user, const std::string& password) {
  std::optional<lum::OptionalError> outcome;
  lum::LMAccountUtility::loginWithUsername(
      user, password, std::nullopt, false,
      [&outcome](const std::optional<lum::LMUser>& u, const lum::OptionalError& e) {
        outcome = u ? lum::OptionalError() : e.value_or(lum::Error::make("lumctl", 1, "no user"));
      });
  lum::MainQueue::shared()->runUntil([&] { return outcome.has_value(); }, kTimeout);
  if (!outcome || *outcome) {
    std::cerr << "lumctl: sign-in failed" << (outcome && *outcome ? ": " + describe(**outcome) : "") << "\n";
    return false;
  }
  return true;
}

}  // namespace

int feedback(const std::vector<std::string>& args) {
  std::optional<std::string> text, user, password;
  std::vector<std::string> pictures;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--picture" && hasValue) pictures.push_back(args[++i]);
    else if (args[i] == "--user" && hasValue) user = args[++i];
    else if (args[i] == "--password" && hasValue) password = args[++i];
    else if (args[i].rfind("--", 0) != 0 && !text) text = args[i];
    else {
      std::cerr << "lumctl: usage: feedback TEXT [--picture FILE]... [--user NAME --password PW]\n";
      return 2;
    }
  }
  if (!text || user.has_value() != password.has_value()) {
    std::cerr << "lumctl: usage: feedback TEXT [--picture FILE]... [--user NAME --password PW]\n";
    return 2;
  }
  std::vector<std::string> images;
  for (const auto& path : pictures) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "lumctl: cannot read " << path << "\n";
      return 2;
    }
    std::ostringstream data;
    data << in.rdbuf();
    images.push_back(data.str());
  }
  lum::installConsolePresentation();
  if (user && !signIn(*user, *password)) return 1;

  auto sender = lum::LMFeedbackSender::feedbackSender();
  std::optional<lum::LMFeedbackSender::Outcome> outcome;
  lum::OptionalError error;
  sender->send(*text, std::move(images), [&](lum::LMFeedbackSender::Outcome o, const lum::OptionalError& e) {
    outcome = o;
    error = e;
  });
  lum::MainQueue::shared()->runUntil([&] { return outcome.has_value(); }, kTimeout);
  lum::MainQueue::shared()->drain();
  const char* names[] = {"sent", "refused", "failed"};
  lum::Json out = {{"outcome", outcome ? names[static_cast<int>(*outcome)] : "no answer"},
                   {"content", sender->postedContent()},
                   {"skipped", sender->skippedImages()},
                   {"error", error ? errorJson(*error) : lum::Json()}};
  std::cout << out.dump(2) << "\n";
  return outcome == lum::LMFeedbackSender::Outcome::Sent ? 0 : 1;
}

int help(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "lumctl: usage: help SEARCH\n";
    return 2;
  }
  lum::installConsolePresentation();
  lum::LMHelpSearch search;
  search.searchWithKeyword(args[0]);
  auto settle = [&] { lum::MainQueue::shared()->runUntil([&] { return !search.isLoading(); }, kTimeout); };
  settle();
  while (search.loadNextPage()) settle();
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
  std::cout << out.dump(2) << "\n";
  // An answer with no tip is a failed search (the error was shown).
  return search.isShowingDefaultList() || !search.tipText().empty() ? 0 : 1;
}

}  // namespace lumctl
