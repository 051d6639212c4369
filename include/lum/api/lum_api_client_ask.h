// Question-and-answer endpoint operations of the API client (paths under
// "/api/v2/ask/"): the daily answer, its archive, comments and votes.
//
// Every operation follows the request convention of lum_api_client.h. Ids
// put into a path are required: an empty one calls the block at once with
// error -1000 (a promise is rejected with it) and sends nothing.
//
// Threads: blocks and promise continuations run on the main queue, except
// the -1000 answers, which run at once on the caller's thread. Nothing is
// persisted.
#pragma once

#include <cstdint>
#include <string>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/ask/lum_ask_answer.h"
#include "lum/model/ask/lum_ask_comment.h"
#include "lum/platform/promise.h"

namespace lum {

class LumAPIClientAsk {
 public:
  void todayAnswersWithBlock(LumModelBlock<LumAskAnswer> block);
  void answerWithAnswerId(const std::string& answerId, LumModelBlock<LumAskAnswer> block);
  // The "objects" of one page of ten answers.
  void allAnswersWithPage(int64_t page, LumModelBlock<LumAskAnswer> block);

  void userCommentWithAnswerID(const std::string& answerID, LumModelBlock<LumAskComment> block);
  void commentsWithAnswerID(const std::string& answerID, LumModelBlock<LumAskComment> block);
  void createCommentForAnswer(const std::string& answer, const std::string& content,
                              LumModelBlock<LumAskComment> block);
  void updateCommentWithID(const std::string& ID, const std::string& content, LumModelBlock<LumAskComment> block);
  void deleteCommentWithID(const std::string& ID, LumErrorBlock block);

  // POST votes for the answer, DELETE (vote false) withdraws the vote.
  void voteAnswerWithAnswerId(const std::string& answerId, bool vote, LumErrorBlock block);
  void voteCommentWithCommentId(const std::string& commentId, LumErrorBlock block);
  void cancelVoteForCommentId(const std::string& commentId, LumErrorBlock block);

  Promise<LumAskComment> myCommentPromiseWithAnswerId(const std::string& answerId);
  // The raw payload of one page of eight comments.
  Promise<Json> otherCommentsPromiseWithAnswerId(const std::string& answerId, int64_t page);
  Promise<LumAskComment> topCommentWithAnswerId(const std::string& answerId);

 protected:
  LumAPIClientAsk() = default;
  ~LumAPIClientAsk() = default;
};

}  // namespace lum
