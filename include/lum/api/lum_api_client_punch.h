// Check-in operations of the API client: the day's qualification and the
// check-in itself, the captcha, the study day, the calendar, the time
// machine, make-up days, the check-in page address, short share links, the
// user's time zone, and the notes with their comments and favours.
//
// Requests that carry the check-in token send it as "X-API-TOKEN"
// (lum/punch/lm_punch_token.h) when the cached study day has one; the
// time-zone requests send the time-zone header with the vector their
// location string was encrypted with.
//
// Errors: those of the runner (lum_networking.h); a missing required
// argument gives network error -1000 at once, on the caller's thread, and
// sends nothing. The check-in page address gives -998 for a payload that is
// not an object.
//
// The study day is cached for the signed-in account
// (LMUserInfoStore::cacheSessionDate) before its block runs.
//
// Threads: callable from any thread; blocks run on the main queue, except
// the argument checks (caller's thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lum/analytics/lum_track_object.h"
#include "lum/api/lum_api_blocks.h"
#include "lum/model/plan/lm_session_date.h"
#include "lum/model/plan/lum_user_time_zone.h"
#include "lum/model/plan/lum_user_time_zone_info.h"
#include "lum/model/punch/lm_punch_calendar.h"
#include "lum/model/punch/lm_punch_note.h"
#include "lum/model/punch/lm_punch_qualification.h"
#include "lum/model/punch/lm_punch_reminder.h"
#include "lum/model/punch/lum_wechat_reminder.h"
#include "lum/model/punch/lum_time_machine.h"
#include "lum/platform/clock.h"

namespace lum {

using LumPunchCodeBlock = std::function<void(int64_t code, const OptionalError& error)>;
using LumPunchDateBlock = std::function<void(std::optional<WallTime> month, const OptionalError& error)>;
using LumPunchMakeupBlock =
    std::function<void(std::optional<std::map<std::string, LMPunchQualification>> makeup, const OptionalError& error)>;
using LumPunchURLBlock = std::function<void(std::optional<std::string> url, const OptionalError& error)>;
using LumPunchFavorsBlock = std::function<void(std::optional<std::vector<LMPunchNoteFavor>> favors,
                                               std::optional<int64_t> total, const OptionalError& error)>;

class LumAPIClientPunch {
 public:
  // GET "/api/v1/checkin/": the day's qualification.
  void checkForPunchQualificationWithBlock(LumModelBlock<LMPunchQualification> block);
  // POST "/api/v1/checkin/": checks in, with the note and captcha values
  // given ("" counts as given).
  void punchWithContent(const std::optional<std::string>& content, const std::optional<std::string>& captchaKey,
                        const std::optional<std::string>& captchaCode, LumModelBlock<LMPunchQualification> block);
  // PUT "/api/v1/checkin/": a check-in's note. Code 0 on success.
  void editPunchNoteWithContent(const std::optional<std::string>& content, std::optional<int64_t> PunchId,
                                LumPunchCodeBlock block);
  // GET "/api/v1/account/captcha/": {"image_url", "key"}.
  void getCaptchaWithBlock(LumDataBlock block);
  // GET "/api/v1/checkin/date/": one LMSessionDate, cached on success.
  void sessionDateWithBlock(LumModelBlock<LMSessionDate> block);

  // GET "/api/v1/checkin/user/<id>/?v=2&year=&month=" for the month `month`
  // falls in (device zone).
  void punchCalendarForMonth(std::optional<WallTime> month, std::optional<int64_t> UserId,
                             LumModelBlock<LMPunchCalendar> block);
  void punchCalendarForMonth(std::optional<WallTime> month, const std::optional<std::string>& LumUserId,
                             LumModelBlock<LMPunchCalendar> block);
  // GET "/api/v1/checkin/calendar/latest/": "notified_month" ("yyyyMM").
  void latestPunchCalendarMonthWithBlock(LumPunchDateBlock block);

  // The time machine.
  void getUserTimeMachineStatusWithBlock(LumModelBlock<LumTimeMachineStatus> block);
  void startTimeMachineWithBlock(LumModelBlock<LumTimeMachineDays> block);
  void punchTimeMachineWithCheckInId(std::optional<int64_t> checkInId, LumModelBlock<LumTimeMachinePunch> block);

