// The controller dispatcher on the recording presenters: what each
// operation shows, with and without a navigation stack, and what the
// network-backed ones load first.
#include "lum/router/lm_controller_dispatcher.h"

#include <gtest/gtest.h>

#include "lum/api/lum_api_client.h"
#include "lum/router/dispatcher_collaborators.h"
#include "lum/router/lum_router.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using namespace lum::screens;
using test::ScriptedResponse;

using Operation = std::function<bool(LMControllerDispatcher&)>;

// The fixture installs the recording presenters, registers the host screens, and roots the key
// window on a navigation stack that holds only home_.
class DispatcherTest : public test::ApiTest {
 protected:
  // installRecordingPresentation returns the recorders that shown(), alertMessages() and settle()
  // read.
  DispatcherTest() : ui_(installRecordingPresentation()) {
    // Each factory builds a Screen named by its host key with the given arguments; a later test
    // unregisters some of them to show operations then fail.
    for (const char* host : {kHostProfile, kHostStudyRoomPost, kHostStudyRoomTag, kHostStudyRoomHome,
                             kHostStudyRoomWelcome, kHostReport, kHostQuote}) {
      ScreenRegistry::shared().registerScreen(
          host, [host](const Json& arguments) { return std::make_shared<Screen>(host, arguments); });
    }
    home_ = std::make_shared<Screen>("HomeViewController");
    stack_ = std::make_shared<NavigationController>();
    stack_->setViewControllers({home_}, false);
    Window::keyWindow().setRootViewController(stack_);
    // Drops the events from setting up the stack, so the first shown() reports only what a test
    // does.
    ui_.navigation->clear();
  }

  // Every test uses this one shared dispatcher.
  LMControllerDispatcher& dispatcher() { return *LMControllerDispatcher::defaultDispatcher(); }

  // The screens pushed or presented since the last call, as
  // "push Class {args}" / "present Class".
  std::vector<std::string> shown() {
    // Draining first is needed because pushes are posted to the main queue and would not be
    // recorded yet.
    MainQueue::shared()->drain();
    std::vector<std::string> out;
    for (const auto& e : ui_.navigation->events()) {
      // A push renders its arguments as JSON text, with keys in sorted order as the expectations
      // show.
      if (e.kind == NavigationEventKind::Push) out.push_back("push " + e.screen + " " + toJsonText(e.arguments));
      if (e.kind == NavigationEventKind::Present)
        out.push_back("present " + e.screen + (e.stackRoot.empty() ? "" : "(" + e.stackRoot + ")"));
    }
    // Clearing makes each call report only the events since the previous one.
    ui_.navigation->clear();
    return out;
  }
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui_.alerts->alerts()) out.push_back(a->message());
    return out;
  }
  void reply(const std::string& path, const std::string& data) {
    // Wraps data in the success envelope: reply(path, "[]") answers {"status_code":0,"data":[]}.
    service_.on("GET", path, ScriptedResponse{200, {}, R"({"status_code":0,"data":)" + data + "}"});
  }
  void replyError(const std::string& path, int code, const std::string& msg) {
    // The error envelope carries the code and msg; the tests expect msg to be the alert's text.
    service_.on("GET", path,
                ScriptedResponse{200, {}, R"({"status_code":)" + std::to_string(code) + R"(,"msg":")" + msg + R"("})"});
  }
  // Waits until `count` requests reached the double and their answers ran.
  void settle(size_t count) {
    // The service's request count is cumulative within a test, so the second load waits for 2.
    ASSERT_TRUE(service_.waitForRequests(count));
    // A load is settled once the loading indicator is gone and a navigation event exists; the
    // drain then runs any push still queued.
    waitFor([&] { return !ui_.alerts->isLoadingVisible() && !ui_.navigation->events().empty(); });
    MainQueue::shared()->drain();
  }

  RecordingPresentation ui_;
  std::shared_ptr<Screen> home_;
  std::shared_ptr<NavigationController> stack_;
};

struct ScreenCase {
  const char* name;
  Operation operation;
  std::vector<std::string> expected;  // what it shows on a navigation stack
};

