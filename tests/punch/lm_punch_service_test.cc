// The check-in flow over the service double, drawn on the recording
// presenters: statuses, the captcha, the completed page and its links,
// sharing, the rating rule, make-up days, the time machine, reminders and
// notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lum/api/lum_api_client.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/log.h"
#include "lum/platform/notification_center.h"
#include "lum/punch/lm_punch_collaborators.h"
#include "lum/punch/lm_punch_screens.h"
#include "lum/punch/lm_punch_service.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen_names.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// Wraps a payload in the success envelope with status_code 0, so on() can script bare data; for
// example, envelope("[1]") gives {"status_code":0,"data":[1]}.
std::string envelope(const std::string& data) { return R"({"status_code":0,"data":)" + data + "}"; }

// A task list with one finished task, lexio, which is in the plan; the qualified check-in test
// uses it.
constexpr const char* kTasks =
    R"([{"name":"lexio","is_in_plan":1,"finished":true,"meta":{"num_today":5,"num_left":0}}])";

// Each test starts signed in as user 42, with a navigation stack rooted at a home screen in the
// key window and the recording share, capture and help doubles installed. Three GET routes that
// the done page fetches are answered by default, so tests script only the replies they vary.
class PunchServiceTest : public test::ApiTest {
 protected:
  // ui_ is the first member, so the recording presentation exists before the constructor body
  // signs in and builds the stack.
  PunchServiceTest() : ui_(installRecordingPresentation()) {
    LMUser user;
    user.user_id = 42;
    user.nickname = "ann";
    LMUserInfoStore::storeUser(user, true);
    // The root screen's class name is the first entry topClasses reports in every test.
    stack_ = std::make_shared<NavigationController>(std::make_shared<Screen>("HomeViewController"));
    Window::keyWindow().setRootViewController(stack_);
    share_ = std::make_shared<RecordingPunchShareService>();
    capture_ = std::make_shared<RecordingPunchPageCapture>();
    help_ = std::make_shared<RecordingPunchHelpPages>();
    // The collaborators are set through static setters, so the doubles apply to everything the
    // service and its screens do for the rest of the test.
    LMPunchCollaborators::setShareService(share_);
    LMPunchCollaborators::setPageCapture(capture_);
    LMPunchCollaborators::setHelpPages(help_);
    // These are defaults: a test that registers the same method and path again gets its own reply
    // instead, as the mocked reminder test does.
    on("GET", "/api/v1/checkin/sharetype/", R"({"is_link":1})");
    on("GET", "/api/v1/checkin/wechat_remind/", R"({"time_point":600,"is_enable":false,"is_mocked":false})");
    on("GET", "/api/v2/gimp/checkin_url/", R"({"url":"https://www.lumio.test/gimp/checkin"})");
  }

  // Scripts a successful reply: HTTP 200 with the payload inside the status_code 0 envelope.
  void on(const std::string& method, const std::string& path, const std::string& data) {
    service_.on(method, path, ScriptedResponse{200, {}, envelope(data)});
  }
  // Scripts a service-level refusal: HTTP stays 200, but the body carries a nonzero status_code
  // and the msg text, for example {"status_code":9,"msg":"..."}.
  void onError(const std::string& method, const std::string& path, int code, const std::string& msg) {
    service_.on(method, path,
                ScriptedResponse{200, {}, R"({"status_code":)" + std::to_string(code) + R"(,"msg":")" + msg + R"("})"});
  }
  // Lists the stack's class names from bottom to top, so whole navigation states can be compared.
  std::vector<std::string> topClasses() const {
    std::vector<std::string> out;
    for (const auto& s : stack_->viewControllers()) out.push_back(s->className());
    return out;
  }
  // Runs the main queue until the requests are answered and nothing loads.
  void settle(size_t requests) {
    // requestCount is cumulative over the test, so callers pass a running total, as settle(before
    // + 1) does; the failure message shows how far it got.
    ASSERT_TRUE(waitFor([&] { return service_.requestCount() >= requests; }))
        << service_.requestCount() << " requests of " << requests;
    // The result is not asserted: a loading indicator that never clears only ends this wait early.
    waitFor([&] { return !ui_.alerts->isLoadingVisible(); });
    // Lets the last answers arrive and their blocks run.
    MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(200));
  }
  // Adding the bool adds one for each request whose method and path both match exactly.
  size_t count(const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const auto& r : service_.requests()) n += r.method == method && r.path == path;
    return n;
  }
  // This returns null when the top screen is not a done page, so callers assert on it before use.
  std::shared_ptr<LMPunchDoneScreen> doneScreen() const {
    return std::dynamic_pointer_cast<LMPunchDoneScreen>(stack_->topViewController());
  }

  RecordingPresentation ui_;
  std::shared_ptr<NavigationController> stack_;
  std::shared_ptr<RecordingPunchShareService> share_;
  std::shared_ptr<RecordingPunchPageCapture> capture_;
  std::shared_ptr<RecordingPunchHelpPages> help_;
};

