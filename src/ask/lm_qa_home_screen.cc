/*
 * Screen showing today's answer, fetched once when the view loads, with vote and comment counts
 * and a vote toggle. Both network callbacks hold the screen weakly, and do nothing to it when it
 * is gone. voting_ lets only one vote request run at a time.
 */
#include "lum/ask/lm_qa_home_screen.h"

#include <algorithm>
#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/ask/lum_ask_answer_utility.h"
#include "lum/ui/global.h"
#include "lum/ui/screen_names.h"

namespace lum {

LMQAHomeScreen::LMQAHomeScreen(Json arguments) : Screen(screens::kQAHome, std::move(arguments)) {}

void LMQAHomeScreen::viewDidLoad() {
  // Held weakly so a pending request does not keep a closed screen alive.
  std::weak_ptr<LMQAHomeScreen> weak = std::static_pointer_cast<LMQAHomeScreen>(shared_from_this());
  LumAPIClient::sharedClient()->todayAnswersWithBlock(
      [weak](ModelResult<LumAskAnswer> result, const OptionalError& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) return Global::sharedGlobal()->showError(*error);
        // A successful result without a model keeps any answer already shown.
        if (auto answer = result.takeModel()) self->answer_ = std::move(answer);
      });
}

std::string LMQAHomeScreen::voteCountText() const {
  return answer_ ? LumAskAnswerUtility::abbreviateForNumber(answer_->numVote.value_or(0)) : std::string();
}

std::string LMQAHomeScreen::commentCountText() const {
  return answer_ ? LumAskAnswerUtility::abbreviateForNumber(answer_->numComment.value_or(0)) : std::string();
}

bool LMQAHomeScreen::toggleVote(std::function<void(const OptionalError&)> done) {
  // Returns false without sending when there is no answer, no answer ID, or a vote already in
  // flight.
  if (!answer_ || !answer_->answerID || voting_) return false;
  const bool vote = !answer_->voted();
  const std::string answerId = *answer_->answerID;
  voting_ = true;
  std::weak_ptr<LMQAHomeScreen> weak = std::static_pointer_cast<LMQAHomeScreen>(shared_from_this());
  LumAPIClient::sharedClient()->voteAnswerWithAnswerId(answerId, vote, [weak, vote, answerId,
                                                                        done](const OptionalError& error) {
    if (auto self = weak.lock()) {
      self->voting_ = false;
      if (error) {
        Global::sharedGlobal()->showError(*error);
      } else if (self->answer_ && self->answer_->answerID == answerId) {
        self->answer_->isVoted = vote;
        // Clamped at zero: a count of 0 that is unvoted stays 0 instead of -1.
        self->answer_->numVote = std::max<int64_t>(0, self->answer_->numVote.value_or(0) + (vote ? 1 : -1));
      }
    }
    if (done) done(error);
  });
  return true;
}

}  // namespace lum
