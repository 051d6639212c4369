/*
 * Drives the feedback step through the library's screens on the key window's stack. The feedback
 * home screen is pushed and its write action opens the post form, which is given text and a
 * synthesized photo and then sent. The home list is then reloaded and its first thread opened and
 * awaited, and finally a help search is run and its first result reported. Each wait pumps the
 * main queue with its own time-out, and the stack is popped back to its root at the end.
 */
#include "feedback_steps.h"

#include <chrono>
#include <memory>

#include "lum/feedback/lm_feedback_screens.h"
#include "lum/feedback/lm_help_search.h"
#include "lum/platform/image_preparer.h"
#include "lum/platform/main_queue.h"
#include "lum/ui/screen.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace demo {

void sendFeedback(const Say& say, const Fail& fail) {
  const std::string step = "feedback";
  auto stack = lum::Window::keyWindow().currentAvailableNavigationController();
  if (!stack) {
    stack = std::make_shared<lum::NavigationController>(std::make_shared<lum::Screen>("DemoViewController"));
    lum::Window::keyWindow().setRootViewController(stack);
  }
  // A 3-megapixel photo-like picture, as a phone camera would give.
  const std::string photo = lum::ImagePreparer::synthesizePhoto(2000, 1500, "jpeg");
  // An empty result means the picture could not be made.
  if (photo.empty()) fail(step, "could not make the picture");

  auto home = std::dynamic_pointer_cast<lum::LMFeedbackHomeScreen>(
      lum::ScreenRegistry::shared().make(lum::screens::kFeedbackHome, {{"tab", 2}}));
  if (!home) fail(step, "no feedback home screen");
  stack->pushViewController(home, false);
  // Expected to push the post form; the cast below checks that it is on top.
  home->writeFeedback();
  auto form = std::dynamic_pointer_cast<lum::LMFeedbackPostScreen>(stack->topViewController());
  if (!form) fail(step, "the feedback form did not open");
  form->setText("单词发音有时播放不出来");
  form->addImage(photo);
  // send() refusing the form fails at once; otherwise the wait below lasts while the sender is
  // busy.
  if (!form->send()) fail(step, "the form did not send");
  if (!lum::MainQueue::shared()->runUntil([&] { return !form->sender()->isSending(); }, std::chrono::seconds(60)))
    fail(step, "the send did not finish");
  // A form still on top after sending is taken as a failed send.
  if (stack->topViewController() == form) fail(step, "the form stayed open: the send failed");
  // Only the first 80 bytes of what was posted are printed.
  say(step, "sent with a " + std::to_string(photo.size()) + "-byte camera picture; posted: " +
                form->sender()->postedContent().substr(0, 80));

  home->reloadFeedbacks();
  // The reload is asynchronous; the step waits until the list has at least one entry and then
  // opens the first one.
  if (!lum::MainQueue::shared()->runUntil([&] { return !home->feedbacks().empty(); }, std::chrono::seconds(30)))
    fail(step, "the thread list stayed empty");
  home->openFeedback(0);
  auto thread = std::dynamic_pointer_cast<lum::LMFeedbackDetailScreen>(stack->topViewController());
  if (!thread) fail(step, "the thread did not open");
  thread->viewDidLoad();
  if (!lum::MainQueue::shared()->runUntil([&] { return thread->isThreadShown(); }, std::chrono::seconds(30)))
    fail(step, "the thread was not shown");
  say(step, "the thread shows " + std::to_string(home->feedbacks().size()) + " message(s), " +
                std::to_string(thread->failedParses()) + " shown as plain text");

  lum::LMHelpSearch search;
  search.searchWithKeyword("打卡");
  // The wait's result is ignored; a search that timed out shows up as no results on the next line.
  lum::MainQueue::shared()->runUntil([&] { return !search.isLoading(); }, std::chrono::seconds(30));
  if (search.results().empty()) fail("help", "the search found nothing");
  say("help", search.tipText() + ": " + search.results().front().result.title.value_or(""));
  // The stack is left at its root for the steps that run after this one.
  stack->popToRootViewControllerAnimated(false);
}

}  // namespace demo
