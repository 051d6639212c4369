// Community operations of the API client (category LCAPIClient): the forum
// list, the notices of the user's study team, the study-room status, and the
// forums' threads and posts, private messages and the message blacklist.
//
// Every operation follows the request convention of lum_api_client.h; the
// forum list and the team notices are read in the model style (GET, mapped,
// block posted to the main queue).
//   - forumsWithBlock: on success the forums are also written to the user
//     info store (cacheForums).
//   - getStudyRoomStatusWithUserId: the block gets the "created" flag, false
//     on any error; asked for the signed-in user (no id) the flag is also
//     stored (LMUserInfoStore::setStudyRoomCreated). A given id is encoded
//     as one path segment.
//
// Teams, members, the study room and reports (the block below):
//   - Every text put into a path or a query (team ids, user ids, tags,
//     search words) is encoded as one segment or component, so "C++" and
//     "x&forum_id=3" reach the service as typed. The quirks of the service's
//     queries are kept as it expects them ("&&ipp", a bare "?rank").
//   - A required text argument that is empty (a team id, a user id, a report
//     URL) answers -1000 at once, on the caller's thread, and sends nothing.
//   - Pages are LMObjectsModel records under the key each operation names
//     (else "objects"), with `page` set to the page asked for.
//   - memberWithBlock and the two teamMemberWith... operations store the
//     signed-in user's membership (LMUserInfoStore::setUserTeamMember): the
//     member after a success, nothing after an error of the service's own
//     domain (LumNetworkErrorDomain); transport errors leave it alone. The
//     by-user forms store only for the signed-in user's id.
//   - createTeamWithType posts a multipart form; an answer that is not an
//     envelope object, or whose data is not a team, gives -998, a non-zero
//     "status_code" -999 with the service's "msg".
//   - reportWithReasonId posts only to a relative "/api/" path or to an
//     https URL on the REST host; any other URL answers -1000 (report URLs
//     come from records the service sent, and must not send the session's
//     cookies elsewhere).
//
// Errors: the runner's (lum_networking.h), handed to the block unchanged.
// Threads: callable from any thread; blocks run on the main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/community/lc_forum.h"
#include "lum/model/community/lc_tagged_team_list.h"
#include "lum/model/community/lc_team.h"
#include "lum/model/community/lc_team_badge.h"
#include "lum/model/community/lc_team_member.h"
#include "lum/model/community/lc_team_tag.h"
#include "lum/model/community/lc_message.h"
#include "lum/model/community/lc_message_reply.h"
#include "lum/model/community/lc_post.h"
#include "lum/model/community/lc_team_notification.h"
#include "lum/model/community/lc_thread.h"

namespace lum {

using LCStudyRoomStatusBlock = std::function<void(bool created, const OptionalError& error)>;
// The membership log: whether the user ever joined a team, and is in one now.
using LCJoinTeamLogBlock = std::function<void(bool joined, bool in_team, const OptionalError& error)>;
using LCValidatePrivyCodeBlock = std::function<void(bool validate, const OptionalError& error)>;
using LCTeamBlock = std::function<void(std::optional<LCTeam> team, const OptionalError& error)>;
using LCStudyRoomMessageCountBlock = std::function<void(int64_t count, const OptionalError& error)>;
// `success` is true when the report was taken; the service's error is not
// handed on (a refused report URL gives -1000).
using LCReportBlock = std::function<void(bool success, const OptionalError& error)>;
using LCBlackListBlock = std::function<void(bool blocked, const OptionalError& error)>;

// The two targets of a private-message search.
inline constexpr const char* LCMessageSearchTargetIsUser = "user";
inline constexpr const char* LCMessageSearchTargetIsSubject = "subject";
// At most this many recipients per new private message.
inline constexpr size_t kLCMessageMaxRecipients = 10;

class LCAPIClient {
 public:
  void forumsWithBlock(LumModelBlock<LCForum> block);
  void teamNotificationWithBlock(LumModelBlock<LCTeamNotification> block);
  void getStudyRoomStatusWithUserId(const std::optional<std::string>& userId, LCStudyRoomStatusBlock block);

