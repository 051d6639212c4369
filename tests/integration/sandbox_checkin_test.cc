// The check-in against the local service sandbox over real HTTPS: the whole
// flow with the token header the service checks, the captcha, the calendar
// and the time machine in two zones, the location that sets the user's zone,
// notes with comments and favours, and both reminders.
#include <gtest/gtest.h>

#include "integration/sandbox_fixture.h"
#include "lum/account/lm_account_utility.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_client_core_endpoints.h"
#include "lum/date/date_format.h"
#include "lum/platform/time_zone.h"
#include "lum/punch/lm_punch_screens.h"
#include "lum/punch/lm_punch_service.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen_names.h"

namespace lum::test {
namespace {

// Counts the screens whose class name equals className; the first case uses it to check how many
// completed pages are on the stack.
int count(const std::vector<std::shared_ptr<Screen>>& screens, const std::string& className) {
  int n = 0;
  for (const auto& s : screens) n += s->className() == className;
  return n;
}

// Each case gets a recording presentation and a navigation stack rooted at a home screen and set
// as the key window's root, so the check-in flow pushes its pages onto stack_, where the helpers
// look for them.
class SandboxCheckinTest : public SandboxTest {
 protected:
  // ui_ is declared before stack_, so the presentation is installed before the stack and its root
  // screen are built.
  SandboxCheckinTest() : ui_(installRecordingPresentation()) {
    stack_ = std::make_shared<NavigationController>(std::make_shared<Screen>("HomeViewController"));
    Window::keyWindow().setRootViewController(stack_);
  }

  int64_t signUp(const std::string& name) {
    EXPECT_TRUE(await<bool>([](auto done) {
      LumAPIClient::sharedClient()->initWithBlock([done](int64_t, const OptionalError& e) { done(!e); });
    }));
    auto user = await<std::optional<LMUser>>([&](auto done) {
      LMAccountUtility::registerWithEmail(name + "@example.test", name, "correct horse", "correct horse",
                                          [done](const std::optional<LMUser>& u, const OptionalError&) { done(u); });
    });
    EXPECT_TRUE(user && user->user_id);
    return user && user->user_id ? *user->user_id : 0;
  }
  // Sends a raw request, used here for the sandbox's own control paths, and hands back only its
  // error, so callers write ASSERT_FALSE to require success.
  OptionalError call(const std::string& method, const std::string& path, const Json& params) {
    return await<OptionalError>([&](auto done) {
      LumAPIClient::sharedClient()->networking().dataWithHTTPMethod(
          method, path, params, [done](const std::optional<Json>&, const OptionalError& e) { done(e); });
    });
  }
  // True only when the study-day request returns no error and a model; the cases call it before
  // they read LMUserInfoStore::cachedSessionDate or run the flow.
  bool fetchDay() {
    return await<bool>([](auto done) {
      LumAPIClient::sharedClient()->sessionDateWithBlock(
          [done](ModelResult<LMSessionDate> r, const OptionalError& e) { done(!e && r.model()); });
    });
  }
  // Starts the flow on stack_ and pumps the main queue for up to 30 seconds until the top is the
  // completed or forbidden page or a captcha view is added. The captcha count is taken first, so
  // only a view added by this run ends the wait. Returns the completed page, or null when the run
  // stopped anywhere else or timed out.
  std::shared_ptr<LMPunchDoneScreen> runFlow() {
    // Ends on the completed page, the unfinished tasks or the captcha (the
    // WeChat offer of an earlier check-in may still arrive meanwhile).
    const size_t captchas = ui_.captcha->views().size();
    LMPunchService::defaultService()->startPunchInNavController(stack_);
    MainQueue::shared()->runUntil(
        [&] {
          return std::dynamic_pointer_cast<LMPunchDoneScreen>(stack_->topViewController()) != nullptr ||
                 ui_.captcha->views().size() > captchas ||
                 std::dynamic_pointer_cast<LMPunchForbiddenScreen>(stack_->topViewController()) != nullptr;
        },
        std::chrono::seconds(30));
    return std::dynamic_pointer_cast<LMPunchDoneScreen>(stack_->topViewController());
  }

