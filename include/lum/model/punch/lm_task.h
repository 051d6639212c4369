// One study task of the day's check-in qualification: which app of the
// family it belongs to, its names and today's counters.
//
// Thread safety: plain data; the derived values are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/platform/json.h"

namespace lum {

// The kinds of task (punchTaskType).
enum LMPunchTaskType : int {
  LMPunchTaskTypeOther = 0,
  LMPunchTaskTypeVocabulary = 1,  // "lexio"
  LMPunchTaskTypeSentence = 2,    // "phrasa"
  LMPunchTaskTypeReading = 3,     // "lectra"
  LMPunchTaskTypeListening = 4,   // "auris"
  LMPunchTaskTypeSpeaking = 5,    // "vocara"
};

struct LMTask : LMModel<LMTask> {
  std::optional<int64_t> is_in_plan;
  std::optional<std::string> name;  // the product key of the app the task belongs to
  std::optional<std::string> task_name_en;
  std::optional<std::string> task_name_cn;
  std::optional<bool> finished;
  Json meta;  // counters, among them "num_today" and "num_left"

  // meta "num_today" / "num_left" when they are numbers.
  std::optional<int64_t> taskNumberToday() const;
  std::optional<int64_t> taskLeft() const;
  // num_today - num_left, or 0 when either is missing.
  int64_t taskFinished() const;
  LMPunchTaskType punchTaskType() const;
  // The progress text ("学习了 12 个单词"), "" when nothing was done yet.
  std::string infoString() const;

  static KeyMap keyMap() {
    return {"LMTask",
            {
                field<&LMTask::is_in_plan>("is_in_plan"),
                field<&LMTask::name>("name"),
                field<&LMTask::task_name_en>("task_name_en"),
                field<&LMTask::task_name_cn>("task_name_cn"),
                field<&LMTask::finished>("finished"),
                field<&LMTask::meta>("meta"),
            }};
  }
};

}  // namespace lum
