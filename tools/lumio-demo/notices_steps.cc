/*
 * Drives the notification part of the demo against the sandbox. It waits for the release status,
 * asks the sandbox to raise a plan-result notification and an announcement, then reloads the
 * notification service and treats each update notification it posts as a finished load. It opens
 * each notification through the shared handler, checking that the plan result screen lands on top
 * of the key window's navigation stack. It then polls with reloads until neither event is listed.
 * Every wait runs the main queue with a timeout, and the release check must come before the
 * reload.
 */
#include "notices_steps.h"

#include <chrono>
#include <memory>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/notification/lm_notification_service.h"
#include "lum/plan/lm_plan_screens.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/screen.h"

namespace demo {
namespace {

// Upper bound for every main-queue wait in this file, including each reload inside the read-mark
// poll below.
constexpr auto kTimeout = std::chrono::seconds(60);

// Runs one request of the sandbox's own controls; fails the step on error.
void sandboxCall(const std::string& step, const std::string& path, const lum::Json& params, const Fail& fail) {
  // The callback sets done on any answer, error or not, so the wait below ends as soon as the
  // sandbox replies.
  bool done = false;
  lum::LumAPIClient::sharedClient()->dataWithAPI(
      path, "POST", params, true, [&](const std::optional<lum::Json>&, const lum::OptionalError& error) {
        if (error) fail(step, path + ": " + describe(*error));
        done = true;
      });
  // runUntil keeps running queued work until done is true; a false return means the deadline
  // passed with no answer.
  if (!lum::MainQueue::shared()->runUntil([&] { return done; }, kTimeout)) fail(step, path + " did not answer");
}

// Joins event names with ", " and uses "?" for an entry lacking a notification or an event; for
// example events a and a missing one give "a, ?", and an empty list gives "".
std::string names(const std::vector<lum::LumUserNotification>& list) {
  std::string out;
  for (const auto& n : list) {
    if (!out.empty()) out += ", ";
    out += n.notification && n.notification->event ? *n.notification->event : "?";
  }
  return out;
}

}  // namespace

void showNotices(const Say& say, const Fail& fail) {
  const std::string step = "notices";
  auto client = lum::LumAPIClient::sharedClient();

  // The service lists notifications only for a released version.
  bool released = false;
  // The int64 argument is ignored; the callback only marks that an answer came, and the released
  // state is read afterwards from the user info store.
  client->appStatusWithBlock([&](int64_t, const lum::OptionalError& error) {
    if (error) fail(step, "no release status: " + describe(*error));
    released = true;
  });
  lum::MainQueue::shared()->runUntil([&] { return released; }, kTimeout);
  if (!lum::LMUserInfoStore::isCurrentVersionReleased()) fail(step, "the sandbox's version is not released");

  // Each sandbox call blocks until answered, so both notifications exist on the service before the
  // reload below.
  sandboxCall(step, "/sandbox/notifications/", {{"event", lum::kLMNotifiNameAurisPlanFailed}}, fail);
  sandboxCall(step, "/sandbox/notifications/", {{"event", "lumio.announcement"}, {"content", "sandbox 公告"}}, fail);

  auto service = lum::LMNotificationService::defaultService();
  // Counts posts of the update notification; the observer is registered before reloadNotifications
  // so that an early post is not missed.
  int announcements = 0;
  lum::ScopedObserver observer(lum::NotificationCenter::defaultCenter(), lum::kLMNotificationDidUpatedNotification,
                               [&](const lum::Notification&) { ++announcements; });
  service->reloadNotifications();
  if (!lum::MainQueue::shared()->runUntil([&] { return announcements > 0; }, kTimeout))
    fail(step, "the notifications did not load");
  const auto list = service->appCanHandleNotificaitons();
  say(step, std::to_string(list.size()) + " unread: " + names(list));
  // Both raised events must be present after the load, whatever else the list holds.
  for (const char* event : {lum::kLMNotifiNameAurisPlanFailed, "lumio.announcement"}) {
    if (!service->notificationExistsForEvent(event)) fail(step, std::string("no notification for ") + event);
  }

  // Opening a plan result: the result screen loads the listening plans.
  auto stack = lum::Window::keyWindow().currentAvailableNavigationController();
  if (!stack) fail(step, "no navigation stack");
  // The handler is set before handleNotification; a false return from it is treated as failure to
  // open.
  service->setHandler(lum::LMNotificationHandler::sharedHandler());
  if (!service->handleNotification(lum::kLMNotifiNameAurisPlanFailed)) fail(step, "the plan result did not open");
  // Draining runs the queued work so the push has happened before the top screen is read.
  lum::MainQueue::shared()->drain();
  auto result = std::dynamic_pointer_cast<lum::LumPlanResultViewController>(stack->topViewController());
  if (!result) fail(step, "the plan result screen is not on top");
  result->viewDidLoad();
  say(step, "opened the plan result for the listening plan (type " + std::to_string(result->planType()) + ")");
  // Popping to root leaves a plain stack before the announcement is opened.
  stack->popToRootViewControllerAnimated(false);

  // An event without a screen of its own opens its page.
  if (!service->handleNotification("lumio.announcement")) fail(step, "the announcement did not open");
  lum::MainQueue::shared()->drain();

  // Both were marked read on the service (the marks go out without waiting
  // for their answers): a later reload no longer has them.
  auto markedRead = [&] {
    return !service->notificationExistsForEvent(lum::kLMNotifiNameAurisPlanFailed) &&
           !service->notificationExistsForEvent("lumio.announcement");
  };
  bool confirmed = false;
  // Up to 20 attempts, each pausing 200 ms and then reloading. The worst case is about 20 × (0.2 s
  // + 60 s). Success needs a finished reload with neither event present.
  for (int attempt = 0; attempt < 20 && !confirmed; ++attempt) {
    // The predicate is always false, so this just runs the queue for the full 200 ms, letting the
    // read marks go out.
    lum::MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(200));
    // Snapshot so that only an update posted after this reload counts as its completion.
    const int before = announcements;
    service->reloadNotifications();
    const bool reloaded = lum::MainQueue::shared()->runUntil([&] { return announcements > before; }, kTimeout);
    confirmed = reloaded && markedRead();
  }
  if (!confirmed) fail(step, "the opened notifications were not marked read");
  say(step, "both marked read; " + std::to_string(service->countOfAppCanHandleNotifications()) + " left: " +
                names(service->appCanHandleNotificaitons()));
}

}  // namespace demo