  // Teams, members, the study room and reports.
  void getUserJoinTeamLogWithBlock(LCJoinTeamLogBlock block);
  void validatePrivyCodeWithPassword(const std::string& password, const std::string& teamId,
                                     LCValidatePrivyCodeBlock block);
  void recommendTeamWithBlock(LumModelBlock<LCTeam> block);
  void recommendedTeamListWithBlock(LumModelBlock<LCTeam> block);
  // `type`: 0 open, 1 private (with `privateCode`); `tags`: tag names joined
  // with ","; `imageData`: the emblem (JPEG bytes), sent when given.
  void createTeamWithType(int64_t type, const std::optional<std::string>& privateCode,
                          const std::optional<std::string>& name, const std::optional<std::string>& description,
                          const std::optional<std::string>& motto, const std::optional<std::string>& tags,
                          const std::optional<std::string>& imageData, LCTeamBlock block);
  void newCreatTeamWithPage(int64_t Page, LumPagedBlock<LCTeam> block);
  void taggedTeamListWithPage(int64_t page, LumPagedBlock<LCTaggedTeamList> block);
  void teamListWithTag(const std::string& tag, int64_t page, LumPagedBlock<LCTeam> block);
  void getTagsWithBlock(LumModelBlock<LCTeamTag> block);
  void searchTeamWithKeyWord(const std::string& keyWord, int64_t page, LumPagedBlock<LCTeam> block);
  void teamRankingWithPage(int64_t Page, LumPagedBlock<LCTeam> block);
  void activityTeamRankWithPage(int64_t Page, LumPagedBlock<LCTeam> block);
  void userTeamRankCurrentPageWithBlock(LumPagedBlock<LCTeam> block);
  void teamWithID(const std::string& ID, LumModelBlock<LCTeam> block);
  void membersWithTeamID(const std::string& teamID, int64_t andPage, LumPagedBlock<LCTeamMember> block);
  void userTeamMemberCurrentPageWithTeamId(const std::string& teamId, LumPagedBlock<LCTeamMember> block);
  void teamBadgesWithTeamId(const std::string& teamId, LumModelBlock<LCTeamBadge> block);
  void qualityThreadsForTeam(const std::string& team, int64_t Page, LumPagedBlock<LCThread> block);
  void threadsForTeamId(const std::string& teamId, int64_t Page, LumPagedBlock<LCThread> block);
  void quitTeam(const std::string& teamId, LumResultBlock block);
  // An empty or absent code sends a POST without a body.
  void joinTeam(const std::string& teamId, const std::optional<std::string>& privyCode, LumResultBlock block);
  void memberWithBlock(LumModelBlock<LCTeamMember> block);
  void teamMemberWithUserId(std::optional<int64_t> userId, LumModelBlock<LCTeamMember> block);
  // `userId` is compared with the signed-in user's id as a decimal integer.
  void teamMemberWithLumUserId(const std::optional<std::string>& userId, LumModelBlock<LCTeamMember> block);
  // Multipart, the picture under the part name "avatar".
  void uploadAvatarWithImageData(const std::string& imageData, LumResultBlock block);
  // The count of unread study-room messages; 0 when absent or on any error.
  void getStudyRoomMessageCount(LCStudyRoomMessageCountBlock block);
  void reportWithReasonId(int64_t reasonId, const std::string& reportUrl, LCReportBlock block);
  // Forums, threads, posts, private messages and the blacklist.
  //
  // Ids, pages and texts are put into the path as encoded segments or query
  // components, so a search text "x&forum_id=3" arrives as typed. A missing
  // id (and the cases named below) answers -1000 at once and sends nothing.
  // Paged answers ("page of X under K") read the records under K, else under
  // "objects"; the model-style answers (one record or an array) and
  // replyPostWithPost_id run their block on the main queue like the rest.
  //
  // GET /api/v1/forum/{forum_id}/thread/?page=N; page of threads ("threads").
  void threadsForForumId(std::optional<int64_t> forumId, int64_t Page, LumPagedBlock<LCThread> Block);
  // GET /api/v1/forum/thread/?hottest; threads.
  void hottestThreadsWithBlock(LumModelBlock<LCThread> block);
  // GET /api/v1/forum/thread/?team_hottest&ipp=20&page=N; page ("threads").
  void teamHottestThreadsWithPage(int64_t page, LumPagedBlock<LCThread> block);
  // GET /api/v1/forum/thread/?team_activity&ipp=20&page=N; page ("threads").
  void latestActivitiesWithPage(int64_t page, LumPagedBlock<LCThread> block);
  // GET /api/v1/forum/thread/?latest; threads.
  void recentThreadsWithBlock(LumModelBlock<LCThread> block);
  // GET /api/v1/forum/thread/?new&page=N&ipp=20; page ("threads").
  void recentThreadsForPage(int64_t page, LumPagedBlock<LCThread> Block);
  // GET /api/v1/forum/post/?mine; the posts the user replied with.
  void myRepliedThreadsWithBlock(LumModelBlock<LCPost> block);
  // GET /api/v1/forum/thread/{thread_id}/post/?page=N, "&reverse" when
  // `Reverse`; page of posts ("posts").
  void postsForThreadId(std::optional<int64_t> threadId, int64_t Page, bool Reverse, LumPagedBlock<LCPost> Block);
  // One thread: the service has no path for it, so this answers -1000 at
  // once and sends nothing.
  void threadWithId(std::optional<int64_t> threadId, LumModelBlock<LCThread> Block);
  // POST /api/v1/forum/{forum_id}/thread/ with "title" and "body".
  void postThreadWithForum_id(std::optional<int64_t> forum_id, const std::string& andTitle, const std::string& Content,
                              LumResultBlock Block);
  // POST /api/v1/forum/post/{post_id}/ with "body"; the new post.
  void replyPostWithPost_id(std::optional<int64_t> post_id, const std::string& andBody, LumModelBlock<LCPost> Block);
  // PUT /api/v1/forum/post/{post_id}/ with "body"; the payload unchanged.
  void editPostWithPost_id(std::optional<int64_t> post_id, const std::string& andBody, LumDataBlock Block);
  // GET /api/v1/forum/thread/search/?target=T&forum_id=F&page=N (F empty
  // without a forum); page of threads ("objects").
  void searchThreadsForTarget(const std::string& target, std::optional<int64_t> forumId, int64_t page,
                              LumPagedBlock<LCThread> block);

