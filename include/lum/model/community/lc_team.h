// A study team with its forum and leader.
//
// Numbers the service sends as integers or decimals, and that no rule of the
// library computes with, are carried as received (Json).
//
// Thread safety: plain data; the derived texts read the shared clock, the
// device's zone and the string table, and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/community/lc_forum.h"
#include "lum/model/lm_model.h"
#include "lum/model/user/lm_user.h"

namespace lum {

struct LCTeam : LMModel<LCTeam> {
  std::optional<int64_t> team_type;  // 0 open team, 1 private team (joined with the privy code)
  std::optional<std::string> checkin_rate;
  std::optional<std::string> desc;  // "description"
  std::optional<LCForum> forum;
  std::optional<std::string> tags;
  Json quota;
  Json rank;
  std::optional<LMUser> leader;
  Json points;
  std::optional<std::string> create_time;  // date and time with a trailing Z
  std::optional<std::string> motto;
  Json size;  // member count
  std::optional<int64_t> team_id;  // "id"
  std::optional<std::string> emblem_url;
  std::optional<std::string> name;
  std::optional<std::string> qrcode_url;
  Json share_urls;  // dictionary
  std::optional<std::string> welcome_msg;
  std::optional<std::string> promotion_pic_url;

  // `create_time` ("2018-03-01T12:30:00Z", read in the device's zone) as
  // "2018/03/01"; nothing when it does not read.
  std::optional<std::string> creatDate() const;
  // The same date as "3月1日, 12:30" (month and day words from the string
  // table); nothing when it does not read.
  std::optional<std::string> creatTime() const;

  // The teams of the new page `objects` that `Total` (the list on screen)
  // does not hold, by `team_id`; teams without an id are always kept.
  static std::vector<LCTeam> removeDuplicated(const std::vector<LCTeam>& objects,
                                              const std::vector<LCTeam>& Total);

  static KeyMap keyMap() {
    return {"LCTeam",
            {
                field<&LCTeam::team_type>("team_type"),
                field<&LCTeam::checkin_rate>("checkin_rate"),
                field<&LCTeam::desc>("description"),
                field<&LCTeam::forum>("forum"),
                field<&LCTeam::tags>("tags"),
                field<&LCTeam::quota>("quota"),
                field<&LCTeam::rank>("rank"),
                field<&LCTeam::leader>("leader"),
                field<&LCTeam::points>("points"),
                field<&LCTeam::create_time>("create_time"),
                field<&LCTeam::motto>("motto"),
                field<&LCTeam::size>("size"),
                identifier<&LCTeam::team_id>("id"),
                field<&LCTeam::emblem_url>("emblem_url"),
                field<&LCTeam::name>("name"),
                field<&LCTeam::qrcode_url>("qrcode_url"),
                field<&LCTeam::share_urls>("share_urls"),
                field<&LCTeam::welcome_msg>("welcome_msg"),
                field<&LCTeam::promotion_pic_url>("promotion_pic_url"),
            }};
  }
};

}  // namespace lum
