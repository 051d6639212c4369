// Forums, threads, posts, private messages and the message blacklist.
#include <string>
#include <string_view>
#include <utility>

#include "api/lum_api_endpoint_support.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_client_community.h"
#include "lum/api/lum_api_path.h"

namespace lum {

using endpoint_detail::boolValue;
using endpoint_detail::clientOf;

namespace {

// Each base path ends with a slash, so ids and query strings append directly.
constexpr const char* kThreadPath = "/api/v1/forum/thread/";
constexpr const char* kPostPath = "/api/v1/forum/post/";
constexpr const char* kMessagePath = "/api/v1/message/";
constexpr const char* kBlacklistPath = "/api/v1/message/blacklist/";

std::string number(int64_t value) { return std::to_string(value); }

// A GET whose payload is one page of T under `name`, numbered `page`.
template <class T>
void pagedGet(LumAPIClient& client, const std::string& path, const char* name, int64_t page,
              LumPagedBlock<T> block) {
  // An error or an absent payload ends in (nothing, error). Otherwise the payload is parsed under
  // name and stamped with the requested page, and the block gets no error even when parsing yields
  // nothing.
  client.dataWithAPI(path, "GET", Json(), true,
                     [name, page, block = std::move(block)](const std::optional<Json>& data,
                                                            const OptionalError& error) {
                       if (!block) return;
                       if (error || !data) return block(std::nullopt, error);
                       auto result = LMObjectsModel<T>::modelWithObjectsName(name, *data);
                       if (result) result->page = page;
                       block(std::move(result), std::nullopt);
                     });
}

// The missing* helpers answer at once with the missing-argument error and send no request. Each
// passes the empty value its block type expects.
template <class T>
void missingPage(const LumPagedBlock<T>& block) {
  if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
}
template <class T>
void missingModel(const LumModelBlock<T>& block) {
  if (block) block(ModelResult<T>(), LumAPIClient::missingArgumentError());
}
void missingResult(const LumResultBlock& block) {
  if (block) block(true, LumAPIClient::missingArgumentError());
}

// messagePath(12) gives "/api/v1/message/12/", and messagePath(12, "reply/") gives
// "/api/v1/message/12/reply/".
std::string messagePath(int64_t messageId, std::string_view rest = {}) {
  return std::string(kMessagePath) + number(messageId) + "/" + std::string(rest);
}

}  // namespace

// A missing forum id answers with the missing-argument error without a request. The page number
// goes both into the query and onto the parsed page.
void LCAPIClient::threadsForForumId(std::optional<int64_t> forumId, int64_t Page, LumPagedBlock<LCThread> block) {
  if (!forumId) return missingPage(block);
  const std::string path =
      lumFillPath("/api/v1/forum/{{forum_id}}/thread/", {{"forum_id", number(*forumId)}}) + "?page=" + number(Page);
  pagedGet(clientOf(*this), path, "threads", Page, std::move(block));
}

// hottest and latest are bare query flags, and the block gets whatever model or array the shared
// client parses.
void LCAPIClient::hottestThreadsWithBlock(LumModelBlock<LCThread> block) {
  clientOf(*this).modelWithAPI<LCThread>(std::string(kThreadPath) + "?hottest", Json(), true, std::move(block));
}

// team_hottest, team_activity and new differ only in the query flag, and each asks for 20 items
// per page.
void LCAPIClient::teamHottestThreadsWithPage(int64_t page, LumPagedBlock<LCThread> block) {
  pagedGet(clientOf(*this), std::string(kThreadPath) + "?team_hottest&ipp=20&page=" + number(page), "threads", page,
           std::move(block));
}

void LCAPIClient::latestActivitiesWithPage(int64_t page, LumPagedBlock<LCThread> block) {
  pagedGet(clientOf(*this), std::string(kThreadPath) + "?team_activity&ipp=20&page=" + number(page), "threads", page,
           std::move(block));
}

void LCAPIClient::recentThreadsWithBlock(LumModelBlock<LCThread> block) {
  clientOf(*this).modelWithAPI<LCThread>(std::string(kThreadPath) + "?latest", Json(), true, std::move(block));
}

void LCAPIClient::recentThreadsForPage(int64_t page, LumPagedBlock<LCThread> block) {
  pagedGet(clientOf(*this), std::string(kThreadPath) + "?new&page=" + number(page) + "&ipp=20", "threads", page,
           std::move(block));
}

void LCAPIClient::myRepliedThreadsWithBlock(LumModelBlock<LCPost> block) {
  // ?mine lists posts, not threads, so the result is parsed as LCPost.
  clientOf(*this).modelWithAPI<LCPost>(std::string(kPostPath) + "?mine", Json(), true, std::move(block));
}

void LCAPIClient::postsForThreadId(std::optional<int64_t> threadId, int64_t Page, bool Reverse,
                                   LumPagedBlock<LCPost> block) {
  // Reverse only adds a bare "&reverse" flag. With thread 5, page 2 and Reverse set, the path is
  // "/api/v1/forum/thread/5/post/?page=2&reverse".
  if (!threadId) return missingPage(block);
  std::string path = std::string(kThreadPath) + number(*threadId) + "/post/?page=" + number(Page);
  if (Reverse) path += "&reverse";
  pagedGet(clientOf(*this), path, "posts", Page, std::move(block));
}

void LCAPIClient::threadWithId(std::optional<int64_t> threadId, LumModelBlock<LCThread> block) {
  (void)threadId;
  missingModel(block);
}

void LCAPIClient::postThreadWithForum_id(std::optional<int64_t> forum_id, const std::string& andTitle,
                                         const std::string& Content, LumResultBlock block) {
  // The thread is created by POSTing title and body to the forum's thread list, and the block
  // receives only a result flag and error.
  if (!forum_id) return missingResult(block);
  const std::string path = lumFillPath("/api/v1/forum/{{forum_id}}/thread/", {{"forum_id", number(*forum_id)}});
  clientOf(*this).resultWithAPI(path, "POST", Json{{"title", andTitle}, {"body", Content}}, true, std::move(block));
}

void LCAPIClient::replyPostWithPost_id(std::optional<int64_t> post_id, const std::string& andBody,
                                       LumModelBlock<LCPost> block) {
  if (!post_id) return missingModel(block);
  // Replying POSTs to the post's own path, and the block gets the reply parsed as an LCPost.
  clientOf(*this).modelWithMethod<LCPost>("POST", std::string(kPostPath) + number(*post_id) + "/",
                                          Json{{"body", andBody}}, std::move(block));
}

void LCAPIClient::editPostWithPost_id(std::optional<int64_t> post_id, const std::string& andBody,
                                      LumDataBlock block) {
  // Without a post id the data block is told nothing and gets the missing-argument error.
  // Otherwise the raw PUT answer is passed through unparsed.
  if (!post_id) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).dataWithAPI(std::string(kPostPath) + number(*post_id) + "/", "PUT", Json{{"body", andBody}}, true,
                              std::move(block));
}