  RecordingPresentation ui_;
  std::shared_ptr<NavigationController> stack_;
};

TEST_F(SandboxCheckinTest, TheServiceChecksTheTokenHeader) {
  signUp("ann");
  // Without the study day there is no token, and the service refuses.
  auto refused = await<OptionalError>([](auto done) {
    // This call comes before fetchDay, so the client has no study day; the case expects the
    // service to refuse it with code -1011.
    LumAPIClient::sharedClient()->punchWithContent(std::nullopt, std::nullopt, std::nullopt,
                                                   [done](auto, const OptionalError& e) { done(e); });
  });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, -1011);

  ASSERT_TRUE(fetchDay());
  auto done = runFlow();
  // On failure the first alert's message is printed, which shows where the flow stopped.
  ASSERT_TRUE(done) << (ui_.alerts->alerts().empty() ? "" : ui_.alerts->alerts()[0]->message());
  EXPECT_EQ(done->qualification().checked, true);
  EXPECT_EQ(done->qualification().num_checkin_days, 1);
  // Checked in already: the flow goes straight to the completed page.
  stack_->popToRootViewControllerAnimated(false);
  // After popping to the root, the flow runs again; a count of 1 shows this run pushed a single
  // completed page.
  ASSERT_TRUE(runFlow());
  EXPECT_EQ(count(stack_->viewControllers(), screens::kPunchDone), 1);
}

TEST_F(SandboxCheckinTest, UnfinishedTasksThenACaptcha) {
  signUp("bo");
  ASSERT_TRUE(fetchDay());
  // With five of today's twenty tasks left, the flow stops on the forbidden page.
  ASSERT_FALSE(call("PUT", "/sandbox/checkin/task/", {{"name", "lexio"}, {"num_today", 20}, {"num_left", 5}}));
  EXPECT_FALSE(runFlow());
  auto forbidden = std::dynamic_pointer_cast<LMPunchForbiddenScreen>(stack_->topViewController());
  ASSERT_TRUE(forbidden);
  ASSERT_FALSE(forbidden->tasksInPlan().empty());
  // The expected 15 equals num_today 20 less num_left 5.
  EXPECT_EQ(forbidden->tasksInPlan()[0].infoString(), "学习了 15 个单词");

  // With no task left and the captcha switched on, the next run stops at a captcha view, so
  // runFlow returns null.
  ASSERT_FALSE(call("PUT", "/sandbox/checkin/task/", {{"name", "lexio"}, {"num_today", 20}, {"num_left", 0}}));
  ASSERT_FALSE(call("PUT", "/sandbox/checkin/captcha/", {{"need_captcha", true}}));
  EXPECT_FALSE(runFlow());
  // The wait covers the view's key as well as the view, because the key selects which announced
  // code belongs to it.
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return !ui_.captcha->views().empty() && !ui_.captcha->views()[0]->key().empty(); },
                                            std::chrono::seconds(30)));
  auto view = ui_.captcha->views()[0];
  view->submit("000000");  // wrong: the service's error shows, no page
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return !ui_.alerts->alerts().empty(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(std::dynamic_pointer_cast<LMPunchDoneScreen>(stack_->topViewController()));

  // A third run adds a second captcha view, and index 1 is the new one. Its key picks the
  // announced line "verification code for captcha:<key> ", whose last six characters lastCodeFor
  // returns.
  EXPECT_FALSE(runFlow());
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return ui_.captcha->views().size() == 2 && !ui_.captcha->views()[1]->key().empty(); },
                                            std::chrono::seconds(30)));
  view = ui_.captcha->views()[1];
  view->submit(lastCodeFor("captcha:" + view->key()));
  ASSERT_TRUE(MainQueue::shared()->runUntil(
      [&] { return std::dynamic_pointer_cast<LMPunchDoneScreen>(stack_->topViewController()) != nullptr; },
      std::chrono::seconds(30)));
}