// EveryScreenOperationOnAStackAndWithout sets current user 42 first, which is where "userId":42
// comes from in the note case and "userId":"42" in the note list cases.
std::vector<ScreenCase> screenCases() {
  return {
      {"feedback", [](auto& d) { return d.openFeedback(); }, {R"(push LMFeedbackHomeViewController {"tab":2})"}},
      {"user", [](auto& d) { LMUser u; u.user_id = 5; return d.openUser(u); },
       {R"(push LumStudyRoom.ProfileViewController {"userId":5})"}},
      {"note", [](auto& d) { return d.openUserPunchNoteForPunchId("77"); },
       {R"(push LMPunchNoteViewController {"punchId":"77","userId":42})"}},
      {"my notes", [](auto& d) { return d.openUserPunchNotes(); },
       {R"(push LMUserPunchNotesViewController {"kind":"all","userId":"42"})"}},
      {"commented notes", [](auto& d) { return d.openCommentedUserPunchNotes(); },
       {R"(push LMUserPunchNotesViewController {"kind":"commented","userId":"42"})"}},
      {"favored notes", [](auto& d) { return d.openFavoredUserPunchNotes(); },
       {R"(push LMUserPunchNotesViewController {"kind":"favored","userId":"42"})"}},
      {"notes of a user", [](auto& d) { return d.openUserPunchNotesForUserId(9); },
       {R"(push LMUserPunchNotesViewController {"kind":"all","userId":"9"})"}},
      {"make-up", [](auto& d) { return d.openPunchMakeup(); },
       {R"(push LumWebviewPage {"page":"makeupPunch","relativePath":"/web/checkin/makeup"})"}},
      {"calendar", [](auto& d) { return d.openPunchCalendar(); }, {"push LMPunchCalendarViewController {}"}},
      {"calendar of a month", [](auto& d) { return d.openPunchCalendarForYearAndMonth("2024-05"); },
       {"push LMPunchCalendarViewController {}"}},
      {"broadcast", [](auto& d) { return d.openBroadcast(); }, {R"(push LCMessageHomeViewController {"type":1})"}},
      {"messages", [](auto& d) { return d.openMessageHome(); }, {"push LCMessageHomeViewController {}"}},
      {"new message", [](auto& d) { return d.openMessagePost(); },
       {"present UINavigationController(LCMessagePostViewController)"}},
      {"forum", [](auto& d) { return d.openForum(); },
       {R"(push LMRNRootViewController {"moduleName":"NewForumHome"})"}},
      {"mentioned", [](auto& d) { return d.openForumMentioned(); }, {"push LCForumMentionedViewController {}"}},
      {"forum by slug", [](auto& d) { return d.openForumForSlug("uses"); },
       {R"(push LCForumViewController {"slug":"uses"})"}},
      {"thread", [](auto& d) { return d.openThreadForThreadId(345); },
       {R"(push LCThreadViewController {"threadId":345})"}},
      {"thread record", [](auto& d) { LCThread t; t.thread_id = 3; return d.openThread(&t); },
       {R"(push LCThreadViewController {"thread":{"id":3}})"}},
      {"team badge", [](auto& d) { return d.openTeamBadge(); },
       {R"(push LCTeamViewController {"fromNotification":true,"tab":0})"}},
      {"team home", [](auto& d) { return d.openTeamHome(); }, {"push LCTeamHomeViewController {}"}},
      {"my team", [](auto& d) { return d.openMyTeam(); }, {"push LCTeamHomeViewController {}"}},
      {"team", [](auto& d) { return d.openTeamForTeamId(8); }, {R"(push LCTeamViewController {"teamId":8})"}},
      {"team record", [](auto& d) { LCTeam t; t.team_id = 8; return d.openTeam(&t); },
       {R"(push LCTeamViewController {"team":{"id":8}})"}},
      {"footprints", [](auto& d) { return d.openFootprintHome(); },
       {R"(push LumWebviewPage {"page":"collection","relativePath":"/collection"})"}},
      {"weekly", [](auto& d) { return d.openNewWeekly(); },
       {R"(push LumWebviewPage {"page":"latestCollection","relativePath":"/collection/articles/latest"})"}},
      {"replies", [](auto& d) { return d.openWeeklyCommentReplied(); },
       {R"(push LumWebviewPage {"page":"repliesCollection","relativePath":"/collection/replies"})"}},
      {"activity", [](auto& d) { return d.openActivity(); },
       {R"(push LumWebviewPage {"enableURLTrack":true,"page":"activity","relativePath":"/soup/mobile/campaigns"})"}},
      {"course", [](auto& d) { return d.openCourse(); },
       {R"(push LumWebviewPage {"page":"course","relativePath":"/academy"})"}},
      {"article", [](auto& d) { return d.openFootprintWithId(12); },
       {R"(push LumWebviewPage {"relativePath":"/collection/articles/12/"})"}},
      {"plan", [](auto& d) { return d.openLearningPlan(); }, {"push LMPlanViewController {}"}},
      {"check-in plan", [](auto& d) { return d.openCheckinPlan(); },
       {R"(push LMRNRootViewController {"moduleName":"InsurancePlan"})"}},
      {"plan result", [](auto& d) { return d.openPlanResultForNotificationName("plan.finished"); },
       {R"(push LMPlanResultViewController {"notificationName":"plan.finished"})"}},
      {"recharge", [](auto& d) { return d.openRecharge(); }, {"push LMCoinPurchaseViewController {}"}},
      {"applet", [](auto& d) { return d.openAppletWithAppletName("words"); },
       {R"(push LMAppletViewController {"codeName":"words"})"}},
      {"studyroom post", [](auto& d) { return d.openStudyroomPost("p1"); },
       {R"(push LumStudyRoom.PostTextViewController {"postId":"p1","showKeyboard":false,"type":0})"}},
      {"studyroom tag", [](auto& d) { return d.openStudyroomTag("t1"); },
       {R"(push LumStudyRoom.TaggedPostViewController {"showKeyboard":false,"tagId":"t1","type":0})"}},
      {"quote", [](auto& d) { return d.openQuote(); }, {"push LumQuoteViewController {}"}},
      {"shop", [](auto& d) { return d.openShop(); }, {R"(push LMRNRootViewController {"moduleName":"OnlineShop"})"}},
      {"family", [](auto& d) { return d.openFamily(); }, {"push LMFamilyAppsViewController {}"}},
      {"web path", [](auto& d) { return d.openWebviewWithRelativePath("/web/referral/"); },
       {R"(push LumWebviewPage {"relativePath":"/web/referral/"})"}},
      {"web URL", [](auto& d) { return d.openWebviewWithURLString("https://www.lumio.test/x?a=1"); },
       {R"(push LumWebviewPage {"url":"https://www.lumio.test/x?a=1"})"}},
      {"report", [](auto& d) { return d.openReportViewController("/report/ask/1/"); },
       {R"(push LumStudyRoom.ReportViewController {"url":"/report/ask/1/"})"}},
  };
}

// Each case runs twice: on the stack it must return true and show its expected events, then on a
// non-stack root it must return false and show nothing.
TEST_F(DispatcherTest, EveryScreenOperationOnAStackAndWithout) {
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(42));
  for (const auto& c : screenCases()) {
    SCOPED_TRACE(c.name);
    Window::keyWindow().setRootViewController(stack_);
    ui_.navigation->clear();
    EXPECT_TRUE(c.operation(dispatcher()));
    EXPECT_EQ(shown(), c.expected);
    // Resets the stack to home_ with nothing presented, so the next case starts clean.
    stack_->popToRootViewControllerAnimated(false);
    if (stack_->presentedViewController()) stack_->dismissViewControllerAnimated(false);

    // A root screen that is neither a stack nor a tab container of one.
    Window::keyWindow().setRootViewController(std::make_shared<Screen>("SplashViewController"));
    ui_.navigation->clear();
    EXPECT_FALSE(c.operation(dispatcher()));
    EXPECT_EQ(shown(), std::vector<std::string>());
  }
}

// With a tab container as root, the dispatcher's stack is the selected tab, and only when that tab
// is a navigation controller.
TEST_F(DispatcherTest, TheStackIsTheRootOrTheSelectedTab) {
  auto other = std::make_shared<Screen>("OtherTab");
  auto tabStack = std::make_shared<NavigationController>(std::make_shared<Screen>("TabHome"));
  auto tabs = std::make_shared<TabBarController>(std::vector<std::shared_ptr<Screen>>{other, tabStack});
  Window::keyWindow().setRootViewController(tabs);
  // Before index 1 is selected there is no valid stack, so opening fails.
  EXPECT_FALSE(dispatcher().isCurrentAvailableNavigationControllerValid());
  EXPECT_FALSE(dispatcher().openTeamHome());
  tabs->setSelectedIndex(1);
  EXPECT_EQ(dispatcher().currentAvailableNavigationController(), tabStack);
  ui_.navigation->clear();
  EXPECT_TRUE(dispatcher().openTeamHome());
  // The push waits for the main queue's next turn.
  EXPECT_EQ(tabStack->viewControllers().size(), 1u);
  EXPECT_EQ(shown(), std::vector<std::string>{"push LCTeamHomeViewController {}"});
  EXPECT_EQ(tabStack->topViewController()->className(), kTeamHome);
  // Only a screen, never a stack, is pushed.
  EXPECT_FALSE(dispatcher().openViewController(nullptr));
  EXPECT_FALSE(dispatcher().openViewController(std::make_shared<NavigationController>()));
}

TEST_F(DispatcherTest, MissingValuesAndAbsentClassesOpenNothing) {
  // Each case lacks a value its operation needs, or passes a web target the dispatcher refuses;
  // this test sets no current user, which is why the signed-out note cases fail.
  const std::pair<const char*, Operation> cases[] = {
      {"user without id", [](auto& d) { return d.openUser(LMUser()); }},
      {"no user id", [](auto& d) { return d.openUserForUserId(std::nullopt); }},
      {"empty user id", [](auto& d) { return d.openUserForUserStringId(""); }},
      {"no note id", [](auto& d) { return d.openUserPunchNoteForPunchId(""); }},
      {"notes signed out", [](auto& d) { return d.openUserPunchNotes(); }},
      {"commented signed out", [](auto& d) { return d.openCommentedUserPunchNotes(); }},
      {"no notes id", [](auto& d) { return d.openUserPunchNotesForUserId(std::nullopt); }},
      {"no month", [](auto& d) { return d.openPunchCalendarForYearAndMonth(""); }},
      {"no slug", [](auto& d) { return d.openForumForSlug(""); }},
      {"no thread", [](auto& d) { return d.openThreadForThreadId(std::nullopt); }},
      {"null thread", [](auto& d) { return d.openThread(nullptr); }},
      {"no team", [](auto& d) { return d.openTeamForTeamId(std::nullopt); }},
      {"null team", [](auto& d) { return d.openTeam(nullptr); }},
      {"no article", [](auto& d) { return d.openFootprintWithId(std::nullopt); }},
      {"no help slug", [](auto& d) { return d.openHelpWithSlug(""); }},
      {"no post", [](auto& d) { return d.openStudyroomPost(""); }},
      {"no tag", [](auto& d) { return d.openStudyroomTag(""); }},
      {"full URL as a path", [](auto& d) { return d.openWebviewWithRelativePath("//evil.example/x"); }},
      {"script URL", [](auto& d) { return d.openWebviewWithURLString("javascript:alert(1)"); }},
      {"file outside the bundle", [](auto& d) { return d.openWebviewWithURLString("file:///etc/passwd"); }},
  };
  for (const auto& [name, operation] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(operation(dispatcher()));
  }
  // Host screens the host did not register.
  for (const char* host : {kHostProfile, kHostStudyRoomPost, kHostQuote, kHostReport}) {
    ScreenRegistry::shared().unregisterScreen(host);
  }
  LMUser user;
  user.user_id = 5;
  EXPECT_FALSE(dispatcher().openUser(user));
  EXPECT_FALSE(dispatcher().openStudyroomPost("p1"));
  EXPECT_FALSE(dispatcher().openQuote());
  EXPECT_FALSE(dispatcher().openReportViewController("/r/"));
  EXPECT_EQ(shown(), std::vector<std::string>());
  // None of the refused operations made a request.
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(DispatcherTest, UsersLoadThenOpenAndErrorsAreShown) {
  // openUserForUserId loads the user first and pushes the profile once the reply arrives.
  reply("/api/v1/common/user/5", R"({"id":5,"username":"ann"})");
  EXPECT_TRUE(dispatcher().openUserForUserId(5));
  settle(1);
  EXPECT_EQ(shown(), std::vector<std::string>{R"(push LumStudyRoom.ProfileViewController {"userId":5})"});

  // The string id is percent-encoded into the path ("a/b" becomes "a%2Fb"); the pushed userId 6
  // comes from the reply, not the argument.
  reply("/api/v1/common/user/a%2Fb", R"({"id":6})");
  EXPECT_TRUE(dispatcher().openUserForUserStringId("a/b"));
  settle(2);
  EXPECT_EQ(shown(), std::vector<std::string>{R"(push LumStudyRoom.ProfileViewController {"userId":6})"});

  // A non-zero status shows msg as an alert and pushes nothing, yet the call still returns true
  // because the load started.
  replyError("/api/v1/common/user/7", 404, "用户不存在");
  EXPECT_TRUE(dispatcher().openUserForUserId(7));
  // settle() is not used here because it waits for a navigation event that never comes.
  ASSERT_TRUE(service_.waitForRequests(3));
  waitFor([&] { return !ui_.alerts->alerts().empty(); });
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"用户不存在"});
  EXPECT_EQ(shown(), std::vector<std::string>());
}

