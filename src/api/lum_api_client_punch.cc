/*
 * Wraps the check-in endpoints of the API client: qualification, posting and editing notes,
 * calendars, time machine, make-up days, time zone, note feeds with favors and comments, and
 * reminder settings. Most methods go through the client's modelWithMethod or dataWithAPI helpers.
 * Requests that need an extra header go through sendWithToken, which builds the session task
 * itself and unwraps the reply with LumNetworking::inspectTask. Missing or empty required
 * arguments are answered synchronously through missing with the missing-argument error. Reminder
 * replies that parse are written to LMUserInfoStore before the block runs.
 */
#include "lum/api/lum_api_client_punch.h"

#include <utility>

#include "api/lum_api_endpoint_support.h"
#include "lum/account/security_token.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/api/lum_network_error.h"
#include "lum/date/date_format.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/url.h"
#include "lum/punch/lm_punch_token.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {

using endpoint_detail::clientOf;

namespace {

// Shared by qualification, posting, editing, single-note, favor and comment paths, so ids are
// appended after its trailing slash.
constexpr const char* kCheckinPath = "/api/v1/checkin/";
constexpr const char* kTimeZonePath = "/api/v1/checkin/user_timezone/";
constexpr const char* kWechatRemindPath = "/api/v1/checkin/wechat_remind/";
constexpr const char* kRemindPath = "/api/v1/checkin/remind/";

// Sends one request with an optional "X-API-TOKEN" header through the REST
// session, unwrapping the envelope like every other request.
void sendWithToken(LumAPIClient& client, const std::string& method, const std::string& url, int encoding,
                   const Json& parameters, const std::optional<std::string>& token, LumDataCompletion completion) {
  // Builds the task on the session manager itself, not through networking's request helpers, so a
  // header can be attached.
  LumHTTPSessionManager& manager = client.networking().sessionManager();
  // Only the JSON encoding selects the JSON serializer. Every other value, including the form
  // type, uses the default serializer.
  const LumRequestSerializer* serializer =
      encoding == LumParameterEncodingTypeJSON ? &manager.JSONRequestSerializer() : &manager.requestSerializer();
  HttpHeaders headers;
  // With no token, the request goes out without the header.
  if (token) headers.set(kPunchTokenHeaderName, *token);
  auto task = manager.dataTaskWithHTTPMethod(
      method, percentEscapeURL(url), serializer, parameters, headers, nullptr, nullptr,
      [completion](const std::shared_ptr<LumURLSessionDataTask>&, const std::optional<Json>& response) {
        if (!completion) return;
        // inspectTask receives 200 with the response and splits it into data and error, so callers
        // see the same data and error pair as other requests.
        LumNetworkingResult result = LumNetworking::inspectTask(200, response);
        completion(result.data, result.error);
      },
      [completion](const std::shared_ptr<LumURLSessionDataTask>&, const Error& error) {
        // A transport failure reaches completion with no data and the session error.
        if (completion) completion(std::nullopt, error);
      });
  // Resume is skipped when no task was created.
  if (task) task->resume();
}

template <class T>
LumDataCompletion mapped(LumModelBlock<T> block) {
  // Adapts a raw data completion to a model block. An error is passed on with an empty result, and
  // success without data yields an empty result with no error.
  return [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
    if (!block) return;
    if (error) return block(ModelResult<T>(), error);
    // Whatever modelWithJSON returns is forwarded, even a result that holds no model.
    block(data ? T::modelWithJSON(*data) : ModelResult<T>(), std::nullopt);
  };
}

template <class B, class... Empty>
void missing(const B& block, Empty&&... empty) {
  if (block) block(std::forward<Empty>(empty)..., LumAPIClient::missingArgumentError());
}

std::string calendarPath(const std::string& userSegment, WallTime month) {
  // The year and month are taken in the device time zone, so the calendar requested follows the
  // device's local date for the given time.
  const std::chrono::year_month_day day = calendarDayOf(month, DateZone::device());
  return std::string("/api/v1/checkin/user/") + userSegment + "/?v=2&year=" +
         std::to_string(static_cast<int>(day.year())) + "&month=" +
         std::to_string(static_cast<unsigned>(day.month()));
}

}  // namespace

void LumAPIClientPunch::checkForPunchQualificationWithBlock(LumModelBlock<LMPunchQualification> block) {
  clientOf(*this).modelWithMethod<LMPunchQualification>("GET", kCheckinPath, Json::object(), std::move(block));
}

