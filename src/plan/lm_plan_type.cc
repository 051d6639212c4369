/*
 * Maps the three plan types to their short resource names and builds keys from them; an unknown
 * type yields empty text from every function.
 */
#include "lum/plan/lm_plan_type.h"

#include "lum/platform/resources.h"

namespace lum {

std::string LMPlanType::stringWithPlanType(uint64_t type) {
  switch (type) {
    case kLMPlanTypeReading: return "lectra";
    case kLMPlanTypeListening: return "auris";
    case kLMPlanTypeSentence: return "phrasa";
    default: return "";
  }
}

std::string LMPlanType::consecutiveStringKeyWithPlanType(uint64_t type) {
  std::string name = stringWithPlanType(type);
  return name.empty() ? name : name + "_consecutive";
}

std::string LMPlanType::navigationTitleWithPlanType(uint64_t type) {
  std::string name = stringWithPlanType(type);
  if (name.empty()) return name;
  std::string key = name + "_plan_title";
  // The key itself, such as "lectra_plan_title", is passed as the fallback text.
  return LMResourceHelper::localizedString(key, key);
}

}  // namespace lum