void LCAPIClient::searchThreadsForTarget(const std::string& target, std::optional<int64_t> forumId, int64_t page,
                                         LumPagedBlock<LCThread> block) {
  // The target is percent-encoded as one component. Without a forum id the parameter is sent
  // empty, as "&forum_id=&page=1". Search answers list threads under "objects", not "threads".
  const std::string path = std::string(kThreadPath) + "search/?target=" + lumPathComponent(target) +
                           "&forum_id=" + (forumId ? number(*forumId) : std::string()) + "&page=" + number(page);
  pagedGet(clientOf(*this), path, "objects", page, std::move(block));
}

void LCAPIClient::getAllMessagesWithIpp(int64_t ipp, int64_t page, LumPagedBlock<LCMessage> block) {
  // Both ipp and page are taken as given and put in the query, and the parsed page is numbered
  // with page.
  pagedGet(clientOf(*this), std::string(kMessagePath) + "?ipp=" + number(ipp) + "&page=" + number(page), "messages",
           page, std::move(block));
}

void LCAPIClient::getSingelMeassgeWithID(std::optional<int64_t> messageId, LumModelBlock<LCMessage> block) {
  if (!messageId) return missingModel(block);
  // Fetching one message and fetching its replies share messagePath and differ only in the
  // "reply/" suffix.
  clientOf(*this).modelWithAPI<LCMessage>(messagePath(*messageId), Json(), true, std::move(block));
}

