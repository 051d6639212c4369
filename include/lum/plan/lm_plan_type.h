// Names of the study-plan types: the product segment of the plan endpoints
// ("/api/v1/%@/userplan/"), the key of the consecutive-days count, and the
// screen title.
//
//   type  stringWithPlanType  consecutiveStringKeyWithPlanType  title key
//   0     "lectra"            "lectra_consecutive"              "lectra_plan_title"
//   1     "auris"             "auris_consecutive"               "auris_plan_title"
//   2     "phrasa"            "phrasa_consecutive"              "phrasa_plan_title"
//   other ""                  ""                                "" (no look-up)
//
// Thread safety: every function may be called from any thread. Nothing is
// persisted.
#pragma once

#include <cstdint>
#include <string>

namespace lum {

inline constexpr uint64_t kLMPlanTypeReading = 0;    // "lectra"
inline constexpr uint64_t kLMPlanTypeListening = 1;  // "auris"
inline constexpr uint64_t kLMPlanTypeSentence = 2;   // "phrasa"

class LMPlanType {
 public:
  static std::string stringWithPlanType(uint64_t type);
  static std::string consecutiveStringKeyWithPlanType(uint64_t type);
  // The localized text of the title key in the library's string table (the
  // key itself when the table has none).
  static std::string navigationTitleWithPlanType(uint64_t type);
};

}  // namespace lum
