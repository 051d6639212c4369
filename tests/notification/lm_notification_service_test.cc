// The notification store over the service double: reloads, read marks,
// clears, the account guard, the plan event names and the handler's
// dispatch table, drawn on the recording presenters.
#include <gtest/gtest.h>

#include "lum/notification/lm_notification_service.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/recording_presenters.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

constexpr const char* kListPath = "/api/v2/notification/usernotifications/";

std::string envelope(const std::string& data) { return R"({"status_code":0,"data":)" + data + "}"; }

std::string entry(const std::string& id, const std::string& event, const std::string& redirect = "") {
  return R"({"id":")" + id + R"(","user_id":"42","content":"c)" + id + R"(","notification":{"id":")" + id +
         R"(","event":")" + event + R"(","redirect_url":")" + redirect + R"("}})";
}

class NotificationServiceTest : public test::ApiTest {
 protected:
  NotificationServiceTest()
      : ui_(installRecordingPresentation()),
        announcements_(NotificationCenter::defaultCenter(), kLMNotificationDidUpatedNotification,
                       [this](const Notification&) {
                         EXPECT_TRUE(MainQueue::isMainThread());
                         ++announced_;
                       }) {
    LMUser user;
    user.user_id = 42;
    LMUserInfoStore::storeUser(user, true);
    LMUserInfoStore::setCurrentVersionReleaseStatus(true);
    stack_ = std::make_shared<NavigationController>(std::make_shared<Screen>("HomeViewController"));
    Window::keyWindow().setRootViewController(stack_);
    MainQueue::shared()->drain();
    announced_ = 0;
  }

  std::shared_ptr<LMNotificationService> service() { return LMNotificationService::defaultService(); }

  void serve(const std::string& list, std::chrono::milliseconds delay = {}) {
    service_.on("GET", kListPath, ScriptedResponse{200, {}, envelope(list), "application/json", delay});
    service_.on("POST", std::string(kListPath) + "7/clear/", ScriptedResponse{200, {}, envelope("null")});
    service_.on("POST", std::string(kListPath) + "8/clear/", ScriptedResponse{200, {}, envelope("null")});
  }
  // Reloads and waits until the answer was handled.
  void reload() {
    const size_t before = service_.requestCount();
    service()->reloadNotifications();
    ASSERT_TRUE(service_.waitForRequests(before + 1));
    MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(200));
  }
  std::vector<std::string> requests(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : service_.requests()) {
      if (r.method == method) out.push_back(r.path);
    }
    return out;
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& n : service()->appCanHandleNotificaitons()) out.push_back(*n.notification->event);
    return out;
  }
  std::vector<std::string> pushed() {
    MainQueue::shared()->drain();
    std::vector<std::string> out;
    for (const auto& e : ui_.navigation->events()) {
      if (e.kind == NavigationEventKind::Push) out.push_back(e.screen + " " + toJsonText(e.arguments));
    }
    ui_.navigation->clear();
    return out;
  }

  RecordingPresentation ui_;
  std::shared_ptr<NavigationController> stack_;
  int announced_ = 0;
  ScopedObserver announcements_;
};

TEST_F(NotificationServiceTest, ReloadKeysEntriesByEventLaterWinsAndSkipsEntriesWithoutEvent) {
  serve("[" + entry("7", "checkin.makeup") + "," + entry("8", "forum.mentions") + "," + entry("9", "checkin.makeup") +
        R"(,{"id":"10","content":"no kind"},{"id":"11","notification":{"id":"11","event":""}}])");
  reload();
  EXPECT_EQ(events(), (std::vector<std::string>{"checkin.makeup", "forum.mentions"}));
  EXPECT_EQ(service()->countOfAppCanHandleNotifications(), 2u);
  EXPECT_EQ(service()->notificationForEvent("checkin.makeup")->objectIdText, "9");
  EXPECT_TRUE(service()->notificationExistsForEvent("forum.mentions"));
  EXPECT_FALSE(service()->notificationExistsForEvent(""));
  EXPECT_EQ(announced_, 1);
}

TEST_F(NotificationServiceTest, AFailedReloadKeepsTheStoreAndAnnouncesNothing) {
  serve("[" + entry("7", "checkin.makeup") + "]");
  reload();
  announced_ = 0;
  service_.on("GET", kListPath, ScriptedResponse{200, {}, R"({"status_code":500,"msg":"busy"})"});
  reload();
  EXPECT_EQ(events(), std::vector<std::string>{"checkin.makeup"});
  EXPECT_EQ(announced_, 0);
}

