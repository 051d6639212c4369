// The answer of a request, end to end: body bytes decoded as the session
// manager does, the envelope unwrapped by the request runner, and the payload
// mapped into records and pages as the API client does, into every record
// type. Checks that a record written back with json() reads back to the same
// JSON, as the stores rely on, for the records the stores keep.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <string_view>

#include "fuzz_support.h"
#include "lum/api/lum_envelope.h"
#include "lum/api/lum_networking.h"
#include "lum/model/app/lm_app_version.h"
#include "lum/model/app/lm_language.h"
#include "lum/model/app/lm_recommend.h"
#include "lum/model/app/lm_user_agent.h"
#include "lum/model/app/lum_soup.h"
#include "lum/model/applets/lm_applet_status.h"
#include "lum/model/applets/lm_user_applet.h"
#include "lum/model/ask/lum_ask_answer.h"
#include "lum/model/ask/lum_ask_comment.h"
#include "lum/model/ask/lum_ask_user.h"
#include "lum/model/book/lm_book_comment.h"
#include "lum/model/community/lc_forum.h"
#include "lum/model/community/lc_message.h"
#include "lum/model/community/lc_message_reply.h"
#include "lum/model/community/lc_post.h"
#include "lum/model/community/lc_tagged_team_list.h"
#include "lum/model/community/lc_team.h"
#include "lum/model/community/lc_team_badge.h"
#include "lum/model/community/lc_team_member.h"
#include "lum/model/community/lc_team_notification.h"
#include "lum/model/community/lc_team_tag.h"
#include "lum/model/community/lc_thread.h"
#include "lum/model/help/lm_feedback.h"
#include "lum/model/help/lm_feedback_reply.h"
#include "lum/model/help/lm_help_article.h"
#include "lum/model/help/lm_help_category.h"
#include "lum/model/help/lm_help_faq.h"
#include "lum/model/help/lm_help_search_result.h"
#include "lum/model/lm_objects_model.h"
#include "lum/model/notification/lum_broadcast.h"
#include "lum/model/notification/lum_notification.h"
#include "lum/model/notification/lum_user_badge.h"
#include "lum/model/notification/lum_user_notification.h"
#include "lum/model/plan/lm_plan.h"
#include "lum/model/plan/lm_session_date.h"
#include "lum/model/plan/lm_user_plan.h"
#include "lum/model/plan/lum_user_time_zone.h"
#include "lum/model/plan/lum_user_time_zone_info.h"
#include "lum/model/punch/lm_punch_calendar.h"
#include "lum/model/punch/lm_punch_note.h"
#include "lum/model/punch/lm_punch_qualification.h"
#include "lum/model/punch/lm_punch_reminder.h"
#include "lum/model/punch/lm_task.h"
#include "lum/model/punch/lum_time_machine.h"
#include "lum/model/punch/lum_wechat_reminder.h"
#include "lum/model/purchase/lm_balance.h"
#include "lum/model/purchase/lm_coin_detail.h"
#include "lum/model/purchase/lm_coin_policy.h"
#include "lum/model/purchase/lm_coin_promotion.h"
#include "lum/model/purchase/lm_coins_product.h"
#include "lum/model/purchase/lm_points.h"
#include "lum/model/purchase/lm_price.h"
#include "lum/model/purchase/lm_purchase_record.h"
#include "lum/model/user/lm_user.h"
#include "lum/model/vocabulary/lm_vocabulary.h"
#include "lum/model/vocabulary/lum_autocomplete_result.h"
#include "lum/model/vocabulary/lum_translate_result.h"
#include "lum/platform/json.h"

