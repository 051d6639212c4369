/*
 * Reads a task's daily counters from its meta object and turns them into a progress text.
 * taskNumberToday and taskLeft feed both taskFinished and infoString, and punchTaskType picks the
 * sentence template from the task name. Names outside the known set fall back to a text built from
 * task_name_cn.
 */
#include "lum/model/punch/lm_task.h"

#include <string_view>

#include "lum/model/value_conversion.h"

namespace lum {
namespace {

std::optional<int64_t> metaNumber(const Json& meta, const char* key) {
  // Only numeric members count: floats truncate toward zero, and strings, missing members or a
  // non-object meta give nothing.
  if (!meta.is_object()) return std::nullopt;
  auto it = meta.find(key);
  if (it == meta.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) return truncatedDoubleToInt64(it->get<double>());
  return std::nullopt;
}

// Replaces only the first %@, e.g. "学习了 %@ 个单词" with 5 gives "学习了 5 个单词"; a format without %@
// comes back unchanged.
std::string replacingCount(std::string_view format, int64_t count) {
  std::string text(format);
  const size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

}  // namespace

std::optional<int64_t> LMTask::taskNumberToday() const { return metaNumber(meta, "num_today"); }
std::optional<int64_t> LMTask::taskLeft() const { return metaNumber(meta, "num_left"); }

int64_t LMTask::taskFinished() const {
  auto today = taskNumberToday();
  auto left = taskLeft();
  // Missing either counter gives 0; nothing clamps the result, so a left count above today's count
  // gives a negative number.
  return today && left ? *today - *left : 0;
}

LMPunchTaskType LMTask::punchTaskType() const {
  if (!name) return LMPunchTaskTypeOther;
  if (*name == "lexio") return LMPunchTaskTypeVocabulary;
  if (*name == "phrasa") return LMPunchTaskTypeSentence;
  if (*name == "lectra") return LMPunchTaskTypeReading;
  if (*name == "auris") return LMPunchTaskTypeListening;
  if (*name == "vocara") return LMPunchTaskTypeSpeaking;
  return LMPunchTaskTypeOther;
}

std::string LMTask::infoString() const {
  auto today = taskNumberToday();
  auto left = taskLeft();
  if (!today || !left) return "";
  // The counters are shown as a 32-bit count, as the service counts them.
  const int64_t done = static_cast<int32_t>(*today - *left);
  // No progress gives no text, e.g. today 10 and left 10 give done 0.
  if (done < 1) return "";
  switch (punchTaskType()) {
    case LMPunchTaskTypeVocabulary: return replacingCount("学习了 %@ 个单词", done);
    case LMPunchTaskTypeSentence: return replacingCount("学习了 %@ 个句子", done);
    case LMPunchTaskTypeReading: return replacingCount("阅读了 %@ 篇文章", done);
    case LMPunchTaskTypeListening: return replacingCount("完成了 %@ 句听力", done);
    case LMPunchTaskTypeSpeaking: return replacingCount("完成了 %@ 个句子", done);
    case LMPunchTaskTypeOther: break;
  }
  // Other task types need a Chinese name; without one the text is empty.
  if (!task_name_cn) return "";
  return "学习了 " + std::to_string(done) + " " + *task_name_cn;
}

}  // namespace lum
