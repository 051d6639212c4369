// Texts of the question-and-answer counters (votes, comments).
//
// Thread safety: pure functions. Nothing is persisted.
#pragma once

#include <cstdint>
#include <string>

namespace lum {

class LumAskAnswerUtility {
 public:
  // Up to 9999: a space and the number (" 9999"); from 10000 on: a space,
  // the number in ten-thousands with one decimal, and "万" (" 1.2万").
  static std::string abbreviateForNumber(int64_t number);
};

}  // namespace lum