TEST_F(PunchServiceTest, StatusFollowsTheQualification) {
  struct Case {
    std::string reply;
    int64_t status;
  };
  // Checked alone gives Punched, finished alone gives Qualified, and neither gives NotQualified. A
  // service refusal and a data payload that is not an object both give Failed, and only Failed
  // reports an error.
  const Case cases[] = {
      {envelope(R"({"checked":true,"finished":false})"), LMPunchStatusPunched},
      {envelope(R"({"checked":false,"finished":true})"), LMPunchStatusQualified},
      {envelope(R"({"checked":false,"finished":false})"), LMPunchStatusNotQualified},
      {R"({"status_code":5,"msg":"no"})", LMPunchStatusFailed},
      {envelope("[1,2]"), LMPunchStatusFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Registering the route again for each case replaces the previous case's reply.
    service_.on("GET", "/api/v1/checkin/", ScriptedResponse{200, {}, c.reply});
    std::optional<int64_t> status;
    OptionalError error;
    LMPunchService::punchStatusWithBlock([&](int64_t s, std::optional<LMPunchQualification>, const OptionalError& e) {
      // The block must run on the main thread whatever thread the reply came in on.
      EXPECT_TRUE(MainQueue::isMainThread());
      status = s, error = e;
    });
    // The optional tells "not called yet" apart from every real status value.
    ASSERT_TRUE(waitFor([&] { return status.has_value(); }));
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(error.has_value(), c.status == LMPunchStatusFailed);
  }
}

TEST_F(PunchServiceTest, DispatcherStartsTheRealFlow) {
  // Not qualified: the unfinished tasks, through the dispatcher's entry.
  on("GET", "/api/v1/checkin/",
     R"({"checked":false,"finished":false,"tasks":[
        {"name":"auris","is_in_plan":1,"finished":true},{"name":"lexio","is_in_plan":0,"finished":false},
        {"name":"phrasa","is_in_plan":1,"finished":false},{"name":"vocara","is_in_plan":0,"finished":true},
        {"name":"gazetta","is_in_plan":0,"finished":false}]})");
  // The dispatcher's entry returns true when it takes the route, and the loading indicator is
  // already up before the reply arrives.
  ASSERT_TRUE(LMControllerDispatcher::defaultDispatcher()->openTodayPunch());
  EXPECT_TRUE(ui_.alerts->isLoadingVisible());
  settle(1);
  // A not-qualified answer leads to the forbidden screen, not the done page.
  auto screen = std::dynamic_pointer_cast<LMPunchForbiddenScreen>(stack_->topViewController());
  ASSERT_TRUE(screen);
  // A task without a name counts as an empty string, so it still shows in the comparison.
  auto names = [](const std::vector<LMTask>& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t.name.value_or(""));
    return out;
  };
  // The host (the vocabulary app) first, then unfinished before finished;
  // the others finished first.
  EXPECT_EQ(names(screen->tasksInPlan()), (std::vector<std::string>{"lexio", "phrasa", "auris"}));
  // Traced: lexio is not in the plan, yet as the host it leads the plan list, and unfinished
  // phrasa comes before finished auris. Among the rest, finished vocara precedes gazetta.
  EXPECT_EQ(names(screen->moreTasks()), (std::vector<std::string>{"vocara", "gazetta"}));
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());
}

TEST_F(PunchServiceTest, AFailedQualificationShowsTheErrorAndStays) {
  onError("GET", "/api/v1/checkin/", 9, "服务繁忙");
  LMPunchService::defaultService()->startPunchInNavController(stack_);
  settle(1);
  // On a service refusal nothing is pushed, and the alert shows the service's msg text as given.
  EXPECT_EQ(topClasses(), std::vector<std::string>{"HomeViewController"});
  ASSERT_EQ(ui_.alerts->alerts().size(), 1u);
  EXPECT_EQ(ui_.alerts->alerts()[0]->message(), "服务繁忙");
}