TEST_F(DispatcherTest, ForumAtAnIndex) {
  // The whole forum list and the requested index are passed to the forum home.
  reply("/api/v1/forum/", R"([{"id":1,"slug":"uses"},{"id":2,"slug":"quora"}])");
  EXPECT_TRUE(dispatcher().openForumForIndex(1));
  settle(1);
  EXPECT_EQ(shown(), std::vector<std::string>{
                         R"(push LCForumHomeViewController {"forums":[{"id":1,"slug":"uses"},{"id":2,"slug":"quora"}],"index":1})"});
  // An index past the end starts the load and opens nothing.
  reply("/api/v1/forum/", R"([{"id":3,"slug":"methods"}])");
  EXPECT_TRUE(dispatcher().openForumForIndex(1));
  // The forums are cached in the same turn the dispatcher hears of them.
  ASSERT_TRUE(waitFor([] {
    const auto cached = LMUserInfoStore::forumsFromCache();
    return cached && cached->front().slug == "methods";
  }));
  EXPECT_EQ(shown(), std::vector<std::string>());
  EXPECT_TRUE(ui_.alerts->alerts().empty());
}

TEST_F(DispatcherTest, BadgesAwardOrWall) {
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(42));
  // The recording marker captures which notifications the dispatcher marks read.
  auto marker = std::make_shared<RecordingNotificationReadMarker>();
  LMDispatcherCollaborators::setNotificationReadMarker(marker);

  // A non-empty award list pushes the award screen and marks nothing.
  reply("/api/v1/badger/award/", R"([{"id":1,"title":"first"}])");
  EXPECT_TRUE(dispatcher().openBadge());
  // Checked right after the call: the indicator shows while the request is pending.
  EXPECT_TRUE(ui_.alerts->isLoadingVisible());
  settle(1);
  EXPECT_EQ(shown(), std::vector<std::string>{R"(push LMBadgeAwardViewController {"badges":[{"id":1,"title":"first"}]})"});
  EXPECT_TRUE(marker->events().empty());

  // An empty list pushes the badge wall for current user 42 and marks "badger.deferredaward" read.
  reply("/api/v1/badger/award/", "[]");
  EXPECT_TRUE(dispatcher().openBadge());
  settle(2);
  EXPECT_EQ(shown(), std::vector<std::string>{R"(push LMBadgeWallViewController {"userId":42})"});
  EXPECT_EQ(marker->events(), std::vector<std::string>{"badger.deferredaward"});

  replyError("/api/v1/badger/award/", 500, "服务器错误");
  EXPECT_TRUE(dispatcher().openBadge());
  ASSERT_TRUE(service_.waitForRequests(3));
  waitFor([&] { return !ui_.alerts->alerts().empty(); });
  // The indicator is hidden on an error too, not only after a successful push.
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"服务器错误"});
  EXPECT_EQ(shown(), std::vector<std::string>());
}