void LumAPIClientPunch::punchWithContent(const std::optional<std::string>& content,
                                         const std::optional<std::string>& captchaKey,
                                         const std::optional<std::string>& captchaCode,
                                         LumModelBlock<LMPunchQualification> block) {
  // Only the supplied fields are added, so an absent captcha leaves both captcha keys out of the
  // request.
  Json parameters = Json::object();
  if (content) parameters["user_note"] = *content;
  if (captchaKey) parameters["captcha_key"] = *captchaKey;
  if (captchaCode) parameters["captcha_code"] = *captchaCode;
  // Posting goes through sendWithToken with form encoding so the check-in token header is
  // attached. The reply is parsed as a qualification.
  sendWithToken(clientOf(*this), "POST", kCheckinPath, LumParameterEncodingTypeForm, parameters,
                LMPunchToken::checkinTokenHeader(), mapped(std::move(block)));
}

void LumAPIClientPunch::editPunchNoteWithContent(const std::optional<std::string>& content,
                                                 std::optional<int64_t> PunchId, LumPunchCodeBlock block) {
  // Without content or an id, the block gets the missing-argument code and error, and nothing is
  // sent.
  if (!content || !PunchId) return missing(block, LumNetworkErrorMissingArgument);
  Json parameters{{"checkin_id", *PunchId}, {"user_note", *content}};
  sendWithToken(clientOf(*this), "PUT", kCheckinPath, LumParameterEncodingTypeForm, parameters,
                LMPunchToken::checkinTokenHeader(),
                [block = std::move(block)](const std::optional<Json>&, const OptionalError& error) {
                  // The response body is ignored. The block gets the error's code, or 0 when there
                  // is no error.
                  if (block) block(error ? error->code : 0, error);
                });
}

void LumAPIClientPunch::getCaptchaWithBlock(LumDataBlock block) {
  // The path resolves to "/api/v1/account/captcha/". The block receives the raw reply from
  // rawDataWithAPI, not a parsed model.
  clientOf(*this).rawDataWithAPI(std::string("/api/v1/account/") + "captcha/", "GET", Json::object(), true,
                                 std::move(block));
}

void LumAPIClientPunch::sessionDateWithBlock(LumModelBlock<LMSessionDate> block) {
  clientOf(*this).modelWithMethod<LMSessionDate>(
      "GET", "/api/v1/checkin/date/", Json(),
      [block = std::move(block)](ModelResult<LMSessionDate> result, const OptionalError& error) {
        // Only a parsed session date is cached, and it is cached before the block runs, so the
        // store already holds it when the block is called.
        if (const LMSessionDate* sessionDate = result.model()) LMUserInfoStore::cacheSessionDate(*sessionDate);
        if (block) block(std::move(result), error);
      });
}

void LumAPIClientPunch::punchCalendarForMonth(std::optional<WallTime> month, std::optional<int64_t> UserId,
                                              LumModelBlock<LMPunchCalendar> block) {
  // Both calendar overloads need a month and a user. This one puts the numeric id into the path
  // unescaped.
  if (!month || !UserId) return missing(block, ModelResult<LMPunchCalendar>());
  clientOf(*this).modelWithMethod<LMPunchCalendar>("GET", calendarPath(std::to_string(*UserId), *month),
                                                   Json::object(), std::move(block));
}

void LumAPIClientPunch::punchCalendarForMonth(std::optional<WallTime> month,
                                              const std::optional<std::string>& LumUserId,
                                              LumModelBlock<LMPunchCalendar> block) {
  // The string overload also rejects an empty id and escapes the id with lumPathComponent.
  if (!month || !LumUserId || LumUserId->empty()) return missing(block, ModelResult<LMPunchCalendar>());
  clientOf(*this).modelWithMethod<LMPunchCalendar>("GET", calendarPath(lumPathComponent(*LumUserId), *month),
                                                   Json::object(), std::move(block));
}

