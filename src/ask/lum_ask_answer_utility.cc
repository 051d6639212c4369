/*
 * Formats a count with a leading space: up to 9999 as the plain integer, larger values in
 * ten-thousands with one decimal, so 12345 becomes " 1.2万".
 */
#include "lum/ask/lum_ask_answer_utility.h"

#include <cstdio>

namespace lum {

std::string LumAskAnswerUtility::abbreviateForNumber(int64_t number) {
  char buffer[64];
  if (number <= 9999) {
    std::snprintf(buffer, sizeof buffer, " %lld", static_cast<long long>(number));
  } else {
    std::snprintf(buffer, sizeof buffer, " %.1f万", static_cast<double>(number) / 10000.0);
  }
  return buffer;
}

}  // namespace lum
