// The question-and-answer home (kQAHome): today's answer with its vote and
// comment counters, and the user's vote on it.
//
// Threads: main thread only, like every screen; API blocks arrive on the
// main queue. Persists nothing. Errors are shown with Global::showError.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lum/model/ask/lum_ask_answer.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/ui/screen.h"

namespace lum {

class LMQAHomeScreen final : public Screen {
 public:
  explicit LMQAHomeScreen(Json arguments);

  // Loads today's answer.
  void viewDidLoad();

  const std::optional<LumAskAnswer>& answer() const { return answer_; }
  // The counters as drawn (LumAskAnswerUtility::abbreviateForNumber); empty
  // before an answer is loaded.
  std::string voteCountText() const;
  std::string commentCountText() const;

  // Votes for today's answer, or withdraws the vote; the counter follows
  // once the service agreed. False when no answer is loaded or a vote is
  // under way.
  bool toggleVote(std::function<void(const OptionalError&)> done = {});

 private:
  std::optional<LumAskAnswer> answer_;
  bool voting_ = false;
};

}  // namespace lum
