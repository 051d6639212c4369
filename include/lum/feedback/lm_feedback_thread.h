// Prepares a feedback thread for display: the feedback's content and every
// reply's content are parsed by the community markdown generator, all at
// once on the global dispatch queue, and the results are gathered on the
// main queue into each record's `attributedContent`. The thread is handed
// back once every parse has ended, whether it succeeded or not; a body that
// cannot be parsed (missing, or not UTF-8) shows its plain text and is
// counted as failed.
//
// Pictures in a body are laid out at the full line width with their aspect
// ratio kept (imageSizeForLineWidth).
//
// Threads: parse() may be called from any thread; the parses run on the
// global queue, the completion runs once on the main thread. Persists
// nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "lum/model/help/lm_feedback.h"
#include "lum/text/styled_text.h"

namespace lum {

struct LMFeedbackImageSize {
  double width = 0;
  double height = 0;
};

class LMFeedbackThreadParser {
 public:
  // `failedParses` counts the bodies shown as plain text.
  using Completion = std::function<void(LMFeedback feedback, size_t failedParses)>;

  static void parse(LMFeedback feedback, Completion completion);

  // One body: the styled text, or nothing when it cannot be parsed.
  static std::optional<StyledText> parseBody(const std::optional<std::string>& markdown);
  // What a body that cannot be parsed shows: its text, invalid bytes replaced.
  static StyledText plainBody(const std::optional<std::string>& markdown);

  // A picture of `imageWidth` x `imageHeight` laid out in a text container
  // of `containerLineWidth` with `lineFragmentPadding` on each side: the full
  // line width, the height scaled to keep the aspect ratio. Zero for a
  // picture without a size.
  static LMFeedbackImageSize imageSizeForLineWidth(double imageWidth, double imageHeight, double containerLineWidth,
                                                   double lineFragmentPadding);
};

}  // namespace lum