TEST_F(SandboxCheckinTest, CalendarAndTimeMachineInTwoZones) {
  const int64_t id = signUp("cy");
  ASSERT_TRUE(fetchDay());
  // Seeds one check-in three days back. With today's check-in from runFlow, the month holds the 2
  // days the loop expects in both zones.
  ASSERT_FALSE(call("POST", "/sandbox/checkin/history/", {{"days_ago", 3}, {"note", "三天前"}}));
  ASSERT_TRUE(runFlow());

  for (const char* zone : {"Asia/Shanghai", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    // The device zone is switched only for this pass of the loop.
    ScopedDeviceTimeZone device(zone);
    // The month of the user's study day, asked in the device's zone.
    const std::string today = LMUserInfoStore::cachedSessionDate()->session_date.value_or("");
    // Noon of the study day in the device zone; in each zone the calendar must find that date and
    // give it a count of 2, the seeded day plus today.
    const auto noon = parseDate(today + " 12:00", "yyyy-MM-dd HH:mm", DateZone::device());
    ASSERT_TRUE(noon);
    auto calendar = await<std::optional<LMPunchCalendar>>([&](auto done) {
      LumAPIClient::sharedClient()->punchCalendarForMonth(
          *noon, std::optional<int64_t>(id),
          [done](ModelResult<LMPunchCalendar> r, const OptionalError&) { done(r.takeModel()); });
    });
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->user_id, std::to_string(id));
    EXPECT_EQ(calendar->days, 2);
    ASSERT_TRUE(calendar->calendarDateForDate(*noon)) << today;
    EXPECT_EQ(calendar->calendarDateForDate(*noon)->num_checkin_days, 2);
  }

  // Two days missed since the first check-in: the machine opens.
  auto screen = std::make_shared<LMPunchCalendarScreen>(Json::object());
  stack_->pushViewController(screen, false);
  screen->loadTimeMachineStatus();
  // statusText stays empty until the status arrives, so text appearing ends the wait.
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return !screen->statusText().empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(screen->statusText(), kTimeMachineReadyText);
  // numLeft must match the two missed days.
  EXPECT_EQ(screen->numLeft(), 2);
  screen->startTimeMachine();
  ASSERT_TRUE(MainQueue::shared()->runUntil(
      [&] { return std::dynamic_pointer_cast<LMPunchBackToPastScreen>(stack_->topViewController()) != nullptr; },
      std::chrono::seconds(30)));
  auto past = std::dynamic_pointer_cast<LMPunchBackToPastScreen>(stack_->topViewController());
  // Punching from the past page fills one missed day, and the wait then needs the success page on
  // top.
  past->punch();
  ASSERT_TRUE(MainQueue::shared()->runUntil(
      [&] { return stack_->topViewController()->className() == screens::kPunchBackToPastSuccess; },
      std::chrono::seconds(30)));

  // Read back after that punch, 2 missed days less the 1 just filled leaves the single entry
  // expected below.
  auto makeup = await<std::optional<LMPunchService::MakeupStore>>([](auto done) {
    LMPunchService::defaultService()->loadPunchMakeupDataWithBlock(
        [done](std::optional<LMPunchService::MakeupStore> s, const OptionalError&) { done(s); });
  });
  ASSERT_TRUE(makeup);
  EXPECT_EQ(makeup->size(), 1u);  // one missed day left; today is never in it
  EXPECT_FALSE(makeup->contains(LMUserInfoStore::cachedSessionDate()->session_date.value_or("")));
}