TEST_F(NotificationServiceTest, AnUnreleasedVersionStoresNothingButAnnounces) {
  serve("[" + entry("7", "checkin.makeup") + "]");
  reload();
  ASSERT_EQ(service()->countOfAppCanHandleNotifications(), 1u);
  // While unreleased the stored entries are hidden, and a reload empties the
  // store without asking the service.
  LMUserInfoStore::setCurrentVersionReleaseStatus(false);
  EXPECT_EQ(service()->countOfAppCanHandleNotifications(), 0u);
  announced_ = 0;
  const size_t before = service_.requestCount();
  service()->reloadNotifications();
  MainQueue::shared()->drain();
  EXPECT_EQ(announced_, 1);
  EXPECT_EQ(service_.requestCount(), before);
  LMUserInfoStore::setCurrentVersionReleaseStatus(true);
  EXPECT_EQ(service()->countOfAppCanHandleNotifications(), 0u);
}

TEST_F(NotificationServiceTest, MarkingReadTellsTheServiceOnlyForStoredEvents) {
  serve("[" + entry("7", "checkin.makeup") + "," + entry("8", "forum.mentions") + "]");
  reload();
  announced_ = 0;

  service()->setNotificationAsReadWithEvent("weekly.newarticle");
  MainQueue::shared()->drain();
  EXPECT_EQ(announced_, 0);
  EXPECT_TRUE(requests("POST").empty());

  service()->setNotificationsAsReadWithEvents({"checkin.makeup", "forum.mentions", "checkin.makeup"});
  ASSERT_TRUE(service_.waitForRequests(3));
  EXPECT_EQ(requests("POST"), (std::vector<std::string>{std::string(kListPath) + "7/clear/",
                                                        std::string(kListPath) + "8/clear/"}));
  EXPECT_EQ(service()->countOfAppCanHandleNotifications(), 0u);
  EXPECT_EQ(announced_, 2);

  // A local removal sends nothing.
  reload();
  announced_ = 0;
  service()->removeLocalNotificationForEvent("forum.mentions");
  EXPECT_EQ(events(), std::vector<std::string>{"checkin.makeup"});
  EXPECT_EQ(announced_, 1);
  EXPECT_EQ(requests("POST").size(), 2u);
}

TEST_F(NotificationServiceTest, ClearingEmptiesTheStoreAndAnnouncesIt) {
  serve("[" + entry("7", "checkin.makeup") + "]");
  reload();
  announced_ = 0;
  LogCapture log;
  service()->clearNotifications();
  EXPECT_EQ(service()->countOfAppCanHandleNotifications(), 0u);
  EXPECT_EQ(announced_, 1);
  EXPECT_TRUE(log.contains("clear notifications"));
}

TEST_F(NotificationServiceTest, AnotherAccountNeverSeesTheList) {
  serve("[" + entry("7", "checkin.makeup") + "]");
  reload();
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(43));
  EXPECT_EQ(service()->countOfAppCanHandleNotifications(), 0u);
  EXPECT_FALSE(service()->notificationForEvent("checkin.makeup"));
  // Nor can it mark the other account's entries read.
  service()->setNotificationAsReadWithEvent("checkin.makeup");
  MainQueue::shared()->drain();
  EXPECT_TRUE(requests("POST").empty());
  ASSERT_TRUE(LMUserInfoStore::logoutThisUser());
  EXPECT_EQ(service()->countOfAppCanHandleNotifications(), 0u);
}

TEST_F(NotificationServiceTest, AReloadThatRacesAnAccountChangeIsDropped) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"sign-out", [] { LMUserInfoStore::logoutThisUser(); }},
      {"another account", [] { LMUserInfoStore::setCurrentUserId(43); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(42));
    MainQueue::shared()->drain();
    serve("[" + entry("7", "checkin.makeup") + "]", std::chrono::milliseconds(300));
    const size_t before = service_.requestCount();
    service()->reloadNotifications();
    ASSERT_TRUE(service_.waitForRequests(before + 1));
    c.change();  // while the list is on its way
    MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(service()->countOfAppCanHandleNotifications(), 0u);
    EXPECT_FALSE(service()->notificationExistsForEvent("checkin.makeup"));
  }
}

TEST_F(NotificationServiceTest, PlanEventNamesAndTypes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(LMNotificationService::planNotificationNamesForPlanType(0),
            (V{"lectra.plan_finished", "lectra.lectraplan_will_expired", "lectra.lectraplan_expired"}));
  EXPECT_EQ(LMNotificationService::planNotificationNamesForPlanType(1), (V{"auris.plan_failed", "auris.plan_finished"}));
  EXPECT_EQ(LMNotificationService::planNotificationNamesForPlanType(2),
            (V{"phrasa.plan_failed", "phrasa.plan_finished"}));
  EXPECT_TRUE(LMNotificationService::planNotificationNamesForPlanType(3).empty());
  for (uint64_t type = 0; type < 3; ++type) {
    for (const auto& name : LMNotificationService::planNotificationNamesForPlanType(type)) {
      EXPECT_EQ(LMNotificationService::planTypeForNotificationName(name), type) << name;
    }
  }
  EXPECT_EQ(LMNotificationService::planTypeForNotificationName("forum.mentions"), 2u);
}

