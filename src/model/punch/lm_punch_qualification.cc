/*
 * Joins the info texts of the qualification's tasks with ", ", skipping tasks whose info is empty;
 * no tasks gives an empty string.
 */
#include "lum/model/punch/lm_punch_qualification.h"

namespace lum {

std::string LMPunchQualification::learningInfoString() const {
  std::string joined;
  if (!tasks) return joined;
  for (const LMTask& task : *tasks) {
    std::string info = task.infoString();
    if (info.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += info;
  }
  return joined;
}

}  // namespace lum
