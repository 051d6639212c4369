// The study day the service assigns to the user ("/api/v1/checkin/date/"),
// with the token that check-in requests carry. Study days are counted by
// the service in the user's chosen zone, not by the device clock; the app
// keeps the start of that day as a calendar day in Beijing time, and the user
// info store caches the whole record (its json()) per account.
//
// Thread safety: plain data. The operations read the device's zone and the
// session date store (lum/plan/session_date_store.h) and may be called from
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/model/lm_model.h"
#include "lum/platform/json.h"

namespace lum {

class SessionDateStore;

struct LMSessionDate : LMModel<LMSessionDate> {
  Json channels;                          // kept as received
  std::optional<std::string> local_time;  // "yyyy-MM-dd HH:mm:ss", the user's time as the service sees it
  std::optional<std::string> session_date;  // "yyyy-MM-dd", the current study day
  std::optional<std::string> timezone;      // the user's zone name
  std::optional<std::string> token;         // the check-in token

  // The day `day` ("yyyy-MM-dd") begins in `timezone` (the device's zone
  // when that is no known zone name), written "yyyy-MM-dd" in Beijing time
  // ("Asia/Shanghai"): the same day for zones west of Beijing, the day before
  // for zones east of it. Nothing for text that is not such a day.
  std::optional<std::string> sessionDateForBeijing(std::string_view day) const;

  // The day of `local_time`, read and written in the device's zone; nothing
  // when `local_time` is missing or not such a time.
  std::optional<std::string> dateStringOfLocal() const;

  // Whether the stored study day must be set again: true when `session_date`
  // gives a Beijing day and the stored day is missing, empty or another day.
  bool isInitNeeded(const SessionDateStore& store) const;
  bool isInitNeeded() const;  // with SessionDateStore::shared()

  // Stores the Beijing day of `session_date`; false when there is none or the
  // store refused it.
  bool save(SessionDateStore& store) const;
  bool save() const;  // with SessionDateStore::shared()

  static KeyMap keyMap() {
    return {"LMSessionDate",
            {
                field<&LMSessionDate::channels>("channels"),
                field<&LMSessionDate::local_time>("local_time"),
                field<&LMSessionDate::session_date>("session_date"),
                field<&LMSessionDate::timezone>("timezone"),
                field<&LMSessionDate::token>("token"),
            }};
  }
};

}  // namespace lum