TEST_F(NotificationServiceTest, HandlerOpensTheEventsScreenAndMarksItRead) {
  struct Case {
    std::string event;
    bool stored;
    bool opened;
    bool markedRead;
    std::vector<std::string> pushed;
  };
  const std::vector<Case> cases = {
      {"feedback.replied", true, true, false, {R"(LMFeedbackHomeViewController {"tab":2})"}},
      {"message.receive_message", true, true, true, {"LCMessageHomeViewController {}"}},
      {"auris.plan_failed", true, true, true,
       {R"(LMPlanResultViewController {"notificationName":"auris.plan_failed"})"}},
      {"lectra.plan_finished", true, true, true,
       {R"(LMPlanResultViewController {"notificationName":"lectra.plan_finished"})"}},
      {"shop.sale", true, true, true, {R"(LumWebviewPage {"url":"https://www.lumio.test/sale/"})"}},
      {"shop.sale", false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event + (c.stored ? " stored" : ""));
    service()->didFetchNotification({});
    if (c.stored) {
      service()->didFetchNotification(*LumUserNotification::modelsWithJSONArray(
          Json::parse("[" + entry("7", c.event, "https://www.lumio.test/sale/") + "]")));
    }
    const size_t posts = requests("POST").size();
    EXPECT_EQ(LMNotificationHandler::sharedHandler()->handleNotificationWithEvent(c.event), c.opened);
    EXPECT_EQ(pushed(), c.pushed);
    EXPECT_EQ(service()->notificationExistsForEvent(c.event), c.stored && !c.markedRead);
    if (c.markedRead) {
      EXPECT_TRUE(waitFor([&] { return requests("POST").size() == posts + 1; }));
    } else {
      EXPECT_EQ(requests("POST").size(), posts);
    }
  }

  // Without a stack the dispatcher opens nothing and the entry stays.
  Window::keyWindow().setRootViewController(std::make_shared<Screen>("SplashViewController"));
  service()->didFetchNotification(
      *LumUserNotification::modelsWithJSONArray(Json::parse("[" + entry("8", "checkin.makeup") + "]")));
  EXPECT_FALSE(LMNotificationHandler::sharedHandler()->handleNotificationWithEvent("checkin.makeup"));
  EXPECT_TRUE(service()->notificationExistsForEvent("checkin.makeup"));
}

TEST_F(NotificationServiceTest, HandleNotificationGoesToTheWeaklyHeldHandler) {
  struct Handler : LMNotificationHandler {
    bool handleNotificationWithEvent(const std::string& event) override {
      events.push_back(event);
      return true;
    }
    std::vector<std::string> events;
  };
  EXPECT_FALSE(service()->handleNotification("forum.mentions"));
  auto handler = std::make_shared<Handler>();
  service()->setHandler(handler);
  EXPECT_TRUE(service()->handleNotification("forum.mentions"));
  EXPECT_EQ(handler->events, std::vector<std::string>{"forum.mentions"});
  handler.reset();
  EXPECT_FALSE(service()->handleNotification("forum.mentions"));
}

TEST_F(NotificationServiceTest, TheDispatchersBadgeWallMarksTheStoredEventRead) {
  serve("[" + entry("7", "badger.deferredaward") + "]");
  reload();
  service_.on("GET", "/api/v1/badger/award/", ScriptedResponse{200, {}, envelope("[]")});
  service_.on("POST", std::string(kListPath) + "7/clear/", ScriptedResponse{200, {}, envelope("null")});
  EXPECT_TRUE(LMNotificationHandler::sharedHandler()->handleNotificationWithEvent("badger.deferredaward"));
  ASSERT_TRUE(waitFor([&] { return !requests("POST").empty(); }));
  EXPECT_EQ(requests("POST"), std::vector<std::string>{std::string(kListPath) + "7/clear/"});
  EXPECT_FALSE(service()->notificationExistsForEvent("badger.deferredaward"));
  // Without badges the wall opens instead.
  EXPECT_TRUE(waitFor([&] { return stack_->topViewController()->className() == "LMBadgeWallViewController"; }));
}

}  // namespace
}  // namespace lum
