// The service's answer about one day's check-in ("/api/v1/checkin/"): the
// tasks of the day, whether they are finished, whether the user already
// checked in, and what sharing the check-in needs.
//
// Thread safety: plain data; the derived value is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lum/analytics/lum_track_object.h"
#include "lum/model/lm_model.h"
#include "lum/model/punch/lm_task.h"
#include "lum/platform/json.h"

namespace lum {

struct LMPunchQualification : LMModel<LMPunchQualification> {
  std::optional<std::string> user_note;
  std::optional<int64_t> num_checkin_days;
  std::optional<std::vector<LMTask>> tasks;
  std::optional<bool> checked;   // already checked in for the day
  std::optional<bool> finished;  // every task done: the user may check in
  std::optional<std::string> share_image;
  std::optional<std::string> share_type;
  std::optional<int64_t> punch_id;  // "id", the check-in's id
  Json msgs;
  std::optional<bool> need_captcha;
  std::optional<LumTrackObject> trackObject;

  // The non-empty progress texts of the tasks, in order, joined with ", ".
  std::string learningInfoString() const;

  static KeyMap keyMap() {
    return {"LMPunchQualification",
            {
                field<&LMPunchQualification::user_note>("user_note"),
                field<&LMPunchQualification::num_checkin_days>("num_checkin_days"),
                field<&LMPunchQualification::tasks>("tasks"),
                field<&LMPunchQualification::checked>("checked"),
                field<&LMPunchQualification::finished>("finished"),
                field<&LMPunchQualification::share_image>("share_image"),
                field<&LMPunchQualification::share_type>("share_type"),
                identifier<&LMPunchQualification::punch_id>("id"),
                field<&LMPunchQualification::msgs>("msgs"),
                field<&LMPunchQualification::need_captcha>("need_captcha"),
                field<&LMPunchQualification::trackObject>("track_object"),
            }};
  }
};

}  // namespace lum