void LCAPIClient::getAllRepliesWithMessageID(std::optional<int64_t> messageId, LumModelBlock<LCMessageReply> block) {
  if (!messageId) return missingModel(block);
  clientOf(*this).modelWithAPI<LCMessageReply>(messagePath(*messageId, "reply/"), Json(), true, std::move(block));
}

void LCAPIClient::sendNewMessageWithRecipient(const std::vector<std::string>& recipients, const std::string& subject,
                                              const std::string& andBody, LumResultBlock block) {
  // There must be from 1 to kLCMessageMaxRecipients recipients, and none may be empty. They are
  // sent as one comma-joined string, so {"a", "b"} becomes "a,b".
  if (recipients.empty() || recipients.size() > kLCMessageMaxRecipients) return missingResult(block);
  std::string joined;
  for (const std::string& name : recipients) {
    if (name.empty()) return missingResult(block);
    if (!joined.empty()) joined += ",";
    joined += name;
  }
  clientOf(*this).resultWithAPI(kMessagePath, "POST", Json{{"recipient", joined}, {"subject", subject}, {"body", andBody}},
                                true, std::move(block));
}

void LCAPIClient::replyMessageWithMessageID(std::optional<int64_t> messageId, const std::string& body,
                                            LumResultBlock block) {
  if (!messageId) return missingResult(block);
  clientOf(*this).resultWithAPI(messagePath(*messageId, "reply/"), "POST", Json{{"body", body}}, true,
                                std::move(block));
}

void LCAPIClient::deleteMessageWithID(std::optional<int64_t> messageId, LumResultBlock block) {
  if (!messageId) return missingResult(block);
  // Deleting sends DELETE to the message's own path with no body.
  clientOf(*this).resultWithAPI(messagePath(*messageId), "DELETE", Json(), true, std::move(block));
}

void LCAPIClient::searchMessageWithquery(const std::string& query, const std::string& andTarget, int64_t page,
                                         LumPagedBlock<LCMessage> block) {
  // Only the two known search targets are accepted, and any other value answers with the
  // missing-argument error without a request. The target itself is appended without encoding.
  if (andTarget != LCMessageSearchTargetIsUser && andTarget != LCMessageSearchTargetIsSubject)
    return missingPage(block);
  const std::string path = std::string(kMessagePath) + "search/?q=" + lumPathComponent(query) +
                           "&target=" + andTarget + "&page=" + number(page);
  pagedGet(clientOf(*this), path, "messages", page, std::move(block));
}

// Adding POSTs the id in the body, while removal puts the encoded id into the path and sends
// DELETE.
void LCAPIClient::addBlackListWithUserId(const std::string& userId, LumResultBlock block) {
  if (userId.empty()) return missingResult(block);
  clientOf(*this).resultWithAPI(kBlacklistPath, "POST", Json{{"user_id", userId}}, true, std::move(block));
}

void LCAPIClient::removeFromBlacklistWithUserId(const std::string& userId, LumResultBlock block) {
  if (userId.empty()) return missingResult(block);
  clientOf(*this).resultWithAPI(std::string(kBlacklistPath) + lumPathComponent(userId) + "/", "DELETE", Json(), true,
                                std::move(block));
}

void LCAPIClient::userExistInBlackList(const std::string& userId, LCBlackListBlock block) {
  if (userId.empty()) {
    if (block) block(false, LumAPIClient::missingArgumentError());
    return;
  }
  // The id is sent in the request parameters of a GET on the blacklist path.
  clientOf(*this).dataWithAPI(kBlacklistPath, "GET", Json{{"user_id", userId}}, true,
                              [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                // The payload shape decides the branch, not the error. With no
                                // object the block gets false and whatever error arrived;
                                // otherwise it gets the "blocked" flag (false when absent) and no
                                // error.
                                if (!data || !data->is_object()) return block(false, error);
                                block(boolValue(data, "blocked").value_or(false), std::nullopt);
                              });
}

}  // namespace lum