  // GET "/api/v1/checkin/makeup/": day -> qualification, each value that
  // maps; a payload that is not an object gives (nothing, nothing).
  void loadPunchMakeupDataWithBlock(LumPunchMakeupBlock block);
  // GET "/api/v2/gimp/checkin_url/": "url".
  void getPunchWebviewURLWithBlock(LumPunchURLBlock block);
  // POST "/api/v2/track/short_urls/" (JSON): the runner's outcome unchanged.
  void getShareUrlsWithTrackObject(const LumTrackObject& trackObject, LumDataBlock block);

  // The user's time zone. `GPSString` is the plain location ("lat,lng");
  // it is encrypted here, and the header carries its vector.
  void getUserSavedTimeZoneWithBlock(LumModelBlock<LumUserTimeZone> block);
  void updateUserTimeZoneInfoWithGPSString(const std::optional<std::string>& GPSString,
                                           LumModelBlock<LumUserTimeZone> block);
  void convertToTimeZoneWithGPSString(const std::optional<std::string>& GPSString,
                                      LumModelBlock<LumUserTimeZoneInfo> block);

  // Notes. String user ids go into the path as one encoded segment.
  void punchNotesForUserId(std::optional<int64_t> userId, int64_t AtPage, LumModelBlock<LMPunchNote> block);
  void punchNotesForLumUserId(const std::optional<std::string>& userId, int64_t AtPage,
                              LumModelBlock<LMPunchNote> block);
  void punchNoteForUserId(std::optional<int64_t> userId, std::optional<int64_t> PunchNoteId,
                          LumModelBlock<LMPunchNote> block);
  void commentedPunchNotesForUserId(const std::optional<std::string>& userId, int64_t AtPage,
                                    LumModelBlock<LMPunchNote> block);
  void favoredPunchNotesForUserId(const std::optional<std::string>& userId, int64_t AtPage,
                                  LumModelBlock<LMPunchNote> block);
  void favorsForPunchNoteId(std::optional<int64_t> punchNoteId, int64_t AtPage, LumPunchFavorsBlock block);
  void commentsForPunchNoteId(std::optional<int64_t> punchNoteId, int64_t AtPage,
                              LumPagedBlock<LMPunchNoteComment> block);
  void favorPunchNote(const std::optional<LMPunchNote>& note, std::optional<int64_t> PunchUserId,
                      LumResultBlock block);
  void commentPunchNoteForId(std::optional<int64_t> punchNoteId, const std::optional<std::string>& Comment,
                             std::optional<int64_t> PunchUserId, std::optional<int64_t> RecipientId,
                             LumResultBlock block);

 protected:
  LumAPIClientPunch() = default;
  ~LumAPIClientPunch() = default;
};

// Reminder operations (the in-app reminder and the WeChat reminder); each
// stores what the service answers in the user store.
class LumAPIClientPunchReminder {
 public:
  using ReminderSetBlock = std::function<void(bool succeeded, const OptionalError& error)>;
  using WechatReminderBlock = std::function<void(std::optional<LumWechatReminder> reminder, const OptionalError& error)>;
  using PunchReminderBlock = std::function<void(std::optional<LMPunchReminder> reminder, const OptionalError& error)>;

  // GET "/api/v1/checkin/wechat_remind/".
  void getWechatReminderStatusWithBlock(WechatReminderBlock block);
  // PUT the same path (JSON): {"time_point": minutes, "is_enable": true}.
  void setWechatReminderTime(int64_t minutes, ReminderSetBlock block);
  // PUT the same path (JSON): {"is_enable": false}.
  void disableWechatReminderWithBlock(ReminderSetBlock block);
  // GET "/api/v1/checkin/remind/": stored (an error removes the stored one).
  void getPunchReminderSettingWithBlock(PunchReminderBlock block);
  // PUT "/api/v1/checkin/remind/" {"hour": hour} / {"disabled": 1}. An
  // answer that does not parse gives -998 and keeps the stored reminder.
  void setPunchReminderHour(int64_t hour, PunchReminderBlock block);
  void disablePunchReminderWithBlock(PunchReminderBlock block);

 protected:
  LumAPIClientPunchReminder() = default;
  ~LumAPIClientPunchReminder() = default;
};

}  // namespace lum
