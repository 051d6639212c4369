/*
 * Turns the Markdown bodies of a feedback and of its replies into styled text. Each body is parsed
 * on a background queue, and once all are done the results are written into the feedback on the
 * main queue. The feedback is then handed to the completion together with the number of bodies
 * that fell back to plain text. Also scales an inline picture to a text line's width.
 */
#include "lum/feedback/lm_feedback_thread.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include "lum/platform/dispatch.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/text/lc_markdown_syntax_generator.h"

namespace lum {
namespace {

// Asks ICU for the UTF-16 length without a buffer. A buffer-overflow status is the normal answer
// for valid input when there is no room, and invalid bytes give a failure status. Texts longer
// than INT32_MAX are rejected because ICU takes int32 lengths.
bool isUTF8(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// One body per slot: the Markdown going in and the styled text coming out.
struct Parse {
  std::optional<std::string> markdown;
  std::optional<StyledText> styled;
};

}  // namespace

// Gives nullopt for a missing text, invalid UTF-8 or a parser exception, and the caller then uses
// plainBody instead.
std::optional<StyledText> LMFeedbackThreadParser::parseBody(const std::optional<std::string>& markdown) {
  if (!markdown || !isUTF8(*markdown)) return std::nullopt;
  try {
    return LCMarkdownSyntaxGenerator::defaultGenerator().startParse(*markdown);
  } catch (const std::exception& e) {
    Log::line("feedback: a body could not be parsed: ", e.what());
    return std::nullopt;
  }
}

// Unstyled text; a missing body gives empty text.
StyledText LMFeedbackThreadParser::plainBody(const std::optional<std::string>& markdown) {
  return StyledText::fromUTF8(markdown.value_or(""));
}

void LMFeedbackThreadParser::parse(LMFeedback feedback, Completion completion) {
  const size_t replies = feedback.feedback_replies ? feedback.feedback_replies->size() : 0;
  // Slot 0 is the feedback's content, slot i + 1 the i-th reply's.
  auto parses = std::make_shared<std::vector<Parse>>();
  parses->reserve(1 + replies);
  parses->push_back(Parse{feedback.content, std::nullopt});
  for (size_t i = 0; i < replies; ++i) parses->push_back(Parse{(*feedback.feedback_replies)[i].content, std::nullopt});

  auto group = std::make_shared<DispatchGroup>();
  for (size_t i = 0; i < parses->size(); ++i) {
    // Each task writes only its own slot, and the group's notification on the main queue orders
    // all of those writes before they are read.
    group->async(DispatchQueue::global(), [parses, i] { (*parses)[i].styled = parseBody((*parses)[i].markdown); });
  }
  // The feedback and the completion are kept on the heap until the notification runs.
  auto held = std::make_shared<LMFeedback>(std::move(feedback));
  auto done = std::make_shared<Completion>(std::move(completion));
  group->notify(MainQueue::shared(), [parses, held, done, group] {
    size_t failed = 0;
    // Counts fallbacks. For example, a feedback with two replies, one of them invalid UTF-8, fills
    // three slots and reports failed as 1.
    auto result = [&](Parse& parse) {
      if (parse.styled) return std::move(*parse.styled);
      ++failed;
      return plainBody(parse.markdown);
    };
    held->attributedContent = result((*parses)[0]);
    // The reply list is the one the slots were built from, so slot i + 1 always exists.
    if (held->feedback_replies) {
      for (size_t i = 0; i < held->feedback_replies->size(); ++i)
        (*held->feedback_replies)[i].attributedContent = result((*parses)[i + 1]);
    }
    if (failed) Log::line("feedback: ", failed, " of ", parses->size(), " bodies shown as plain text");
    if (*done) (*done)(std::move(*held), failed);
  });
}

LMFeedbackImageSize LMFeedbackThreadParser::imageSizeForLineWidth(double imageWidth, double imageHeight,
                                                                  double containerLineWidth,
                                                                  double lineFragmentPadding) {
  // The usable width is the line minus padding on both sides, scaled with the picture's aspect
  // ratio. For example, a 200×100 picture on a 340 line with padding 20 gives width 300 and height
  // 150. The !(x > 0) tests also catch NaN, and any non-positive input gives a default-constructed
  // size.
  const double width = std::max(0.0, containerLineWidth - 2 * lineFragmentPadding);
  if (!(imageWidth > 0) || !(imageHeight > 0) || !(width > 0)) return {};
  return {width, imageHeight * width / imageWidth};
}

}  // namespace lum