TEST_F(PunchServiceTest, QualifiedCheckInOpensTheDonePageOnce) {
  // A cached study day with a token; the check-in POST must carry a header built from it.
  LMSessionDate day;
  day.session_date = "2026-12-12";
  day.token = "tok";
  LMUserInfoStore::cacheSessionDate(day);
  on("GET", "/api/v1/checkin/", std::string(R"({"checked":false,"finished":true,"id":3,"tasks":)") + kTasks + "}");
  // A check-in answer without a body keeps the qualification passed in.
  service_.on("POST", "/api/v1/checkin/", ScriptedResponse{200, {}, R"({"status_code":0})"});
  int posted = 0;
  ScopedObserver observer(NotificationCenter::defaultCenter(), LMPunchServicePunchedSuccessfullyNotification,
                          [&](const Notification&) {
                            EXPECT_TRUE(MainQueue::isMainThread());
                            ++posted;
                          });
  // This delegate double counts punchedSuccessfully calls; exactly one is expected, alongside
  // exactly one notification.
  struct Delegate : LMPunchServiceDelegate {
    int punched = 0;
    void punchedSuccessfully() override { ++punched; }
  };
  auto delegate = std::make_shared<Delegate>();
  LMPunchService::defaultService()->setDelegate(delegate);

  LMPunchService::defaultService()->startPunchInNavController(stack_);
  settle(5);  // qualification, check-in, share type, WeChat status, page address
  // A QA home screen is pushed between the home screen and the done page.
  EXPECT_EQ(topClasses(),
            (std::vector<std::string>{"HomeViewController", screens::kQAHome, screens::kPunchDone}));
  auto done = doneScreen();
  ASSERT_TRUE(done);
  // The POST reply had no data, so punch_id 3 comes from the qualification's id.
  EXPECT_EQ(done->qualification().punch_id, 3);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(delegate->punched, 1);
  // Share type 1 comes from the fixture's default sharetype reply, is_link 1.
  EXPECT_EQ(done->shareType(), 1);
  // The check-in carried the token header and an empty note.
  for (const auto& r : service_.requests()) {
    if (r.method != "POST") continue;
    // user_note is sent even when it is empty, and without a captcha no captcha_key goes out.
    EXPECT_EQ(r.formField("user_note"), "");
    EXPECT_FALSE(r.formField("captcha_key"));
    EXPECT_TRUE(r.header("X-API-TOKEN").starts_with("i:com.lumio.lexio:"));
  }
  // The page address was fetched, kept, and loaded.
  EXPECT_EQ(LMUserInfoStore::punchWebviewURL(), "https://www.lumio.test/gimp/checkin");
  ASSERT_TRUE(ui_.webPages->lastWebView());
  EXPECT_EQ(ui_.webPages->lastWebView()->currentURL(), "https://www.lumio.test/gimp/checkin");
}

TEST_F(PunchServiceTest, CaptchaIsFetchedShownAndSubmittedWithTheCheckIn) {
  // need_captcha makes the flow fetch a captcha before posting, so the first two requests are the
  // qualification and the captcha.
  on("GET", "/api/v1/checkin/", R"({"checked":false,"finished":true,"need_captcha":true})");
  on("GET", "/api/v1/account/captcha/", R"({"image_url":"https://www.lumio.test/c/1.png","key":"k1"})");
  on("POST", "/api/v1/checkin/", R"({"checked":true,"finished":true,"id":8})");
  LMPunchService::defaultService()->startPunchInNavController(stack_);
  settle(2);
  auto views = ui_.captcha->views();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->imageURL(), "https://www.lumio.test/c/1.png");
  EXPECT_EQ(views[0]->key(), "k1");
  // No check-in goes out until a code is submitted.
  EXPECT_EQ(count("POST", "/api/v1/checkin/"), 0u);

  // Submitted from another thread: the check-in still runs on the main one.
  auto view = views[0];
  std::atomic<bool> submitted{false};
  // The flag is atomic because it is written on a global queue and read on the test thread.
  DispatchQueue::global()->async([view, &submitted] {
    LMPunchService::defaultService()->verifyView(*view, "k1", "4321");
    submitted = true;
  });
  ASSERT_TRUE(waitFor([&] { return submitted.load(); }));
  // Six in total: the two above, then the check-in and the done page's three fetches (share type,
  // WeChat status, page address).
  settle(6);
  ASSERT_EQ(count("POST", "/api/v1/checkin/"), 1u);
  for (const auto& r : service_.requests()) {
    if (r.method != "POST") continue;
    EXPECT_EQ(r.formField("captcha_key"), "k1");
    EXPECT_EQ(r.formField("captcha_code"), "4321");
  }
  ASSERT_TRUE(doneScreen());
  // punch_id 8 comes from the POST reply, replacing the qualification's value.
  EXPECT_EQ(doneScreen()->qualification().punch_id, 8);
}

TEST_F(PunchServiceTest, RatingPromptOnTheSecondDonePageOfEachVersion) {
  // The prompt appears on the second run, and a third run in version 2.1 shows nothing more; the
  // stored counter stops at 2, not 3.
  for (int i = 0; i < 3; ++i) LMPunchDoneScreen::runRatingPromptRule();
  EXPECT_EQ(ui_.ratingPrompt->shownCount(), 1u);
  EXPECT_EQ(LMUserInfoStore::getRateVersion(), "2.1");
  EXPECT_EQ(LMUserInfoStore::getRateAlertTimes(), 2);

  // Settings are reinstalled with version 2.2 and a fresh presentation, so the prompt count
  // restarts at zero while the store still holds version 2.1.
  Json root = settingsRoot();
  root["app"]["shortVersion"] = "2.2";
  settings_.reset();
  settings_ = std::make_unique<test::ScopedSettings>(root);
  ui_ = installRecordingPresentation();
  LMUser user;
  user.user_id = 42;
  LMUserInfoStore::storeUser(user, true);
  // The first run in 2.2 shows nothing and the second shows one: the count starts over for each
  // new version.
  LMPunchDoneScreen::runRatingPromptRule();
  EXPECT_EQ(ui_.ratingPrompt->shownCount(), 0u);
  LMPunchDoneScreen::runRatingPromptRule();
  EXPECT_EQ(ui_.ratingPrompt->shownCount(), 1u);
  EXPECT_EQ(LMUserInfoStore::getRateVersion(), "2.2");
}

