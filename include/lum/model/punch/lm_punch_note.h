// Check-in notes (study diary entries), their comments and favours.
//
// A record without an id is never a duplicate of another in
// removeDuplicated (two missing ids are two different records).
//
// Thread safety: plain data; the derived values read the shared resources
// and date formatters and may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/lm_model.h"
#include "lum/model/user/lm_user.h"
#include "lum/platform/clock.h"
#include "lum/platform/json.h"
#include "lum/text/styled_text.h"

namespace lum {

// The colour roles of the note heading.
inline constexpr const char* kPunchNoteLightTextColor = "lumioFontColorLight";
inline constexpr const char* kPunchNoteAccentColor = "lumioGreen";

struct LMPunchNote : LMModel<LMPunchNote> {
  std::optional<std::string> checkin_date;  // "yyyy-MM-dd"
  std::optional<int64_t> comment_num;
  std::optional<int64_t> favorite_num;
  std::optional<std::string> info;
  std::optional<std::string> note;
  std::optional<int64_t> num_checkin_days;
  std::optional<int64_t> is_favored;
  std::shared_ptr<LMUser> user;
  Json share_urls;
  std::optional<std::string> share_image;
  Json msgs;  // set by the app, never read from JSON

  std::optional<WallTime> punchDate() const;
  // "yyyy/MM/dd"; nothing when the day does not read.
  std::optional<std::string> punchDateString() const;
  // "<nickname> 第 <days> 天打卡日记/<info>" in the light text colour at
  // `fontSize`, digit runs and the first occurrence of the nickname in the
  // accent colour.
  StyledText punchInfoWithFontSize(double fontSize) const;

  static std::vector<LMPunchNote> removeDuplicated(const std::vector<LMPunchNote>& objects,
                                                   const std::vector<LMPunchNote>& Total);

  static KeyMap keyMap() {
    return {"LMPunchNote",
            {
                field<&LMPunchNote::checkin_date>("checkin_date"),
                field<&LMPunchNote::comment_num>("comment_num"),
                field<&LMPunchNote::favorite_num>("favorite_num"),
                field<&LMPunchNote::info>("info"),
                field<&LMPunchNote::note>("note"),
                field<&LMPunchNote::num_checkin_days>("num_checkin_days"),
                field<&LMPunchNote::is_favored>("is_favored"),
                field<&LMPunchNote::user>("user"),
                field<&LMPunchNote::share_urls>("share_urls"),
                field<&LMPunchNote::share_image>("share_image"),
            }};
  }
};

struct LMPunchNoteComment : LMModel<LMPunchNoteComment> {
  std::optional<std::string> comment;
  std::optional<int64_t> checkin_user_id;  // the note's owner
  std::optional<int64_t> checkin_id;       // the note
  std::shared_ptr<LMUser> user;            // the writer
  std::optional<std::string> date;         // "yyyy-MM-dd"
  std::shared_ptr<LMUser> recipient;       // the user replied to, when any

  // The day written "M<month suffix>d<day suffix>" with the localized
  // suffixes ("post_time_month", "post_time_day"); nothing when the date
  // does not read.
  std::optional<std::string> postTime() const;

  static std::vector<LMPunchNoteComment> removeDuplicated(const std::vector<LMPunchNoteComment>& objects,
                                                          const std::vector<LMPunchNoteComment>& Total);

  static KeyMap keyMap() {
    return {"LMPunchNoteComment",
            {
                field<&LMPunchNoteComment::comment>("comment"),
                field<&LMPunchNoteComment::checkin_user_id>("checkin_user_id"),
                field<&LMPunchNoteComment::checkin_id>("checkin_id"),
                field<&LMPunchNoteComment::user>("user"),
                field<&LMPunchNoteComment::date>("date"),
                field<&LMPunchNoteComment::recipient>("recipient"),
            }};
  }
};

struct LMPunchNoteFavor : LMModel<LMPunchNoteFavor> {
  std::optional<std::string> date;  // "yyyy-MM-dd"
  std::shared_ptr<LMUser> user;

  std::optional<WallTime> favorDate() const;

  static KeyMap keyMap() {
    return {"LMPunchNoteFavor",
            {field<&LMPunchNoteFavor::date>("date"), field<&LMPunchNoteFavor::user>("user")}};
  }
};

}  // namespace lum
