/*
 * Sends a new feedback, or a reply to one, as a single text with optional pictures, along a fixed
 * chain. send trims and checks the text, checkStatus asks the server whether feedback is enabled,
 * and prepareImages converts the pictures on background queues. uploadNext then uploads them one
 * at a time and adds a formatted line for each to the text, post sends the result, and finish
 * reports the outcome. A shared Send record carries the state along the chain, and sending_
 * refuses a second send until finish runs. Each step captures shared_from_this, so a sender must
 * be owned by a shared_ptr and stays alive until its chain ends.
 */
#include "lum/feedback/lm_feedback_sender.h"

#include <chrono>

#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/clock.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/resources.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/ui/global.h"

namespace lum {
namespace {

std::shared_ptr<Global> global() {
  if (auto injected = LMSingletonFactory::defaultFactory().LMGlobal<Global>()) return injected;
  return Global::sharedGlobal();
}

std::string text(const char* key) { return LMResourceHelper::localizedString(key); }

}  // namespace

// next is the index of the next picture to upload; extra gathers the formatted lines of the
// pictures uploaded so far.
struct LMFeedbackSender::Send {
  std::string text;
  std::vector<std::string> images;  // as given, then replaced by the prepared JPEGs
  std::string extra;
  size_t next = 0;
  Completion completion;
};

// Returns a shared_ptr at once because every step captures shared_from_this. This sender posts new
// feedback and has no id.
std::shared_ptr<LMFeedbackSender> LMFeedbackSender::feedbackSender() {
  return std::shared_ptr<LMFeedbackSender>(new LMFeedbackSender(false, {}));
}

// This sender posts replies to the feedback with the given id.
std::shared_ptr<LMFeedbackSender> LMFeedbackSender::replySender(std::string feedbackId) {
  return std::shared_ptr<LMFeedbackSender>(new LMFeedbackSender(true, std::move(feedbackId)));
}

LMFeedbackSender::LMFeedbackSender(bool reply, std::string feedbackId)
    : reply_(reply), feedbackId_(std::move(feedbackId)) {}

// Returns false only while a send is running. A text that is empty after trimming is refused with
// a HUD and a Refused completion, yet the call still returns true: true means the request was
// handled, not that anything was sent. More than kMaxImages pictures are cut to the first
// kMaxImages.
bool LMFeedbackSender::send(const std::string& typed, std::vector<std::string> images, Completion completion) {
  if (sending_) return false;
  // Cleared at the start of every attempt, so they describe only the latest send.
  skipped_.clear();
  posted_.clear();
  auto send = std::make_shared<Send>();
  send->text = Global::trimString(typed);
  send->completion = std::move(completion);
  if (send->text.empty()) {
    global()->showHUD(text("feedback_nocontent_warning"), Global::kFailureMessageSeconds);
    // sending_ was never set on this path, so no finish call is needed.
    if (send->completion) send->completion(Outcome::Refused, std::nullopt);
    return true;
  }
  if (images.size() > kMaxImages) {
    Log::line("feedback: ", images.size(), " pictures given, the first ", kMaxImages, " are sent");
    images.resize(kMaxImages);
  }
  send->images = std::move(images);
  sending_ = true;
  global()->showLoading();
  checkStatus(std::move(send));
  return true;
}

void LMFeedbackSender::checkStatus(std::shared_ptr<Send> send) {
  auto self = shared_from_this();
  // When feedback is disabled, the loading indicator is dismissed here and an alert offers an
  // update; button index 1 starts the app update.
  LumAPIClient::sharedClient()->feedbackAPIStatusWithBlock([self, send](bool enabled) {
    if (enabled) return self->prepareImages(send);
    global()->dismissLoading();
    global()->showAlertViewWithTitle(text("feedback_update_title"), text("feedback_update_message"),
                                     text("feedback_update_cancel"), {text("feedback_update_confirm")}, 0,
                                     [](int index) {
                                       if (index == 1) LMGlobalClient::updateCurrentApp();
                                     });
    // Called after the indicator was dismissed by hand, because finish leaves the indicator alone
    // for a Refused outcome.
    self->finish(send, Outcome::Refused, std::nullopt);
  });
}

// Pictures that fail to prepare are logged, counted in a HUD and left out, and the rest go on. If
// every picture fails, the text is sent alone. options_ is copied so the background tasks never
// read the member.
void LMFeedbackSender::prepareImages(std::shared_ptr<Send> send) {
  if (send->images.empty()) return uploadNext(std::move(send));
  auto results = std::make_shared<std::vector<ImagePreparationResult>>(send->images.size());
  auto group = std::make_shared<DispatchGroup>();
  const ImagePreparationOptions options = options_;
  for (size_t i = 0; i < send->images.size(); ++i) {
    // Each task reads its own picture and writes its own slot; the group's
    // notification orders every write before the main queue reads them.
    group->async(DispatchQueue::global(), [send, results, i, options] {
      (*results)[i] = ImagePreparer::prepare(send->images[i], options);
    });
  }
  auto self = shared_from_this();
  // Capturing group keeps it alive until its own notification runs.
  group->notify(MainQueue::shared(), [self, send, results, group] {
    std::vector<std::string> prepared;
    for (size_t i = 0; i < results->size(); ++i) {
      auto& result = (*results)[i];
      if (result.image) {
        prepared.push_back(std::move(result.image->jpeg));
      } else {
        Log::line("feedback: picture ", i + 1, " left out: ", result.error ? describe(*result.error) : "no reason");
        self->skipped_.push_back(i);
      }
    }
    if (!self->skipped_.empty()) {
      global()->showHUD(LMResourceHelper::localizedFormat("feedback_image_skipped_format",
                                                          {std::to_string(self->skipped_.size())}),
                        Global::kFailureMessageSeconds);
    }
    // From here on, picture numbers refer to the prepared list, not the list the caller gave.
    send->images = std::move(prepared);
    self->uploadNext(send);
  });
}

// Uploads one picture per call and continues from its callback, so uploads run strictly in order.
// Once next passes the last picture, post takes over.
void LMFeedbackSender::uploadNext(std::shared_ptr<Send> send) {
  if (send->next >= send->images.size()) return post(std::move(send));
  auto self = shared_from_this();
  const std::string& image = send->images[send->next];
  LumAPIClient::sharedClient()->uploadFeedbackImageWithImageData(
      image, [self, send](const std::optional<Json>& data, const OptionalError& error) {
        // Any upload error ends the whole send, and later pictures are not uploaded.
        if (error) return self->finish(send, Outcome::Failed, error);
        const Json* url = data && data->is_object() ? jsonMember(*data, "url") : nullptr;
        if (!url || !url->is_string() || url->get<std::string>().empty()) {
          // Without its address the picture cannot be referenced: the send
          // stops rather than post a message that silently lacks it.
          Log::line("feedback: the upload answer of picture ", send->next + 1, " has no \"url\"");
          return self->finish(send, Outcome::Failed,
                              LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
        }
        // Wall-clock seconds since the epoch, formatted into that picture's line.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 Clock::shared()->wallNow().time_since_epoch())
                                 .count();
        // The previous extra is the format's first value, so each picture's line is built onto the
        // lines before it, in upload order.
        send->extra = LMResourceHelper::format(self->reply_ ? kFeedbackReplyImageFormat : kFeedbackImageFormat,
                                               {send->extra, std::to_string(seconds), url->get<std::string>()});
        ++send->next;
        self->uploadNext(send);
      });
}

void LMFeedbackSender::post(std::shared_ptr<Send> send) {
  // The text alone when no picture was uploaded, otherwise the text, a newline, then the picture
  // lines. posted_ keeps exactly what was sent.
  posted_ = send->extra.empty() ? send->text : LMResourceHelper::format("%@\n%@", {send->text, send->extra});
  auto self = shared_from_this();
  // A failed flag and an error value both count as failure.
  auto done = [self, send](bool failed, const OptionalError& error) {
    if (failed || error) return self->finish(send, Outcome::Failed, error);
    self->finish(send, Outcome::Sent, std::nullopt);
  };
  if (reply_) LumAPIClient::sharedClient()->replyFeedback(feedbackId_, posted_, done);
  else LumAPIClient::sharedClient()->postFeedback(posted_, done);
}

// sending_ is cleared first, so the completion may start another send. The loading indicator is
// dismissed unless the outcome is Refused, and a Sent outcome shows a success message.
void LMFeedbackSender::finish(const std::shared_ptr<Send>& send, Outcome outcome, const OptionalError& error) {
  sending_ = false;
  if (outcome != Outcome::Refused) global()->dismissLoading();
  if (outcome == Outcome::Sent) global()->showHUB(text(reply_ ? "reply_success" : "feedback_success"), true);
  OptionalError reported = error;
  if (outcome == Outcome::Failed) {
    // A failure without an error value still reaches the user as one.
    if (!reported) reported = LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse);
    global()->showError(*reported);
  }
  // The completion is moved out of the Send record, so it cannot run twice for one send.
  Completion completion = std::move(send->completion);
  if (completion) completion(outcome, reported);
}

}  // namespace lum