TEST_F(PunchServiceTest, NativeLinksActOnlyFromTheCheckInPage) {
  // The cached check-in page address that native links are matched against.
  LMUserInfoStore::setPunchWebviewURL("https://www.lumio.test/gimp/checkin");
  on("POST", "/api/v2/track/short_urls/", R"({"wechat_timeline":"https://www.lumio.test/s/t"})");
  LMPunchQualification q;
  q.trackObject = LumTrackObject();
  q.trackObject->code = "c";
  LMPunchService::defaultService()->pushPunchDoneWithQualification(q, stack_);
  settle(2);
  auto done = doneScreen();
  ASSERT_TRUE(done);
  auto web = ui_.webPages->lastWebView();
  ASSERT_TRUE(web);

  // From another page nothing happens, and nothing is loaded.
  web->loadURL("https://evil.example/page");
  // Both calls return false, so the web view loads neither link. Because the page's address is
  // foreign, the app ignores them as well.
  EXPECT_FALSE(web->simulateNavigation("lumio.native.app://checkin/share/container/show"));
  EXPECT_FALSE(web->simulateNavigation("lumio.native.app://webview/quit"));
  settle(2);
  EXPECT_EQ(share_->panelsShown(), 0u);
  // quit from the foreign page left the done page on top.
  EXPECT_EQ(stack_->topViewController(), done);

  // From the check-in page: the short links first, then the panel.
  web->loadURL("https://www.lumio.test/gimp/checkin?x=1");
  // A query string on the check-in address still counts as the check-in page.
  EXPECT_FALSE(web->simulateNavigation("lumio.native.app://checkin/share/container/show"));
  settle(3);
  EXPECT_EQ(share_->panelsShown(), 1u);
  // The short links are fetched before the panel opens.
  EXPECT_EQ(count("POST", "/api/v2/track/short_urls/"), 1u);
  // WeChat Moments as a link (the service said 1), anything else as the
  // captured page.
  ASSERT_TRUE(share_->choose(kPunchSharePlatformWechatTimeline));
  // The panel opens a second time; the short links from the first fetch are kept, so no second
  // POST goes out.
  web->simulateNavigation("lumio.native.app://checkin/share/container/show");
  settle(3);
  EXPECT_EQ(count("POST", "/api/v2/track/short_urls/"), 1u);  // fetched once
  // Platform 2 is shared as an image of the captured page.
  ASSERT_TRUE(share_->choose(2));
  ASSERT_EQ(share_->shares().size(), 2u);
  EXPECT_EQ(share_->shares()[0].kind, "link");
  EXPECT_EQ(share_->shares()[0].content, "https://www.lumio.test/s/t");
  EXPECT_EQ(share_->shares()[1].kind, "image");
  ASSERT_EQ(capture_->captures().size(), 1u);
  // The capture loads the stored address with is_screenshot=true appended, not the ?x=1 address
  // currently shown, at a width of 375.
  EXPECT_EQ(capture_->captures()[0].url, "https://www.lumio.test/gimp/checkin?is_screenshot=true");
  EXPECT_EQ(capture_->captures()[0].width, 375);

  // Toggling: 1 -> 0 with its text, stored without waiting.
  service_.on("PUT", "/api/v1/checkin/sharetype/", ScriptedResponse{200, {}, envelope("{}")});
  // The toggle flips 1 to 0 and shows the image-share text at once, before the PUT is answered.
  done->toggleShareType();
  EXPECT_EQ(done->shareType(), 0);
  ASSERT_FALSE(ui_.alerts->messages().empty());
  EXPECT_EQ(ui_.alerts->messages().back().text, kPunchShareAsImageText);
  // Running total: two requests, the short-link POST, then this PUT as the fourth.
  settle(4);
  EXPECT_EQ(count("PUT", "/api/v1/checkin/sharetype/"), 1u);

  EXPECT_TRUE(web->loads().size() >= 2);
  // quit from the check-in page pops the done page, leaving the QA home screen on top.
  EXPECT_FALSE(web->simulateNavigation("lumio.native.app://webview/quit"));
  EXPECT_EQ(topClasses(), (std::vector<std::string>{"HomeViewController", screens::kQAHome}));
}

TEST_F(PunchServiceTest, PageAddressesMustBeHttpsOnAServiceHost) {
  struct Case {
    const char* url;
    bool accepted;
  };
  // Only https on the service host itself is accepted. A host that merely starts with it, plain
  // http, other schemes and other hosts are all refused.
  for (const Case& c : {Case{"https://www.lumio.test/gimp/checkin", true}, Case{"http://www.lumio.test/gimp", false},
                        Case{"https://evil.example/gimp", false}, Case{"javascript:alert(1)", false},
                        Case{"https://www.lumio.test.evil.example/", false}, Case{"file:///etc/passwd", false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(LMPunchService::isAcceptedPunchWebviewURL(c.url), c.accepted);
  }
  std::atomic<bool> refused{false};
  // The refusal is seen through its log line; otherwise the store just stays empty.
  Log::setSink([&](std::string_view line) {
    if (line.find("refused an address") != std::string_view::npos) refused = true;
  });
  on("GET", "/api/v2/gimp/checkin_url/", R"({"url":"http://evil.example/x"})");
  LMPunchService::defaultService()->cachePunchWebviewURL();
  ASSERT_TRUE(waitFor([&] { return refused.load(); }));
  Log::setSink(nullptr);
  // Nothing was stored for the refused address.
  EXPECT_FALSE(LMUserInfoStore::punchWebviewURL());
  on("GET", "/api/v2/gimp/checkin_url/", R"({"url":"https://www.lumio.test/gimp/checkin2"})");
  LMPunchService::defaultService()->cachePunchWebviewURL();
  settle(2);
  ASSERT_TRUE(waitFor([] { return LMUserInfoStore::punchWebviewURL().has_value(); }));
  EXPECT_EQ(LMUserInfoStore::punchWebviewURL(), "https://www.lumio.test/gimp/checkin2");
  // A payload that is not an object fails the client call with code -998 and no URL.
  on("GET", "/api/v2/gimp/checkin_url/", "[1]");
  OptionalError error;
  bool called = false;
  LumAPIClient::sharedClient()->getPunchWebviewURLWithBlock([&](std::optional<std::string> url, const OptionalError& e) {
    EXPECT_FALSE(url);
    error = e, called = true;
  });
  ASSERT_TRUE(waitFor([&] { return called; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -998);
}

TEST_F(PunchServiceTest, MockedWechatReminderIsOfferedAfterTheCheckIn) {
  on("GET", "/api/v1/checkin/wechat_remind/", R"({"time_point":600,"is_enable":false,"is_mocked":true})");
  on("PUT", "/api/v1/checkin/wechat_remind/", R"({"time_point":600,"is_enable":false,"is_mocked":true})");
  // Either button sends the same PUT with is_enable false; only button 1 opens the help page, so
  // the cumulative help count equals the button index (0, then 1).
  for (int button : {0, 1}) {
    SCOPED_TRACE(button);
    const size_t before = count("PUT", "/api/v1/checkin/wechat_remind/");
    LMPunchService::defaultService()->pushPunchDoneWithQualification(LMPunchQualification(), stack_);
    // The wait is on the last alert being visible, because alerts from the earlier round stay in
    // the list.
    ASSERT_TRUE(waitFor([&] { return !ui_.alerts->alerts().empty() && ui_.alerts->lastAlert()->isVisible(); }));
    ui_.alerts->lastAlert()->answer(button);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "/api/v1/checkin/wechat_remind/") == before + 1; }));
    // Every matching PUT so far has this body, so checking them all covers both rounds.
    for (const auto& r : service_.requests()) {
      if (r.method == "PUT" && r.path == "/api/v1/checkin/wechat_remind/") {
        EXPECT_EQ(parseJson(r.body), (Json{{"is_enable", false}}));
      }
    }
    EXPECT_EQ(help_->opened(), static_cast<size_t>(button));
  }
}

TEST_F(PunchServiceTest, MakeupKeepsFinishedUncheckedDaysOtherThanToday) {
  // Traced: the 12th is today, the 10th is already checked, the 9th is unfinished and the 8th is
  // not an object, so only the 11th stays.
  LMUserInfoStore::setSessionDate("2026-12-12");
  on("GET", "/api/v1/checkin/makeup/",
     R"({"2026-12-12":{"finished":true,"checked":false},"2026-12-11":{"finished":true,"checked":false},
         "2026-12-10":{"finished":true,"checked":true},"2026-12-09":{"finished":false},"2026-12-08":"x"})");
  std::optional<LMPunchService::MakeupStore> store;
  bool called = false;
  LMPunchService::defaultService()->loadPunchMakeupDataWithBlock(
      [&](std::optional<LMPunchService::MakeupStore> s, const OptionalError&) { store = s, called = true; });
  ASSERT_TRUE(waitFor([&] { return called; }));
  ASSERT_TRUE(store);
  ASSERT_EQ(store->size(), 1u);
  EXPECT_TRUE(store->contains("2026-12-11"));

  // A payload that is not an object yields neither a store nor an error.
  on("GET", "/api/v1/checkin/makeup/", "[]");
  called = false;
  LMPunchService::defaultService()->loadPunchMakeupDataWithBlock(
      [&](std::optional<LMPunchService::MakeupStore> s, const OptionalError& e) {
        EXPECT_FALSE(s);
        EXPECT_FALSE(e);
        called = true;
      });
  ASSERT_TRUE(waitFor([&] { return called; }));
}

TEST_F(PunchServiceTest, AnniversariesAndCheckinDirectory) {
  // Counts 1, 7, 30, 50, 100 and 150 are anniversaries; 0, 2, 31, 49, 51 and -50 are not.
  for (int64_t days : {1, 7, 30, 50, 100, 150}) EXPECT_TRUE(LMPunchService::isAnniversaryForPunchDays(days)) << days;
  for (int64_t days : {0, 2, 49, 51, -50, 31}) EXPECT_FALSE(LMPunchService::isAnniversaryForPunchDays(days)) << days;

  auto service = LMPunchService::defaultService();
  // The index sits under the fixture's data directory, at Lumio/webview/checkin/index.html.
  EXPECT_EQ(service->indexPath(), dir_.path().string() + "/Lumio/webview/checkin/index.html");
  // Completes whether or not there is a directory to remove.
  for (bool present : {true, false}) {
    if (present) {
      std::filesystem::create_directories(service->checkinDirectoryPath());
      std::ofstream(service->indexPath()) << "<html>";
    }
    std::atomic<int> completions{0};
    // The completion runs exactly once, whether or not a directory existed.
    service->removeCheckinDirectoryWithCompletion([&] { ++completions; });
    ASSERT_TRUE(waitFor([&] { return completions.load() == 1; }));
    EXPECT_FALSE(std::filesystem::exists(service->checkinDirectoryPath()));
  }

  // A missing index starts the bundle check, on a global queue.
  struct Source : LMCheckinPageSource {
    std::atomic<int> checks{0};
    void startUpdateCheck() override { ++checks; }
  };
  auto source = std::make_shared<Source>();
  LMPunchCollaborators::setPageSource(source);
  // The loop above has just removed the directory, so no index exists and preparing starts one
  // check.
  service->preparePunchWebviewFlex();
  ASSERT_TRUE(waitFor([&] { return source->checks.load() == 1; }));
}

TEST_F(PunchServiceTest, TimeMachineStatusTexts) {
  struct Case {
    std::string reply;
    std::string text;
    bool ready;
    int progress;
    size_t alerts;
  };
  // Service code 1 means not checked in today: that text and a progress of 21, with no alert.
  // num_left above 0 with can_open gives ready; num_left 0 without can_open gives perfect;
  // anything else leaves the text empty.
  const Case cases[] = {
      {R"({"status_code":1,"msg":"today"})", kTimeMachineNotPunchedText, false, 21, 0},
      {envelope(R"({"num_left":3,"can_open":true})"), kTimeMachineReadyText, true, 0, 0},
      {envelope(R"({"num_left":0,"can_open":false})"), kTimeMachinePerfectText, false, 0, 0},
      {envelope(R"({"num_left":2,"can_open":false})"), "", false, 0, 0},
      // Not the service's code 1: an HTTP failure goes to the error display.
      {"", "", false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ui_.alerts->clear();
    if (c.reply.empty()) {
      // HTTP 401 with status_code 1 in the body: the HTTP failure wins, giving an alert instead of
      // the not-checked-in text.
      service_.on("GET", "/api/v1/checkin/timemachine/", ScriptedResponse{401, {}, R"({"status_code":1})"});
    } else {
      service_.on("GET", "/api/v1/checkin/timemachine/", ScriptedResponse{200, {}, c.reply});
    }
    // A fresh screen for each case, so nothing from the previous case carries over.
    auto screen = std::make_shared<LMPunchCalendarScreen>(Json::object());
    const size_t before = service_.requestCount();
    screen->loadTimeMachineStatus();
    settle(before + 1);
    EXPECT_EQ(screen->statusText(), c.text);
    EXPECT_EQ(screen->isMachineReady(), c.ready);
    EXPECT_EQ(screen->progressDays(), c.progress);
    EXPECT_EQ(ui_.alerts->alerts().size(), c.alerts);
  }
}

TEST_F(PunchServiceTest, TimeMachineGoesBackAndChecksInForTheDay) {
  // The reply's id is a string, yet the pushed screen's checkinId argument compares equal to the
  // number 77.
  on("POST", "/api/v1/checkin/timemachine/", R"({"id":"77","time_machine_date":"2026-12-01"})");
  on("GET", "/api/v1/checkin/",
     R"({"checked":true,"finished":true,"tasks":[{"name":"lexio"},{"name":"phrasa"},{"name":"phrasa"}]})");
  auto calendar = std::make_shared<LMPunchCalendarScreen>(Json::object());
  stack_->pushViewController(calendar, false);
  calendar->startTimeMachine();
  // Two requests: the time machine POST and the check-in GET for the tasks.
  settle(2);
  auto past = std::dynamic_pointer_cast<LMPunchBackToPastScreen>(stack_->topViewController());
  ASSERT_TRUE(past);
  EXPECT_EQ(past->argument("pastDays"), "2026-12-01");
  EXPECT_EQ(past->argument("checkinId"), 77);
  ASSERT_EQ(past->tasks().size(), 2u);  // the first sentence task left out
  EXPECT_EQ(past->tasks()[1].name, "phrasa");
  // The reply's date 2026-12-01 is shown in the header as 2026年12月01日.
  EXPECT_TRUE(past->headerText().plainText().starts_with("你回到了 2026年12月01日"));

  // Service refusal code 2 shows a fixed tasks-left message with a single button.
  onError("PUT", "/api/v1/checkin/timemachine/77", 2, "tasks");
  past->punch();
  settle(3);
  ASSERT_EQ(ui_.alerts->alerts().size(), 1u);
  EXPECT_EQ(ui_.alerts->alerts()[0]->message(), kTimeMachineTasksLeftText);
  EXPECT_EQ(ui_.alerts->alerts()[0]->buttonTitles(), std::vector<std::string>{kTimeMachineTasksLeftButton});

  struct Delegate : LMPunchServiceDelegate {
    std::vector<std::string> days;
    void madeupPunchSuccessfullyForDate(const std::string& date) override { days.push_back(date); }
  };
  auto delegate = std::make_shared<Delegate>();
  LMPunchService::defaultService()->setDelegate(delegate);
  // A failure that is not the service's refusal goes to the error display.
  service_.on("PUT", "/api/v1/checkin/timemachine/77", ScriptedResponse{502, {}, "bad gateway", "text/plain"});
  ui_.alerts->clear();
  past->punch();
  settle(4);
  ASSERT_EQ(ui_.alerts->alerts().size(), 1u);
  EXPECT_NE(ui_.alerts->alerts()[0]->message(), kTimeMachineTasksLeftText);

  // On success the delegate receives the date from the earlier POST reply, and the success screen
  // gets the new id 78.
  on("PUT", "/api/v1/checkin/timemachine/77", R"({"id":78})");
  past->punch();
  settle(5);
  EXPECT_EQ(delegate->days, std::vector<std::string>{"2026-12-01"});
  EXPECT_EQ(stack_->topViewController()->className(), screens::kPunchBackToPastSuccess);
  EXPECT_EQ(stack_->topViewController()->argument("punchId"), 78);

  // The guide is recorded and goes after five seconds on the shared clock.
  auto clock = std::make_shared<ManualClock>();
  // The manual clock stands in for the shared one, so five seconds pass without waiting; it is
  // reset to null at the end.
  Clock::setShared(clock);
  calendar->showTimeMachineGuide();
  EXPECT_TRUE(LMUserInfoStore::timeMachineCreated());
  EXPECT_TRUE(calendar->isGuideVisible());
  clock->advance(std::chrono::seconds(5));
  // Advancing the clock only makes the timer due; draining the main queue runs it.
  MainQueue::shared()->drain();
  EXPECT_FALSE(calendar->isGuideVisible());
  Clock::setShared(nullptr);
}

TEST_F(PunchServiceTest, ReminderPickersWrapAround) {
  struct Case {
    int type;
    double start;
    bool plus;
    double expected;
    const char* text;
  };
  // Type 0 steps whole hours within 5 to 23, so 23 up gives 5 and 5 down gives 23. Type 1 steps
  // half hours across midnight, so 23.5 up gives 0. Type 2 does not move.
  const Case cases[] = {
      {0, 23, true, 5, "05:00"},    {0, 5, false, 23, "23:00"},  {0, 12, true, 13, "13:00"},
      {1, 23.5, true, 0, "00:00"},  {1, 0, false, 23.5, "23:30"}, {1, 7, true, 7.5, "07:30"},
      {2, 7, true, 7, "07:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LMPunchReminderSettingView view(c.type, c.start);
    c.plus ? view.plus() : view.minus();
    EXPECT_EQ(view.time(), c.expected);
    EXPECT_EQ(view.timeText(), c.text);
  }
  // Minutes are hours times 60: 7.5 gives 450, and going back, 75 gives 1.25 hours.
  EXPECT_EQ(LMPunchReminderSettingView(1, 7.5).timePointMinutes(), 450);
  EXPECT_DOUBLE_EQ(LMPunchReminderSettingView::hoursForTimePoint(450), 7.5);
  EXPECT_DOUBLE_EQ(LMPunchReminderSettingView::hoursForTimePoint(75), 1.25);
  LumWechatReminder r;
  r.is_mocked = true;
  r.is_enable = true;
  // Mocked and enabled gives 1; not mocked gives 3 when enabled and 2 when not.
  EXPECT_EQ(LMPunchReminderSettingView::wechatReminderState(r), 1);
  r.is_mocked = false;
  EXPECT_EQ(LMPunchReminderSettingView::wechatReminderState(r), 3);
  r.is_enable = false;
  EXPECT_EQ(LMPunchReminderSettingView::wechatReminderState(r), 2);
}

TEST_F(PunchServiceTest, ReminderRepliesAndTheCache) {
  auto client = LumAPIClient::sharedClient();
  // Waits for the callback, then returns its reminder and error as a pair.
  auto setHour = [&](int64_t hour) {
    std::optional<LMPunchReminder> got;
    OptionalError error;
    bool called = false;
    client->setPunchReminderHour(hour, [&](std::optional<LMPunchReminder> r, const OptionalError& e) {
      got = r, error = e, called = true;
    });
    EXPECT_TRUE(waitFor([&] { return called; }));
    return std::pair(got, error);
  };
  on("PUT", "/api/v1/checkin/remind/", R"({"hour":8,"disabled":false})");
  auto [reminder, error] = setHour(8);
  ASSERT_TRUE(reminder);
  // A successful reply is also cached in the store.
  EXPECT_EQ(LMUserInfoStore::punchReminder()->hour, 8);
  // A reply that does not parse, or a failure, keeps the cached reminder.
  on("PUT", "/api/v1/checkin/remind/", R"("nine")");
  auto malformed = setHour(9);
  // A JSON string is not a reminder object, so parsing fails with code -998.
  ASSERT_TRUE(malformed.second);
  EXPECT_EQ(malformed.second->code, -998);
  onError("PUT", "/api/v1/checkin/remind/", 4, "no");
  EXPECT_TRUE(setHour(9).second);
  EXPECT_EQ(LMUserInfoStore::punchReminder()->hour, 8);
  // Every attempt sent the hour as a form field.
  for (const auto& r : service_.requests()) {
    if (r.method == "PUT") {
      EXPECT_TRUE(r.formField("hour") == "8" || r.formField("hour") == "9");
    }
  }
  // A failed fetch clears it.
  onError("GET", "/api/v1/checkin/remind/", 4, "no");
  bool called = false;
  client->getPunchReminderSettingWithBlock([&](std::optional<LMPunchReminder> r, const OptionalError& e) {
    EXPECT_FALSE(r);
    EXPECT_TRUE(e);
    called = true;
  });
  ASSERT_TRUE(waitFor([&] { return called; }));
  EXPECT_FALSE(LMUserInfoStore::punchReminder());

  // The WeChat time goes out as minutes, in JSON.
  on("PUT", "/api/v1/checkin/wechat_remind/", R"({"time_point":450,"is_enable":true,"is_mocked":false})");
  called = false;
  // The picker's minutes, 450 for 7:30, go straight into the request.
  client->setWechatReminderTime(LMPunchReminderSettingView(1, 7.5).timePointMinutes(),
                                [&](bool ok, const OptionalError&) {
                                  EXPECT_TRUE(ok);
                                  called = true;
                                });
  ASSERT_TRUE(waitFor([&] { return called; }));
  // Unlike the hour setting's form field, the WeChat setting's body is JSON.
  EXPECT_EQ(parseJson(service_.requests().back().body), (Json{{"time_point", 450}, {"is_enable", true}}));
  EXPECT_EQ(LMUserInfoStore::wechatReminder()->time_point, 450);
}

TEST_F(PunchServiceTest, NotesPageWithoutDuplicatesAndEditing) {
  // Page 1 answers ids 1, 2 and 3, and any other page answers 3 and 4, so id 3 comes twice across
  // pages. The user id a/b appears percent-encoded in the path.
  service_.on("GET", "/api/v1/checkin/user/a%2Fb/", [](const test::RecordedRequest& r) {
    const std::string page = r.queryParam("page").value_or("");
    const std::string ids = page == "1" ? "[1,2,3]" : "[3,4]";
    Json list = Json::array();
    const Json parsed = *parseJson(ids);
    for (int64_t id : parsed) list.push_back({{"id", id}, {"note", "n"}});
    return ScriptedResponse{200, {}, envelope(toJsonText(list))};
  });
  auto notes = std::make_shared<LMUserPunchNotesScreen>(Json{{"userId", "a/b"}, {"kind", "all"}});
  // The pages load one after the other; each waits for its completion before the next starts.
  for (int i = 0; i < 2; ++i) {
    bool done = false;
    notes->loadNextPage([&](const OptionalError& e) {
      EXPECT_FALSE(e);
      done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  std::vector<int64_t> ids;
  // Dereferencing is sound here because every scripted note carries an id.
  for (const auto& n : notes->notes()) ids.push_back(*n.objectId);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4}));

  // An unchanged note (up to surrounding white space) sends nothing.
  const size_t before = service_.requestCount();
  std::vector<std::string> updates;
  // The callback gets the trimmed note, and only when it differs from the original.
  LMPunchNoteEditor editor(5, "今天很好", [&](const std::string& n) { updates.push_back(n); });
  editor.save("  今天很好\n");
  EXPECT_TRUE(editor.isClosed());
  // This route is registered only now, for the changed edit.
  service_.on("PUT", "/api/v1/checkin/", ScriptedResponse{200, {}, envelope("{}")});
  LMPunchNoteEditor changed(5, "今天很好", [&](const std::string& n) { updates.push_back(n); });
  changed.save(" 明天更好 \n");
  ASSERT_TRUE(waitFor([&] { return changed.isClosed(); }));
  EXPECT_EQ(updates, std::vector<std::string>{"明天更好"});
  // Exactly one request: the unchanged edit sent none.
  ASSERT_EQ(service_.requestCount(), before + 1);
  EXPECT_EQ(service_.requests().back().formField("user_note"), "明天更好");
  // The note id given to the editor goes out as checkin_id.
  EXPECT_EQ(service_.requests().back().formField("checkin_id"), "5");
}

}  // namespace
}  // namespace lum