TEST_F(DispatcherTest, TeamNoticesTeamOrHome) {
  // The notices open the team of the first notice, team_id 8, with the whole list as arguments.
  reply("/api/v1/team/notification/", R"([{"team_id":8,"content":"a"},{"team_id":9,"content":"b"}])");
  EXPECT_TRUE(dispatcher().openTeamNotification());
  settle(1);
  EXPECT_EQ(shown(), std::vector<std::string>{
                         R"(push LCTeamViewController {"notices":[{"content":"a","team_id":8},{"content":"b","team_id":9}],"teamId":8})"});

  // The service's 404 means no notices.
  replyError("/api/v1/team/notification/", 404, "还没有加入小组");
  EXPECT_TRUE(dispatcher().openTeamNotification());
  settle(2);
  // The team home opens instead, with no alert.
  EXPECT_EQ(shown(), std::vector<std::string>{"push LCTeamHomeViewController {}"});
  EXPECT_TRUE(ui_.alerts->alerts().empty());

  // Any other error code shows its message and opens nothing.
  replyError("/api/v1/team/notification/", 500, "服务器错误");
  EXPECT_TRUE(dispatcher().openTeamNotification());
  ASSERT_TRUE(service_.waitForRequests(3));
  waitFor([&] { return !ui_.alerts->alerts().empty(); });
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"服务器错误"});
  EXPECT_EQ(shown(), std::vector<std::string>());
}

