/*
 * Runs the check-in step on the key window's navigation stack. It first fetches the study day and
 * fails without one, then starts the punch service's flow on the stack. It pumps the main queue
 * until either the completed check-in screen is on top or an alert is visible, and reports which
 * of the two happened.
 */
#include "checkin_steps.h"

#include <chrono>
#include <memory>

#include "lum/api/lum_api_client.h"
#include "lum/platform/main_queue.h"
#include "lum/punch/lm_punch_screens.h"
#include "lum/punch/lm_punch_service.h"
#include "lum/ui/global.h"
#include "lum/ui/screen.h"
#include "lum/ui/screen_names.h"

namespace demo {

void checkIn(const Say& say, const Fail& fail) {
  const std::string step = "check-in";
  // An existing stack is reused; otherwise a stack with a placeholder root becomes the window's
  // root so that the flow has somewhere to push.
  auto stack = lum::Window::keyWindow().currentAvailableNavigationController();
  if (!stack) {
    stack = std::make_shared<lum::NavigationController>(std::make_shared<lum::Screen>("DemoViewController"));
    lum::Window::keyWindow().setRootViewController(stack);
  }
  // The study day carries the token the check-in must send.
  bool haveDay = false;
  lum::LumAPIClient::sharedClient()->sessionDateWithBlock(
      [&](lum::ModelResult<lum::LMSessionDate> result, const lum::OptionalError& error) {
        if (error || !result.model()) fail(step, "no study day: " + (error ? error->localizedDescription() : "empty"));
        haveDay = true;
      });
  // The callback and this wait share `haveDay`; a time-out fails the step.
  if (!lum::MainQueue::shared()->runUntil([&] { return haveDay; }, std::chrono::seconds(60))) fail(step, "no study day");

  lum::LMPunchService::defaultService()->startPunchInNavController(stack);
  // This is re-evaluated on every call because the flow keeps changing the top screen.
  auto doneScreen = [&] { return std::dynamic_pointer_cast<lum::LMPunchDoneScreen>(stack->topViewController()); };
  auto global = lum::Global::sharedGlobal();
  // Either the completed screen or any visible alert ends the wait.
  const bool ended = lum::MainQueue::shared()->runUntil(
      [&] { return doneScreen() != nullptr || !global->visibleAlerts().empty(); }, std::chrono::seconds(60));
  if (!ended) fail(step, "the check-in flow did not finish");
  // The completed screen wins even if an alert is also visible.
  if (auto done = doneScreen()) {
    // A missing day count is printed as 0.
    say(step, "checked in: day " + std::to_string(done->qualification().num_checkin_days.value_or(0)) +
                  ", the completed check-in page is showing");
    return;
  }
  // This line is reached only when the wait ended on an alert, so front() has an element.
  fail(step, "the check-in flow stopped: " + global->visibleAlerts().front()->message());
}

}  // namespace demo
