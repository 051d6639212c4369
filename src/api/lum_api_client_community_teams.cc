// The team half of the community category: teams, members, the study room
// and reports.
#include <chrono>
#include <string>
#include <utility>

#include "api/lum_api_endpoint_support.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_client_community.h"
#include "lum/api/lum_api_path.h"
#include "lum/api/lum_network_error.h"
#include "lum/community/lc_team_payloads.h"
#include "lum/model/user/lm_user.h"
#include "lum/platform/clock.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/url.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {

using endpoint_detail::boolValue;
using endpoint_detail::clientOf;
using endpoint_detail::intValue;

namespace {

// Every team path starts here. teamPath appends the encoded id and a suffix, so ("7", "/member/")
// gives "/api/v1/team/7/member/".
constexpr const char* kTeamPath = "/api/v1/team/";

// -1000 at once for an empty required text; true when the call must stop.
template <class BlockT, class... Empty>
bool missingText(const std::string& value, const BlockT& block, Empty&&... empty) {
  // The extra arguments are forwarded ahead of the error. So missingText(id, block, false) calls
  // block(false, error), and missingText(id, block, std::nullopt) calls block(std::nullopt,
  // error).
  if (!value.empty()) return false;
  if (block) block(std::forward<Empty>(empty)..., LumAPIClient::missingArgumentError());
  return true;
}

std::string teamPath(const std::string& teamId, const char* rest) {
  return std::string(kTeamPath) + lumPathComponent(teamId) + rest;
}

// A page of T under `key`, with `page` set when the page number is known.
template <class T>
LumDataBlock pageOf(const char* key, std::optional<int64_t> pageNumber, LumPagedBlock<T> block) {
  // An error gives (nothing, error), and a missing payload or one that does not parse under key
  // gives (nothing, no error). A nullopt pageNumber leaves the page unnumbered, as for the
  // user_page queries, which request no page.
  return [key, pageNumber, block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
    if (!block) return;
    if (error) return block(std::nullopt, error);
    auto page = data ? LMObjectsModel<T>::modelWithObjectsName(key, *data) : std::nullopt;
    if (page) page->page = pageNumber;
    block(std::move(page), std::nullopt);
  };
}

// The stored membership follows a member request: the member after a
// success, nothing after the service refused; transport errors change
// nothing.
LumModelBlock<LCTeamMember> storingMember(bool store, LumModelBlock<LCTeamMember> block) {
  return [store, block = std::move(block)](ModelResult<LCTeamMember> result, const OptionalError& error) {
    // Storing happens only when store is set. A success stores the parsed member (null if none
    // parsed), an error of LumNetworkErrorDomain stores null, and errors of any other domain leave
    // the store alone. The block then gets the result unchanged.
    if (store && (!error || error->domain == LumNetworkErrorDomain)) {
      LMUserInfoStore::setUserTeamMember(error ? nullptr : result.model());
    }
    if (block) block(std::move(result), error);
  };
}

// Whole-text decimal integer, or nothing.
std::optional<int64_t> decimalInteger(const std::string& text) {
  // The text may have at most 19 characters, including a leading minus. "-42" gives -42, while "",
  // "-", "4a" and "+4" give nothing.
  if (text.empty() || text.size() > 19) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Digits accumulate as the positive magnitude, and the sign is applied at the end.
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

}  // namespace

void LCAPIClient::getUserJoinTeamLogWithBlock(LCJoinTeamLogBlock block) {
  clientOf(*this).dataWithAPI(std::string(kTeamPath) + "membership_log/", "GET", Json(), true,
                              [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                // An error yields (false, false, error). Otherwise "joined" and
                                // "in_team" each default to false when absent.
                                if (error) return block(false, false, error);
                                block(boolValue(data, "joined").value_or(false),
                                      boolValue(data, "in_team").value_or(false), std::nullopt);
                              });
}

void LCAPIClient::validatePrivyCodeWithPassword(const std::string& password, const std::string& teamId,
                                                LCValidatePrivyCodeBlock block) {
  // Only the team id is required, and an empty password is still sent as privy_code.
  if (missingText(teamId, block, false)) return;
  clientOf(*this).dataWithAPI(std::string(kTeamPath) + "privy_code/", "POST",
                              Json{{"privy_code", password}, {"team_id", teamId}}, true,
                              [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                if (error) return block(false, error);
                                // The answer's "validate" flag is the outcome, false when absent.
                                block(boolValue(data, "validate").value_or(false), std::nullopt);
                              });
}

void LCAPIClient::recommendTeamWithBlock(LumModelBlock<LCTeam> block) {
  // Recommendations come from two routes, a ?recommend flag and a recommended/ path, and both are
  // parsed as LCTeam.
  clientOf(*this).modelWithAPI<LCTeam>(std::string(kTeamPath) + "?recommend", Json(), true, std::move(block));
}

void LCAPIClient::recommendedTeamListWithBlock(LumModelBlock<LCTeam> block) {
  clientOf(*this).modelWithAPI<LCTeam>(std::string(kTeamPath) + "recommended/", Json(), true, std::move(block));
}

void LCAPIClient::createTeamWithType(int64_t type, const std::optional<std::string>& privateCode,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& description,
                                     const std::optional<std::string>& motto, const std::optional<std::string>& tags,
                                     const std::optional<std::string>& imageData, LCTeamBlock block) {
  // Absent optional fields are sent as empty strings, so the form always carries all six fields.
  const Json fields{{"team_type", type},
                    {"privy_code", privateCode.value_or("")},
                    {"name", name.value_or("")},
                    {"description", description.value_or("")},
                    {"motto", motto.value_or("")},
                    {"tags", tags.value_or("")}};
  // The emblem's file name is the wall-clock time written as a decimal count of microseconds since
  // the epoch.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::shared()->wallNow().time_since_epoch()).count();
  const std::string fileName = std::to_string(micros);
  // This bypasses the JSON helpers. The fields and an optional JPEG part named "emblem" go as a
  // multipart POST to the escaped team path, and lcTeamFromCreateAnswer turns the success answer
  // into a team or an error.
  clientOf(*this).networking().sessionManager().POST(
      percentEscapeURL(kTeamPath), nullptr, fields,
      [&](LumMultipartFormData& form) {
        if (imageData) form.appendPartWithFileData(*imageData, "emblem", fileName, "image/jpeg");
      },
      nullptr,
      [block](const std::shared_ptr<LumURLSessionDataTask>&, const std::optional<Json>& response) {
        auto [team, error] = lcTeamFromCreateAnswer(response);
        if (block) block(std::move(team), error);
      },
      [block](const std::shared_ptr<LumURLSessionDataTask>&, const Error& error) {
        // Transport failures are logged, and then the block gets no team and the error.
        Log::line("error: ", describe(error));
        if (block) block(std::nullopt, error);
      });
}

void LCAPIClient::newCreatTeamWithPage(int64_t Page, LumPagedBlock<LCTeam> block) {
  // The new, rank and liveness lists differ in query flag and page size (20, 20, 10), and all
  // parse under "teams".
  clientOf(*this).dataWithAPI(std::string(kTeamPath) + "?new&page=" + std::to_string(Page) + "&ipp=20", "GET", Json(),
                              true, pageOf<LCTeam>("teams", Page, std::move(block)));
}

void LCAPIClient::taggedTeamListWithPage(int64_t page, LumPagedBlock<LCTaggedTeamList> block) {
  clientOf(*this).dataWithAPI(
      std::string(kTeamPath) + "main/?page=" + std::to_string(page), "GET", Json(), true,
      [page, block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(std::nullopt, error);
        // Tagged lists use their own parser rather than pageOf. An unparsable or absent payload
        // gives nothing with no error.
        auto list = data ? lcTaggedTeamListPage(*data) : std::nullopt;
        if (list) list->page = page;
        block(std::move(list), std::nullopt);
      });
}

// The tag is percent-encoded as one component. Tag lists parse under "teams", while team searches
// parse under "objects".
void LCAPIClient::teamListWithTag(const std::string& tag, int64_t page, LumPagedBlock<LCTeam> block) {
  clientOf(*this).dataWithAPI(
      std::string(kTeamPath) + "?tag=" + lumPathComponent(tag) + "&page=" + std::to_string(page), "GET", Json(), true,
      pageOf<LCTeam>("teams", page, std::move(block)));
}

void LCAPIClient::getTagsWithBlock(LumModelBlock<LCTeamTag> block) {
  clientOf(*this).modelWithAPI<LCTeamTag>(std::string(kTeamPath) + "tag/", Json(), true, std::move(block));
}

void LCAPIClient::searchTeamWithKeyWord(const std::string& keyWord, int64_t page, LumPagedBlock<LCTeam> block) {
  clientOf(*this).dataWithAPI(
      std::string(kTeamPath) + "search/?target=" + lumPathComponent(keyWord) + "&page=" + std::to_string(page), "GET",
      Json(), true, pageOf<LCTeam>("objects", page, std::move(block)));
}

void LCAPIClient::teamRankingWithPage(int64_t Page, LumPagedBlock<LCTeam> block) {
  clientOf(*this).dataWithAPI(std::string(kTeamPath) + "?rank&page=" + std::to_string(Page) + "&ipp=20", "GET",
                              Json(), true, pageOf<LCTeam>("teams", Page, std::move(block)));
}

void LCAPIClient::activityTeamRankWithPage(int64_t Page, LumPagedBlock<LCTeam> block) {
  clientOf(*this).dataWithAPI(std::string(kTeamPath) + "?liveness&page=" + std::to_string(Page) + "&ipp=10", "GET",
                              Json(), true, pageOf<LCTeam>("teams", Page, std::move(block)));
}

// The user_page form omits the page number, so the page is passed on unnumbered.
void LCAPIClient::userTeamRankCurrentPageWithBlock(LumPagedBlock<LCTeam> block) {
  clientOf(*this).dataWithAPI(std::string(kTeamPath) + "?rank&user_page&ipp=20", "GET", Json(), true,
                              pageOf<LCTeam>("teams", std::nullopt, std::move(block)));
}

// Each id-based request from here on first rejects an empty id with the missing-argument error,
// passing the empty value its block expects.
void LCAPIClient::teamWithID(const std::string& ID, LumModelBlock<LCTeam> block) {
  if (missingText(ID, block, ModelResult<LCTeam>())) return;
  clientOf(*this).modelWithAPI<LCTeam>(teamPath(ID, "/"), Json(), true, std::move(block));
}

void LCAPIClient::membersWithTeamID(const std::string& teamID, int64_t andPage, LumPagedBlock<LCTeamMember> block) {
  if (missingText(teamID, block, std::nullopt)) return;
  clientOf(*this).dataWithAPI(teamPath(teamID, "/member/?page=") + std::to_string(andPage) + "&&ipp=20", "GET",
                              Json(), true, pageOf<LCTeamMember>("members", andPage, std::move(block)));
}

void LCAPIClient::userTeamMemberCurrentPageWithTeamId(const std::string& teamId, LumPagedBlock<LCTeamMember> block) {
  if (missingText(teamId, block, std::nullopt)) return;
  clientOf(*this).dataWithAPI(teamPath(teamId, "/member/?user_page&ipp=20"), "GET", Json(), true,
                              pageOf<LCTeamMember>("members", std::nullopt, std::move(block)));
}

void LCAPIClient::teamBadgesWithTeamId(const std::string& teamId, LumModelBlock<LCTeamBadge> block) {
  if (missingText(teamId, block, ModelResult<LCTeamBadge>())) return;
  clientOf(*this).modelWithAPI<LCTeamBadge>(teamPath(teamId, "/badge/?v=2"), Json(), true, std::move(block));
}

void LCAPIClient::qualityThreadsForTeam(const std::string& team, int64_t Page, LumPagedBlock<LCThread> block) {
  if (missingText(team, block, std::nullopt)) return;
  // Starred threads use the same thread list with starred=1 and 10 per page. Both thread lists
  // parse under "objects".
  clientOf(*this).dataWithAPI(teamPath(team, "/thread/?starred=1&ipp=10&page=") + std::to_string(Page), "GET", Json(),
                              true, pageOf<LCThread>("objects", Page, std::move(block)));
}

void LCAPIClient::threadsForTeamId(const std::string& teamId, int64_t Page, LumPagedBlock<LCThread> block) {
  if (missingText(teamId, block, std::nullopt)) return;
  clientOf(*this).dataWithAPI(teamPath(teamId, "/thread/?ipp=10&page=") + std::to_string(Page), "GET", Json(), true,
                              pageOf<LCThread>("objects", Page, std::move(block)));
}

void LCAPIClient::quitTeam(const std::string& teamId, LumResultBlock block) {
  // Leaving is a DELETE on the member path, and joining is a POST on the same path.
  if (missingText(teamId, block, true)) return;
  clientOf(*this).resultWithAPI(teamPath(teamId, "/member/"), "DELETE", Json(), true, std::move(block));
}

void LCAPIClient::joinTeam(const std::string& teamId, const std::optional<std::string>& privyCode,
                           LumResultBlock block) {
  if (missingText(teamId, block, true)) return;
  Json params;
  // A privy code goes in the body only when present and non-empty; otherwise the POST carries an
  // empty Json.
  if (privyCode && !privyCode->empty()) params = Json{{"privy_code", *privyCode}};
  clientOf(*this).resultWithAPI(teamPath(teamId, "/member/"), "POST", params, true, std::move(block));
}

void LCAPIClient::memberWithBlock(LumModelBlock<LCTeamMember> block) {
  // Fetching the user's own membership always updates the stored team member through
  // storingMember.
  clientOf(*this).modelWithAPI<LCTeamMember>(std::string(kTeamPath) + "member/", Json(), true,
                                             storingMember(true, std::move(block)));
}

void LCAPIClient::teamMemberWithUserId(std::optional<int64_t> userId, LumModelBlock<LCTeamMember> block) {
  if (!userId) {
    if (block) block(ModelResult<LCTeamMember>(), LumAPIClient::missingArgumentError());
    return;
  }
  // The stored membership is updated only when userId is the current user's.
  clientOf(*this).modelWithAPI<LCTeamMember>(std::string(kTeamPath) + "member/?u=" + std::to_string(*userId), Json(),
                                             true,
                                             storingMember(LMUser::isCurrentUserWithId(userId), std::move(block)));
}

void LCAPIClient::teamMemberWithLumUserId(const std::optional<std::string>& userId,
                                          LumModelBlock<LCTeamMember> block) {
  if (!userId || userId->empty()) {
    if (block) block(ModelResult<LCTeamMember>(), LumAPIClient::missingArgumentError());
    return;
  }
  // The text id is parsed as a decimal to test for the current user. A non-numeric id passes
  // nothing to isCurrentUserWithId, while the request still sends the encoded text.
  const bool current = LMUser::isCurrentUserWithId(decimalInteger(*userId));
  clientOf(*this).modelWithAPI<LCTeamMember>(std::string(kTeamPath) + "member/?u=" + lumPathComponent(*userId), Json(),
                                             true, storingMember(current, std::move(block)));
}

void LCAPIClient::uploadAvatarWithImageData(const std::string& imageData, LumResultBlock block) {
  // The image is uploaded by POST to the avatar path as the "avatar" part.
  clientOf(*this).uploadImageData(imageData, "/api/v1/avatar/", "POST", "avatar", 0, std::nullopt,
                                  [block = std::move(block)](const std::optional<Json>&, const OptionalError& error) {
                                    if (block) block(error.has_value(), error);
                                  });
}

void LCAPIClient::getStudyRoomMessageCount(LCStudyRoomMessageCountBlock block) {
  clientOf(*this).dataWithAPI("/api/v2/studyroom/messages/count/", "GET", Json(), true,
                              [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                // Any error reports a count of 0, and a missing or non-integer
                                // "count" also gives 0.
                                block(error ? 0 : intValue(data, "count").value_or(0), error);
                              });
}

void LCAPIClient::reportWithReasonId(int64_t reasonId, const std::string& reportUrl, LCReportBlock block) {
  LumAPIClient& client = clientOf(*this);
  // The report URL must pass lcIsAllowedReportURL against the configured API host. Otherwise
  // nothing is sent, and the block gets false with the missing-argument error.
  if (!lcIsAllowedReportURL(reportUrl, client.networking().apiConfig().apiHost)) {
    Log::line("report: refused a report URL outside the service");
    if (block) block(false, LumAPIClient::missingArgumentError());
    return;
  }
  client.dataWithAPI(reportUrl, "POST", Json{{"reason_id", reasonId}}, true,
                     [block = std::move(block)](const std::optional<Json>&, const OptionalError& error) {
                       if (!block) return;
                       const bool success = !error;
                       // The outcome reaches the block through MainQueue runOrAsync as a bare
                       // success flag; the error itself is never passed on.
                       MainQueue::shared()->runOrAsync([block, success] { block(success, std::nullopt); });
                     });
}

}  // namespace lum