TEST_F(DispatcherTest, HelpArticleBehindTheLoadingIndicator) {
  // The article is passed as a one-element "articles" list next to its slug.
  reply("/api/v1/help/article/checkin", R"({"slug":"checkin","title":"t"})");
  EXPECT_TRUE(dispatcher().openHelpWithSlug("checkin"));
  EXPECT_TRUE(ui_.alerts->isLoadingVisible());
  settle(1);
  EXPECT_EQ(shown(), std::vector<std::string>{
                         R"(push LMHelpDetailViewController {"articles":[{"slug":"checkin","title":"t"}],"slug":"checkin"})"});
  // The indicator shown at the call is dismissed exactly once.
  EXPECT_EQ(ui_.alerts->loadingDismissals(), 1u);
}

TEST_F(DispatcherTest, StudyRoomHomeOrWelcome) {
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(42));
  // created false leads to the welcome screen; created true leads to the study room home.
  reply("/api/v2/studyroom/user/active/", R"({"created":false})");
  EXPECT_TRUE(dispatcher().enterStudyRoom());
  settle(1);
  EXPECT_EQ(shown(), std::vector<std::string>{"push LumStudyRoom.WelcomeViewController {}"});

  reply("/api/v2/studyroom/user/active/", R"({"created":true})");
  EXPECT_TRUE(dispatcher().enterStudyRoom());
  settle(2);
  EXPECT_EQ(shown(), std::vector<std::string>{"push LumStudyRoom.StudyRoomHomeViewController {}"});
  // The stored flag opens the home at once, without asking.
  EXPECT_TRUE(dispatcher().enterStudyRoom());
  EXPECT_EQ(shown(), std::vector<std::string>{"push LumStudyRoom.StudyRoomHomeViewController {}"});
  EXPECT_EQ(service_.requestCount(), 2u);
}

