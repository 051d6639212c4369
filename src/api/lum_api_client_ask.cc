/*
 * Sends requests for ask answers, comments and votes through the LumAPIClient reached by clientOf.
 * Every method that takes an id checks it first. An empty id makes the callback forms reply with
 * missingArgumentError and the promise forms return a rejected promise, with no request sent.
 * Replies arrive in three shapes: decoded models through modelWithMethod, error-only callbacks
 * built by errorOnly for deletes and votes, and promises from fetchModel or fetchWithMethod. Paths
 * are built either by appending lumPathComponent output or by filling a named placeholder with
 * lumFillPath.
 */
#include "lum/api/lum_api_client_ask.h"

#include "api/lum_api_endpoint_support.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"

namespace lum {

using endpoint_detail::clientOf;
using endpoint_detail::errorOnly;
using endpoint_detail::rejectedMissingArgument;

namespace {

// Returns true when the caller must stop. In that case the block, if any, has already received an
// empty result and a missing-argument error.
template <class T>
bool missing(const std::string& id, const LumModelBlock<T>& block) {
  if (!id.empty()) return false;
  if (block) block(ModelResult<T>(), LumAPIClient::missingArgumentError());
  return true;
}

// Same check for callbacks that take only an error.
bool missing(const std::string& id, const LumErrorBlock& block) {
  if (!id.empty()) return false;
  if (block) block(LumAPIClient::missingArgumentError());
  return true;
}

// Puts the id in place of the "answer_id" placeholder; commentPath below does the same for
// "comment_id".
std::string answerPath(const char* pathTemplate, const std::string& answerId) {
  return lumFillPath(pathTemplate, {{"answer_id", answerId}});
}

std::string commentPath(const char* pathTemplate, const std::string& commentId) {
  return lumFillPath(pathTemplate, {{"comment_id", commentId}});
}

}  // namespace

void LumAPIClientAsk::todayAnswersWithBlock(LumModelBlock<LumAskAnswer> block) {
  // This listing needs no id, so nothing is validated.
  clientOf(*this).modelWithMethod<LumAskAnswer>("GET", "/api/v2/ask/answers/today/", Json(), std::move(block));
}

void LumAPIClientAsk::answerWithAnswerId(const std::string& answerId, LumModelBlock<LumAskAnswer> block) {
  if (missing(answerId, block)) return;
  clientOf(*this).modelWithMethod<LumAskAnswer>("GET", "/api/v2/ask/answers/" + lumPathComponent(answerId) + "/",
                                                Json(), std::move(block));
}

void LumAPIClientAsk::allAnswersWithPage(int64_t page, LumModelBlock<LumAskAnswer> block) {
  // The page is not checked and each page holds ten answers. dataWithAPI is used because the list
  // sits under "objects" and must be pulled out before decoding.
  clientOf(*this).dataWithAPI(
      "/api/v2/ask/answers/?ipp=10&page=" + std::to_string(page), "GET", Json(), true,
      [block](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(ModelResult<LumAskAnswer>(), error);
        // A reply without data or without "objects" gives an empty result and no error.
        const Json* objects = data ? jsonMember(*data, "objects") : nullptr;
        block(objects ? LumAskAnswer::modelWithJSON(*objects) : ModelResult<LumAskAnswer>(), std::nullopt);
      });
}

void LumAPIClientAsk::userCommentWithAnswerID(const std::string& answerID, LumModelBlock<LumAskComment> block) {
  if (missing(answerID, block)) return;
  // This reads the current user's own comment under user/answers; commentsWithAnswerID below lists
  // everyone's comments.
  clientOf(*this).modelWithMethod<LumAskComment>(
      "GET", answerPath("/api/v2/ask/user/answers/{answer_id}/comment/", answerID), Json(), std::move(block));
}

void LumAPIClientAsk::commentsWithAnswerID(const std::string& answerID, LumModelBlock<LumAskComment> block) {
  if (missing(answerID, block)) return;
  clientOf(*this).modelWithMethod<LumAskComment>(
      "GET", answerPath("/api/v2/ask/answers/{answer_id}/comments/", answerID), Json(), std::move(block));
}

void LumAPIClientAsk::createCommentForAnswer(const std::string& answer, const std::string& content,
                                             LumModelBlock<LumAskComment> block) {
  if (missing(answer, block)) return;
  // Only the answer id is checked; the content is sent as the "body" field even when empty.
  clientOf(*this).modelWithMethod<LumAskComment>(
      "POST", answerPath("/api/v2/ask/answers/{answer_id}/comments/", answer), Json{{"body", content}},
      std::move(block));
}

void LumAPIClientAsk::updateCommentWithID(const std::string& ID, const std::string& content,
                                          LumModelBlock<LumAskComment> block) {
  if (missing(ID, block)) return;
  // Editing uses PUT on the comment's own path, not the answer's.
  clientOf(*this).modelWithMethod<LumAskComment>("PUT", "/api/v2/ask/comments/" + lumPathComponent(ID) + "/",
                                                 Json{{"body", content}}, std::move(block));
}

void LumAPIClientAsk::deleteCommentWithID(const std::string& ID, LumErrorBlock block) {
  if (missing(ID, block)) return;
  // errorOnly discards any reply body and reports only success or failure.
  clientOf(*this).dataWithAPI("/api/v2/ask/comments/" + lumPathComponent(ID) + "/", "DELETE", Json(), true,
                              errorOnly(std::move(block)));
}

void LumAPIClientAsk::voteAnswerWithAnswerId(const std::string& answerId, bool vote, LumErrorBlock block) {
  if (missing(answerId, block)) return;
  // One endpoint serves both actions: POST casts the vote and DELETE withdraws it.
  clientOf(*this).dataWithAPI(answerPath("/api/v2/ask/answers/{answer_id}/vote/", answerId), vote ? "POST" : "DELETE",
                              Json(), true, errorOnly(std::move(block)));
}

void LumAPIClientAsk::voteCommentWithCommentId(const std::string& commentId, LumErrorBlock block) {
  if (missing(commentId, block)) return;
  clientOf(*this).dataWithAPI(commentPath("/api/v2/ask/comments/{comment_id}/vote/", commentId), "POST", Json(),
                              true, errorOnly(std::move(block)));
}

void LumAPIClientAsk::cancelVoteForCommentId(const std::string& commentId, LumErrorBlock block) {
  if (missing(commentId, block)) return;
  // Same endpoint as voteCommentWithCommentId, with DELETE in place of POST.
  clientOf(*this).dataWithAPI(commentPath("/api/v2/ask/comments/{comment_id}/vote/", commentId), "DELETE", Json(),
                              true, errorOnly(std::move(block)));
}

Promise<LumAskComment> LumAPIClientAsk::myCommentPromiseWithAnswerId(const std::string& answerId) {
  // An empty id rejects at once without touching the network.
  if (answerId.empty()) return rejectedMissingArgument<LumAskComment>();
  return clientOf(*this).fetchModel<LumAskComment>(
      answerPath("/api/v2/ask/user/answers/{answer_id}/comment/", answerId), LumParameterEncodingTypeForm, Json());
}

Promise<Json> LumAPIClientAsk::otherCommentsPromiseWithAnswerId(const std::string& answerId, int64_t page) {
  if (answerId.empty()) return rejectedMissingArgument<Json>();
  // The raw JSON is returned undecoded, with eight comments per page, fetched through the
  // networking layer directly.
  return clientOf(*this).networking().fetchWithMethod(
      "GET", answerPath("/api/v2/ask/answers/{answer_id}/comments/", answerId) + "?ipp=8&page=" + std::to_string(page),
      LumParameterEncodingTypeForm, Json());
}

Promise<LumAskComment> LumAPIClientAsk::topCommentWithAnswerId(const std::string& answerId) {
  if (answerId.empty()) return rejectedMissingArgument<LumAskComment>();
  // Same shape as myCommentPromiseWithAnswerId, aimed at the answer's top comment.
  return clientOf(*this).fetchModel<LumAskComment>(
      answerPath("/api/v2/ask/answers/{answer_id}/comments/top/", answerId), LumParameterEncodingTypeForm, Json());
}

}  // namespace lum