void LumAPIClientPunch::latestPunchCalendarMonthWithBlock(LumPunchDateBlock block) {
  clientOf(*this).dataWithAPI(
      "/api/v1/checkin/calendar/latest/", "GET", Json::object(), true,
      [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        // Only a string "notified_month" member of an object reply is read.
        const Json* month = data && data->is_object() ? jsonMember(*data, "notified_month") : nullptr;
        // When the member is absent or not a string, the block gets no date together with the
        // request error, which may be empty.
        if (!month || !month->is_string()) return block(std::nullopt, error);
        // The text is parsed as "yyyyMM" in the device time zone, matching how calendarPath turns
        // a time back into a year and month.
        block(parseDate(month->get<std::string>(), "yyyyMM", DateZone::device()), error);
      });
}

void LumAPIClientPunch::getUserTimeMachineStatusWithBlock(LumModelBlock<LumTimeMachineStatus> block) {
  // Reading the status and starting the time machine both ask for a 21-day window through the
  // query string.
  clientOf(*this).modelWithMethod<LumTimeMachineStatus>("GET", "/api/v1/checkin/timemachine/?days=21",
                                                        Json::object(), std::move(block));
}

void LumAPIClientPunch::startTimeMachineWithBlock(LumModelBlock<LumTimeMachineDays> block) {
  clientOf(*this).modelWithMethod<LumTimeMachineDays>("POST", "/api/v1/checkin/timemachine/?days=21",
                                                      Json::object(), std::move(block));
}

void LumAPIClientPunch::punchTimeMachineWithCheckInId(std::optional<int64_t> checkInId,
                                                      LumModelBlock<LumTimeMachinePunch> block) {
  if (!checkInId) return missing(block, ModelResult<LumTimeMachinePunch>());
  // The check-in id is substituted into the "{checkin_id}" placeholder of the path.
  clientOf(*this).modelWithMethod<LumTimeMachinePunch>(
      "PUT", lumFillPath("/api/v1/checkin/timemachine/{checkin_id}", {{"checkin_id", std::to_string(*checkInId)}}),
      Json::object(), std::move(block));
}

void LumAPIClientPunch::loadPunchMakeupDataWithBlock(LumPunchMakeupBlock block) {
  clientOf(*this).dataWithAPI(
      "/api/v1/checkin/makeup/", "GET", Json::object(), true,
      [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(std::nullopt, error);
        // A successful reply that is not an object answers no map and no error.
        if (!data || !data->is_object()) return block(std::nullopt, std::nullopt);
        std::map<std::string, LMPunchQualification> makeup;
        // Each member key maps to its parsed qualification. Non-object members and entries that
        // fail to parse are skipped, so the map may be smaller than the reply or empty.
        for (auto it = data->begin(); it != data->end(); ++it) {
          if (!it->is_object()) continue;
          if (auto q = LMPunchQualification::modelWithJSON(*it).takeModel()) makeup.emplace(it.key(), std::move(*q));
        }
        block(std::move(makeup), std::nullopt);
      });
}