TEST_F(DispatcherTest, NetworkOperationsNeedAStack) {
  // On a root that is not a stack, every network-backed operation refuses before it requests,
  // shows the indicator or starts the punch flow.
  Window::keyWindow().setRootViewController(std::make_shared<Screen>("SplashViewController"));
  // openTodayPunch hands the stack to this collaborator instead of pushing a screen.
  auto flow = std::make_shared<RecordingPunchFlowStarter>();
  LMDispatcherCollaborators::setPunchFlow(flow);
  EXPECT_FALSE(dispatcher().openUserForUserId(5));
  EXPECT_FALSE(dispatcher().openUserForUserStringId("5"));
  EXPECT_FALSE(dispatcher().openForumForIndex(0));
  EXPECT_FALSE(dispatcher().openBadge());
  EXPECT_FALSE(dispatcher().openTeamNotification());
  EXPECT_FALSE(dispatcher().openHelpWithSlug("checkin"));
  EXPECT_FALSE(dispatcher().enterStudyRoom());
  EXPECT_FALSE(dispatcher().openTodayPunch());
  EXPECT_TRUE(flow->starts().empty());
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());
  EXPECT_EQ(service_.requestCount(), 0u);

  Window::keyWindow().setRootViewController(stack_);
  EXPECT_TRUE(dispatcher().openTodayPunch());
  ASSERT_EQ(flow->starts().size(), 1u);
  // The flow receives the key window's stack itself.
  EXPECT_EQ(flow->starts()[0], stack_);
}

TEST_F(DispatcherTest, FeedbackPresentedOverTheScreensStack) {
  ui_.navigation->clear();
  // home_ sits in stack_, and the feedback home is presented on that stack in its own navigation
  // controller, full screen.
  EXPECT_TRUE(dispatcher().presentFeedbackHomeInController(home_));
  EXPECT_EQ(shown(), std::vector<std::string>{"present UINavigationController(LMFeedbackHomeViewController)"});
  ASSERT_TRUE(stack_->presentedViewController());
  auto presented = std::dynamic_pointer_cast<NavigationController>(stack_->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->argument("modalPresentationStyle"), "fullScreen");
  stack_->dismissViewControllerAnimated(false);

  // The delegate is recorded on the form by its class name.
  auto delegate = std::make_shared<Screen>("SettingsViewController");
  EXPECT_TRUE(dispatcher().presentFeedbackPostInController(home_, delegate));
  auto form = std::dynamic_pointer_cast<NavigationController>(stack_->presentedViewController());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->topViewController()->className(), kFeedbackPost);
  EXPECT_EQ(form->topViewController()->argument("delegate"), "SettingsViewController");
  // A null controller is refused.
  EXPECT_FALSE(dispatcher().presentFeedbackPostInController(nullptr));
}

}  // namespace
}  // namespace lum