namespace {

using lum::Json;

void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "envelope_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

// Maps `payload` into R, then checks the stored-form round trip of every model.
template <class R>
std::vector<R> mapRecords(const Json& payload) {
  lum::Error error;
  lum::ModelResult<R> result = R::modelWithJSON(payload, &error);
  std::vector<R> models;
  if (auto one = result.takeModel()) models.push_back(std::move(*one));
  else if (auto many = result.takeArray()) models = std::move(*many);
  for (const R& model : models) {
    const Json stored = model.json();
    check(stored.is_object(), "json() is not an object");
    // A feedback object is read from under "feedback", as the service sends it.
    const Json input = std::is_same_v<R, lum::LMFeedback> ? Json{{"feedback", stored}} : stored;
    lum::ModelResult<R> again = R::modelWithJSON(input);
    // {} maps to nothing; anything else must read back to the same JSON.
    if (stored.empty()) continue;
    const R* reread = again.model();
    const std::string detail = R::JSONKeyPathsByPropertyKey().className() + " " + lum::toJsonText(stored);
    check(reread != nullptr, "a record's json() does not map back:", detail);
    check(reread->json() == stored, "json() -> modelWithJSON -> json() changed the record:", detail);
  }
  return models;
}

// Every other record: mapped and written back, without the round-trip
// check (some convert their values, such as dates, on the way).
template <class... R>
void mapOnly(const Json& payload) {
  auto one = [&](auto tag) {
    using Record = typename decltype(tag)::type;
    lum::ModelResult<Record> result = Record::modelWithJSON(payload);
    if (const Record* model = result.model()) model->json();
    if (auto many = result.takeArray()) {
      for (const Record& model : *many) model.json();
    }
  };
  (one(std::type_identity<R>{}), ...);
}

template <class R>
void mapPage(const Json& payload, std::string_view name) {
  auto page = lum::LMObjectsModel<R>::modelWithObjectsName(name, payload);
  if (!page) return;
  for (int64_t current : {0, 1, 2, 1000}) page->hasNextPageForCurrentPage(current);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // The session manager's reading of a body: JSON, else raw bytes.
  std::optional<Json> decoded = lum::parseJson(body);
  const bool tooDeep = lum::exceedsJsonDepth(body);
  if (decoded) check(!tooDeep, "parsed JSON said to be too deep");
  if (!decoded) decoded = Json::binary(std::vector<std::uint8_t>(body.begin(), body.end()));

  // The runner's envelope rule, and the same body as a record straight from bytes.
  lum::LumEnvelopeStatus status = lum::lumEnvelopeStatusCode(*decoded);
  lum::lumIsEnvelope(*decoded);
  lum::LumNetworkingResult result = lum::LumNetworking::inspectTask(200, decoded);
  check(!(result.data && result.error), "an answer gave both a payload and an error");
  if (status.isUnusable()) check(result.error.has_value(), "an unusable status_code passed");
  if (result.error) lum::toJsonText(result.error->userInfo);
  lum::LMUser::modelWithJSON(body);

  const Json payload = result.data && !result.data->is_binary() ? *result.data : Json();
  if (payload.is_null()) return 0;

  auto users = mapRecords<lum::LMUser>(payload);
  auto threads = mapRecords<lum::LCThread>(payload);
  auto posts = mapRecords<lum::LCPost>(payload);
  auto teams = mapRecords<lum::LCTeam>(payload);
  auto members = mapRecords<lum::LCTeamMember>(payload);
  auto messages = mapRecords<lum::LCMessage>(payload);
  mapRecords<lum::LMFeedback>(payload);
  mapRecords<lum::LumNotification>(payload);
  mapRecords<lum::LMSessionDate>(payload);
  mapRecords<lum::LMUserPlan>(payload);
  mapRecords<lum::LMBalance>(payload);
  mapOnly<lum::LCForum, lum::LCMessageReply, lum::LCTaggedTeamList, lum::LCTeamBadge, lum::LCTeamNotification,
          lum::LCTeamTag, lum::LMAppVersion, lum::LMAppletStatus, lum::LMBookComment, lum::LMCoinDetail,
          lum::LMCoinPolicy, lum::LMCoinPromotion, lum::LMCoinsProduct, lum::LMExample, lum::LMFeedbackReply,
          lum::LMHelpArticle, lum::LMHelpCategory, lum::LMHelpFAQ, lum::LMHelpSearchResult, lum::LMLanguage,
          lum::LMPlan, lum::LMPoints, lum::LMPrice, lum::LMPunchCalendar, lum::LMPunchCalendarDate, lum::LMPunchNote,
          lum::LMPunchNoteComment, lum::LMPunchNoteFavor, lum::LMPunchQualification, lum::LMPunchReminder,
          lum::LMPurchaseRecord, lum::LMRecommend, lum::LMTask, lum::LMUserAgent, lum::LMUserApplet,
          lum::LMVocabulary, lum::LumAskAnswer, lum::LumAskComment, lum::LumAskUser, lum::LumAutocompleteResult,
          lum::LumBroadcast, lum::LumSoup, lum::LumTimeMachineDays, lum::LumTimeMachinePunch,
          lum::LumTimeMachineStatus, lum::LumTranslateResult, lum::LumUserBadge, lum::LumUserNotification,
          lum::LumUserTimeZone, lum::LumUserTimeZoneInfo, lum::LumWechatReminder>(payload);

  for (const lum::LCPost& post : posts) {
    post.postDate();
    post.repliedBody();
  }
  // A page merged with itself keeps only the records without an identity.
  lum::LCPost::removeDuplicated(posts, posts);
  lum::LCTeam::removeDuplicated(teams, teams);
  lum::LCMessage::removeDuplicated(messages, messages);
  lum::LCTeamMember::removeDuplicated(members, members);

  mapPage<lum::LCThread>(payload, "threads");
  mapPage<lum::LCPost>(payload, "posts");
  mapPage<lum::LCTeam>(payload, "teams");
  mapPage<lum::LumNotification>(payload, "notifications");
  return 0;
}