TEST_F(SandboxCheckinTest, LocationSetsTheUserZoneAndTheStudyDay) {
  signUp("dee");
  auto info = await<std::optional<LumUserTimeZoneInfo>>([](auto done) {
    // These coordinates are only converted: the case expects Asia/Tokyo back, and the saved zone
    // set later is different.
    LumAPIClient::sharedClient()->convertToTimeZoneWithGPSString(
        std::string("35.68,139.76"), [done](ModelResult<LumUserTimeZoneInfo> r, const OptionalError&) { done(r.takeModel()); });
  });
  ASSERT_TRUE(info);
  EXPECT_EQ(info->timezone, "Asia/Tokyo");
  auto saved = await<std::optional<LumUserTimeZone>>([](auto done) {
    // This call saves the zone; fetchDay afterwards must cache a study day in America/New_York.
    LumAPIClient::sharedClient()->updateUserTimeZoneInfoWithGPSString(
        std::string("40.71,-74.0"), [done](ModelResult<LumUserTimeZone> r, const OptionalError&) { done(r.takeModel()); });
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->timezone, "America/New_York");
  ASSERT_TRUE(fetchDay());
  EXPECT_EQ(LMUserInfoStore::cachedSessionDate()->timezone, "America/New_York");
  // The check-in works in the new zone with the new day's token.
  EXPECT_TRUE(runFlow());
}

TEST_F(SandboxCheckinTest, NotesCommentsFavoursAndReminders) {
  const int64_t author = signUp("eve");
  ASSERT_TRUE(fetchDay());
  // A check-in one day back plus today's from runFlow gives the author the 2 notes the list
  // expects; index 1 is expected to hold the seeded note.
  ASSERT_FALSE(call("POST", "/sandbox/checkin/history/", {{"days_ago", 1}, {"note", "昨天"}}));
  ASSERT_TRUE(runFlow());
  auto notesScreen = std::make_shared<LMUserPunchNotesScreen>(Json{{"userId", std::to_string(author)}, {"kind", "all"}});
  EXPECT_FALSE(await<OptionalError>([&](auto done) { notesScreen->loadNextPage(done); }));
  ASSERT_EQ(notesScreen->notes().size(), 2u);
  const LMPunchNote note = notesScreen->notes()[1];
  EXPECT_EQ(note.note, "昨天");
  // The rendered info at font size 12 must begin with the user name followed by this fixed text.
  EXPECT_TRUE(note.punchInfoWithFontSize(12).plainText().starts_with("eve 第 1 天打卡日记/"));

  auto failed = await<bool>([&](auto done) {
    // Comments and favours report failure as a bool, so false is success; the author acts on their
    // own note here.
    LumAPIClient::sharedClient()->commentPunchNoteForId(note.objectId, std::string("加油"), author, std::nullopt,
                                                        [done](bool f, const OptionalError&) { done(f); });
  });
  EXPECT_FALSE(failed);
  failed = await<bool>([&](auto done) {
    LumAPIClient::sharedClient()->favorPunchNote(note, author, [done](bool f, const OptionalError&) { done(f); });
  });
  EXPECT_FALSE(failed);
  // The note screen takes the note id as text but userId as a number, unlike the notes screen
  // above.
  auto screen = std::make_shared<LMPunchNoteScreen>(Json{{"punchId", std::to_string(*note.objectId)}, {"userId", author}});
  EXPECT_FALSE(await<OptionalError>([&](auto done) { screen->loadNote(done); }));
  ASSERT_TRUE(screen->note());
  // Each count is 1, after the single comment and single favour above.
  EXPECT_EQ(screen->note()->comment_num, 1);
  EXPECT_EQ(screen->note()->favorite_num, 1);
  EXPECT_FALSE(await<OptionalError>([&](auto done) { screen->loadNextComments(done); }));
  ASSERT_EQ(screen->comments().size(), 1u);
  EXPECT_EQ(screen->comments()[0].comment, "加油");
  auto favors = await<std::optional<int64_t>>([&](auto done) {
    // Only the total from page 1 is kept; 1 matches the one favour.
    LumAPIClient::sharedClient()->favorsForPunchNoteId(note.objectId, 1, [done](auto, std::optional<int64_t> total, auto&) { done(total); });
  });
  EXPECT_EQ(favors, 1);
  // The author's "commented" list holds only the note commented on above.
  auto commented = std::make_shared<LMUserPunchNotesScreen>(Json{{"userId", std::to_string(author)}, {"kind", "commented"}});
  EXPECT_FALSE(await<OptionalError>([&](auto done) { commented->loadNextPage(done); }));
  EXPECT_EQ(commented->notes().size(), 1u);

  // Reminders.
  auto reminder = await<std::optional<LMPunchReminder>>([](auto done) {
    // Setting hour 7 must also update the reminder cached in LMUserInfoStore.
    LumAPIClient::sharedClient()->setPunchReminderHour(7, [done](auto r, const OptionalError&) { done(r); });
  });
  ASSERT_TRUE(reminder);
  EXPECT_EQ(LMUserInfoStore::punchReminder()->hour, 7);
  EXPECT_TRUE(await<bool>([](auto done) {
    LumAPIClient::sharedClient()->setWechatReminderTime(450, [done](bool ok, const OptionalError&) { done(ok); });
  }));
  // The cached time point must equal the 450 that was sent, and the settings view must give state
  // 1 for it.
  EXPECT_EQ(LMUserInfoStore::wechatReminder()->time_point, 450);
  EXPECT_EQ(LMPunchReminderSettingView::wechatReminderState(*LMUserInfoStore::wechatReminder()), 1);
}

}  // namespace
}  // namespace lum::test
