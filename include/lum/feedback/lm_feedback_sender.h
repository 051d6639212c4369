// Sends a feedback message, or a reply in a feedback thread, with up to three
// pictures: the text is checked, the service asked whether it takes feedback
// now, the pictures prepared (ImagePreparer: at most 620 pixels wide, at most
// 204,800 bytes) and uploaded one after another, their addresses appended to
// the text as markdown images, and the message posted.
//
// What the user sees goes through the display helper (Global): the warning
// for an empty text, the offer to update the app when feedback is closed, a
// note when pictures had to be left out, every request error, and the
// success message. The screen that owns the sender closes itself or keeps
// the typed text and pictures (for another try) from the outcome.
//
// Threads: main thread only. Pictures are prepared on the global dispatch
// queue; the completion runs once, on the main thread. Persists nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/image_preparer.h"

namespace lum {

// Texts appended after each uploaded picture: the text so far, the Unix time
// in whole seconds and the picture's address.
inline constexpr const char* kFeedbackImageFormat = "\n%@\n\n![%ld](%@)";
inline constexpr const char* kFeedbackReplyImageFormat = "%@\n\n![%ld](%@)";

class LMFeedbackSender : public std::enable_shared_from_this<LMFeedbackSender> {
 public:
  enum class Outcome {
    Sent,     // posted; the success message is up
    Refused,  // nothing sent: an empty text, or feedback closed by the service
    Failed,   // a request failed; the error is shown
  };
  using Completion = std::function<void(Outcome outcome, const OptionalError& error)>;

  static constexpr size_t kMaxImages = 3;

  // A sender of new feedback ("feedback_success" on success).
  static std::shared_ptr<LMFeedbackSender> feedbackSender();
  // A sender of replies in the thread `feedbackId` ("reply_success").
  static std::shared_ptr<LMFeedbackSender> replySender(std::string feedbackId);

  LMFeedbackSender(const LMFeedbackSender&) = delete;
  LMFeedbackSender& operator=(const LMFeedbackSender&) = delete;

  // Sends `text` with `images` (picture files' bytes, in order; pictures
  // after the third are left out). False, and nothing done, while an earlier
  // send is still running.
  bool send(const std::string& text, std::vector<std::string> images, Completion completion);
  bool isSending() const { return sending_; }

  // Positions (in the images given to the last send) of the pictures that
  // could not be prepared and were left out.
  const std::vector<size_t>& skippedImages() const { return skipped_; }
  // The content the last send posted (empty before one got that far).
  const std::string& postedContent() const { return posted_; }

  void setPreparationOptions(const ImagePreparationOptions& options) { options_ = options; }

 private:
  struct Send;

  LMFeedbackSender(bool reply, std::string feedbackId);
  void checkStatus(std::shared_ptr<Send> send);
  void prepareImages(std::shared_ptr<Send> send);
  void uploadNext(std::shared_ptr<Send> send);
  void post(std::shared_ptr<Send> send);
  void finish(const std::shared_ptr<Send>& send, Outcome outcome, const OptionalError& error);

  const bool reply_;
  const std::string feedbackId_;
  ImagePreparationOptions options_;
  bool sending_ = false;
  std::vector<size_t> skipped_;
  std::string posted_;
};

}  // namespace lum