  // GET /api/v1/message/?ipp=I&page=N; page of conversations ("messages").
  void getAllMessagesWithIpp(int64_t ipp, int64_t page, LumPagedBlock<LCMessage> block);
  // GET /api/v1/message/{id}/; the conversation.
  void getSingelMeassgeWithID(std::optional<int64_t> messageId, LumModelBlock<LCMessage> block);
  // GET /api/v1/message/{id}/reply/; the replies of a conversation.
  void getAllRepliesWithMessageID(std::optional<int64_t> messageId, LumModelBlock<LCMessageReply> block);
  // POST /api/v1/message/ with "recipient" (the names joined with ","),
  // "subject" and "body"; 1 to kLCMessageMaxRecipients recipients, none of
  // them empty, else -1000 at once.
  void sendNewMessageWithRecipient(const std::vector<std::string>& recipients, const std::string& subject,
                                   const std::string& andBody, LumResultBlock block);
  // POST /api/v1/message/{id}/reply/ with "body".
  void replyMessageWithMessageID(std::optional<int64_t> messageId, const std::string& body, LumResultBlock block);
  // DELETE /api/v1/message/{id}/.
  void deleteMessageWithID(std::optional<int64_t> messageId, LumResultBlock block);
  // GET /api/v1/message/search/?q=Q&target=T&page=N; page of conversations
  // ("messages"). A target other than LCMessageSearchTargetIsUser or
  // LCMessageSearchTargetIsSubject answers -1000 at once.
  void searchMessageWithquery(const std::string& query, const std::string& andTarget, int64_t page,
                              LumPagedBlock<LCMessage> block);
  // POST /api/v1/message/blacklist/ with "user_id".
  void addBlackListWithUserId(const std::string& userId, LumResultBlock block);
  // DELETE /api/v1/message/blacklist/{user_id}/.
  void removeFromBlacklistWithUserId(const std::string& userId, LumResultBlock block);
  // GET /api/v1/message/blacklist/?user_id=U; the "blocked" flag (false when
  // absent, and false with the error when the request fails).
  void userExistInBlackList(const std::string& userId, LCBlackListBlock block);

 protected:
  LCAPIClient() = default;
  ~LCAPIClient() = default;
};

}  // namespace lum