void LumAPIClientPunch::getPunchWebviewURLWithBlock(LumPunchURLBlock block) {
  clientOf(*this).dataWithAPI(
      "/api/v2/gimp/checkin_url/", "GET", Json::object(), true,
      [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(std::nullopt, error);
        // A non-object reply is reported as malformed. An object without a string "url" gives no
        // URL and no error.
        if (!data || !data->is_object())
          return block(std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
        const Json* url = jsonMember(*data, "url");
        block(url && url->is_string() ? std::optional<std::string>(url->get<std::string>()) : std::nullopt,
              std::nullopt);
      });
}

void LumAPIClientPunch::getShareUrlsWithTrackObject(const LumTrackObject& trackObject, LumDataBlock block) {
  // Only the fields set on the track object are sent. The reply goes to the block unparsed.
  Json parameters = Json::object();
  if (trackObject.code) parameters["code"] = *trackObject.code;
  if (trackObject.shareURL) parameters["share_url"] = *trackObject.shareURL;
  if (trackObject.objectId) parameters["object_id"] = *trackObject.objectId;
  clientOf(*this).networking().dataWithHTTPMethod("POST", "/api/v2/track/short_urls/", LumParameterEncodingTypeJSON,
                                                  parameters, std::move(block));
}

void LumAPIClientPunch::getUserSavedTimeZoneWithBlock(LumModelBlock<LumUserTimeZone> block) {
  clientOf(*this).modelWithMethod<LumUserTimeZone>("GET", kTimeZonePath, Json::object(), std::move(block));
}

void LumAPIClientPunch::updateUserTimeZoneInfoWithGPSString(const std::optional<std::string>& GPSString,
                                                            LumModelBlock<LumUserTimeZone> block) {
  if (!GPSString || GPSString->empty()) return missing(block, ModelResult<LumUserTimeZone>());
  // A fresh IV is generated for each request. The same IV encrypts the GPS text and builds the
  // header, so both must come from this one value.
  const std::string iv = SecurityToken::generateIv();
  std::optional<std::string> gps = LMPunchToken::encryptTimeZone(*GPSString, iv);
  // An encryption failure is reported through the missing-argument error, like absent input.
  if (!gps) return missing(block, ModelResult<LumUserTimeZone>());
  sendWithToken(clientOf(*this), "PUT", kTimeZonePath, LumParameterEncodingTypeJSON, Json{{"gps", *gps}},
                LMPunchToken::encryptedTimeZoneHeaderWithIv(iv), mapped(std::move(block)));
}

void LumAPIClientPunch::convertToTimeZoneWithGPSString(const std::optional<std::string>& GPSString,
                                                       LumModelBlock<LumUserTimeZoneInfo> block) {
  // Same input rules and encryption as the update, but the encrypted text travels in the query of
  // a GET with empty parameters.
  if (!GPSString || GPSString->empty()) return missing(block, ModelResult<LumUserTimeZoneInfo>());
  const std::string iv = SecurityToken::generateIv();
  std::optional<std::string> gps = LMPunchToken::encryptTimeZone(*GPSString, iv);
  if (!gps) return missing(block, ModelResult<LumUserTimeZoneInfo>());
  // Encoded exactly once: "+" (and "/" and "=") of the Base64 text become
  // escapes here, and the runner leaves existing escapes alone.
  sendWithToken(clientOf(*this), "GET", std::string(kTimeZonePath) + "?gps=" + lumPathComponent(*gps),
                LumParameterEncodingTypeForm, Json::object(), LMPunchToken::encryptedTimeZoneHeaderWithIv(iv),
                mapped(std::move(block)));
}

void LumAPIClientPunch::punchNotesForUserId(std::optional<int64_t> userId, int64_t AtPage,
                                            LumModelBlock<LMPunchNote> block) {
  if (!userId) return missing(block, ModelResult<LMPunchNote>());
  // The numeric id is turned into text and delegated, so both overloads share one path and one
  // emptiness check.
  punchNotesForLumUserId(std::to_string(*userId), AtPage, std::move(block));
}

void LumAPIClientPunch::punchNotesForLumUserId(const std::optional<std::string>& userId, int64_t AtPage,
                                               LumModelBlock<LMPunchNote> block) {
  if (!userId || userId->empty()) return missing(block, ModelResult<LMPunchNote>());
  // The page number is not checked. User "u" at page 2 gives "/api/v1/checkin/user/u/?page=2".
  clientOf(*this).modelWithMethod<LMPunchNote>(
      "GET", "/api/v1/checkin/user/" + lumPathComponent(*userId) + "/?page=" + std::to_string(AtPage),
      Json::object(), std::move(block));
}

void LumAPIClientPunch::punchNoteForUserId(std::optional<int64_t> userId, std::optional<int64_t> PunchNoteId,
                                           LumModelBlock<LMPunchNote> block) {
  if (!userId || !PunchNoteId) return missing(block, ModelResult<LMPunchNote>());
  // Both ids are joined unescaped: user 5 and note 9 give "/api/v1/checkin/5/9/".
  clientOf(*this).modelWithMethod<LMPunchNote>(
      "GET", std::string(kCheckinPath) + std::to_string(*userId) + "/" + std::to_string(*PunchNoteId) + "/",
      Json::object(), std::move(block));
}

void LumAPIClientPunch::commentedPunchNotesForUserId(const std::optional<std::string>& userId, int64_t AtPage,
                                                     LumModelBlock<LMPunchNote> block) {
  if (!userId || userId->empty()) return missing(block, ModelResult<LMPunchNote>());
  clientOf(*this).modelWithMethod<LMPunchNote>(
      "GET", "/api/v1/checkin/user/" + lumPathComponent(*userId) + "/?comment&page=" + std::to_string(AtPage),
      Json::object(), std::move(block));
}

void LumAPIClientPunch::favoredPunchNotesForUserId(const std::optional<std::string>& userId, int64_t AtPage,
                                                   LumModelBlock<LMPunchNote> block) {
  if (!userId || userId->empty()) return missing(block, ModelResult<LMPunchNote>());
  clientOf(*this).modelWithMethod<LMPunchNote>(
      "GET", "/api/v1/checkin/user/" + lumPathComponent(*userId) + "/?favor&page=" + std::to_string(AtPage),
      Json::object(), std::move(block));
}

void LumAPIClientPunch::favorsForPunchNoteId(std::optional<int64_t> punchNoteId, int64_t AtPage,
                                             LumPunchFavorsBlock block) {
  if (!punchNoteId) return missing(block, std::nullopt, std::nullopt);
  clientOf(*this).dataWithAPI(
      std::string(kCheckinPath) + std::to_string(*punchNoteId) + "/favor/?page=" + std::to_string(AtPage) +
          "&ipp=20",
      "GET", Json::object(), true,
      [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        const Json* favors = data && data->is_object() ? jsonMember(*data, "favors") : nullptr;
        // "total" is read with the same helper used for booleans elsewhere in this code, and it is
        // read before the error check.
        const std::optional<int64_t> total = endpoint_detail::intValue(data, "total");
        // An error, a missing "favors" array or a missing total all answer no list and no total,
        // together with the request error, which may be empty.
        if (error || !favors || !favors->is_array() || !total) return block(std::nullopt, std::nullopt, error);
        block(LMPunchNoteFavor::modelsWithJSONArray(*favors), total, std::nullopt);
      });
}

void LumAPIClientPunch::commentsForPunchNoteId(std::optional<int64_t> punchNoteId, int64_t AtPage,
                                               LumPagedBlock<LMPunchNoteComment> block) {
  if (!punchNoteId) return missing(block, std::nullopt);
  clientOf(*this).dataWithAPI(
      std::string(kCheckinPath) + std::to_string(*punchNoteId) + "/comment/?page=" + std::to_string(AtPage) +
          "&ipp=20",
      "GET", Json::object(), true,
      [block = std::move(block), AtPage](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(std::nullopt, error);
        // The "comments" list is wrapped in a paged model. The page number is then set from the
        // requested AtPage, not from the reply.
        auto page = data ? LMObjectsModel<LMPunchNoteComment>::modelWithObjectsName("comments", *data) : std::nullopt;
        if (page) page->page = AtPage;
        block(std::move(page), std::nullopt);
      });
}

void LumAPIClientPunch::favorPunchNote(const std::optional<LMPunchNote>& note, std::optional<int64_t> PunchUserId,
                                       LumResultBlock block) {
  // The note must carry an objectId. A failed check calls block(true, error) before any request.
  if (!note || !note->objectId || !PunchUserId) return missing(block, true);
  clientOf(*this).resultWithAPI(std::string(kCheckinPath) + std::to_string(*note->objectId) + "/favor/", "POST",
                                Json{{"checkin_user_id", std::to_string(*PunchUserId)}}, true, std::move(block));
}

void LumAPIClientPunch::commentPunchNoteForId(std::optional<int64_t> punchNoteId,
                                              const std::optional<std::string>& Comment,
                                              std::optional<int64_t> PunchUserId, std::optional<int64_t> RecipientId,
                                              LumResultBlock block) {
  if (!punchNoteId || !Comment || !PunchUserId) return missing(block, true);
  Json parameters{{"checkin_user_id", std::to_string(*PunchUserId)}, {"comment", *Comment}};
  // The recipient is optional and is added as "user" only when given.
  if (RecipientId) parameters["user"] = std::to_string(*RecipientId);
  clientOf(*this).resultWithAPI(
      lumFillPath("/api/v1/checkin/{checkin_id}/comment/", {{"checkin_id", std::to_string(*punchNoteId)}}), "POST",
      parameters, true, std::move(block));
}

// ---- Reminders

namespace {

// Parses and stores a reminder reply; an answer that does not parse is
// reported as malformed and leaves the stored reminder alone.
template <class R>
std::optional<R> parseReminder(const std::optional<Json>& data) {
  // Returns nothing for missing or non-object data, and likewise when parsing yields no model.
  if (!data || !data->is_object()) return std::nullopt;
  return R::modelWithJSON(*data).takeModel();
}

}  // namespace

void LumAPIClientPunchReminder::getWechatReminderStatusWithBlock(WechatReminderBlock block) {
  // Reads the reminder through the networking layer with form encoding, bypassing the client's
  // model helper.
  static_cast<LumAPIClient&>(*this).networking().dataWithHTTPMethod(
      "GET", kWechatRemindPath, LumParameterEncodingTypeForm, Json::object(),
      [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
        if (error) {
          if (block) block(std::nullopt, error);
          return;
        }
        std::optional<LumWechatReminder> reminder = parseReminder<LumWechatReminder>(data);
        if (!reminder) {
          if (block) block(std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
          return;
        }
        // Only a parsed reminder is written to the store, and it is written before the block runs.
        LMUserInfoStore::setWechatReminder(&*reminder);
        if (block) block(std::move(reminder), std::nullopt);
      });
}

namespace {

// Shared by the time setter and the disable call. The block receives true only after the reply
// parses and has been stored.
LumDataCompletion wechatSetCompletion(LumAPIClientPunchReminder::ReminderSetBlock block) {
  return [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
    if (error) {
      if (block) block(false, error);
      return;
    }
    std::optional<LumWechatReminder> reminder = parseReminder<LumWechatReminder>(data);
    if (!reminder) {
      if (block) block(false, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
      return;
    }
    LMUserInfoStore::setWechatReminder(&*reminder);
    if (block) block(true, std::nullopt);
  };
}

// Shared by the hour setter and the disable call. A reply that fails to parse is reported as
// malformed and does not touch the store.
LumDataCompletion punchReminderCompletion(LumAPIClientPunchReminder::PunchReminderBlock block) {
  return [block = std::move(block)](const std::optional<Json>& data, const OptionalError& error) {
    if (error) {
      if (block) block(std::nullopt, error);
      return;
    }
    std::optional<LMPunchReminder> reminder = parseReminder<LMPunchReminder>(data);
    if (!reminder) {
      if (block) block(std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
      return;
    }
    LMUserInfoStore::setPunchReminder(&*reminder);
    if (block) block(std::move(reminder), std::nullopt);
  };
}

}  // namespace

void LumAPIClientPunchReminder::setWechatReminderTime(int64_t minutes, ReminderSetBlock block) {
  static_cast<LumAPIClient&>(*this).networking().dataWithHTTPMethod(
      "PUT", kWechatRemindPath, LumParameterEncodingTypeJSON, Json{{"time_point", minutes}, {"is_enable", true}},
      wechatSetCompletion(std::move(block)));
}

void LumAPIClientPunchReminder::disableWechatReminderWithBlock(ReminderSetBlock block) {
  static_cast<LumAPIClient&>(*this).networking().dataWithHTTPMethod(
      "PUT", kWechatRemindPath, LumParameterEncodingTypeJSON, Json{{"is_enable", false}},
      wechatSetCompletion(std::move(block)));
}

void LumAPIClientPunchReminder::getPunchReminderSettingWithBlock(PunchReminderBlock block) {
  static_cast<LumAPIClient&>(*this).modelWithMethod<LMPunchReminder>(
      "GET", kRemindPath, Json::object(),
      [block = std::move(block)](ModelResult<LMPunchReminder> result, const OptionalError& error) {
        // Any error, or a result without a model, leaves reminder empty.
        std::optional<LMPunchReminder> reminder = error ? std::nullopt : result.takeModel();
        // The store is updated on every reply; a failure passes nullptr, unlike the setters, which
        // leave the store alone on failure.
        LMUserInfoStore::setPunchReminder(reminder ? &*reminder : nullptr);
        if (block) block(std::move(reminder), error);
      });
}

void LumAPIClientPunchReminder::setPunchReminderHour(int64_t hour, PunchReminderBlock block) {
  // Goes through dataWithAPI, unlike the WeChat setters, which call networking directly.
  static_cast<LumAPIClient&>(*this).dataWithAPI(kRemindPath, "PUT", Json{{"hour", hour}}, true,
                                                punchReminderCompletion(std::move(block)));
}

void LumAPIClientPunchReminder::disablePunchReminderWithBlock(PunchReminderBlock block) {
  // Disabling sends "disabled" as the number 1, not as a boolean.
  static_cast<LumAPIClient&>(*this).dataWithAPI(kRemindPath, "PUT", Json{{"disabled", 1}}, true,
                                                punchReminderCompletion(std::move(block)));
}

}  // namespace lum
