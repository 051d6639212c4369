// The library's route table: which links route, to which dispatcher
// operation with which arguments, and why the others do not.
#include "lum/router/lum_router.h"

#include <gtest/gtest.h>

#include "lum/platform/main_queue.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/router/lm_url_helper.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/service/lum_startup.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Records every operation the route handlers call.
class RecordingDispatcher : public LMControllerDispatcher {
 public:
  // Each operation a route handler invoked, as its name with the formatted argument in
  // parentheses, in call order; open() clears it before routing and reports only the first entry.
  std::vector<std::string> calls;
  // Every override returns this value, so a test can set it to false and check that the route
  // handler passes the operation's result back rather than a fixed true.
  bool answer = true;

  // Appends the call and answers `answer`, which lets each override below be a single return
  // expression.
  bool note(const std::string& call) {
    calls.push_back(call);
    return answer;
  }
  // An empty optional prints as "none", so a handler that called an operation without an id shows
  // as, say, "openThreadForThreadId(none)" and cannot pass for a number.
  static std::string id(std::optional<int64_t> v) { return v ? std::to_string(*v) : "none"; }

  bool openUserForUserId(std::optional<int64_t> v) override { return note("openUserForUserId(" + id(v) + ")"); }
  bool openTodayPunch() override { return note("openTodayPunch"); }
  // String arguments are inserted as received, so an empty string gives "name()"; that is how the
  // diary link without a query shows as "openUserPunchNoteForPunchId()".
  bool openUserPunchNoteForPunchId(const std::string& v) override { return note("openUserPunchNoteForPunchId(" + v + ")"); }
  bool openUserPunchNotes() override { return note("openUserPunchNotes"); }
  bool openCommentedUserPunchNotes() override { return note("openCommentedUserPunchNotes"); }
  bool openFavoredUserPunchNotes() override { return note("openFavoredUserPunchNotes"); }
  bool openUserPunchNotesForUserId(std::optional<int64_t> v) override {
    return note("openUserPunchNotesForUserId(" + id(v) + ")");
  }
  bool openPunchCalendar() override { return note("openPunchCalendar"); }
  bool openPunchCalendarForYearAndMonth(const std::string& v) override {
    return note("openPunchCalendarForYearAndMonth(" + v + ")");
  }
  bool openMessageHome() override { return note("openMessageHome"); }
  bool openMessagePost() override { return note("openMessagePost"); }
  bool openForum() override { return note("openForum"); }
  bool openForumMentioned() override { return note("openForumMentioned"); }
  bool openForumForSlug(const std::string& v) override { return note("openForumForSlug(" + v + ")"); }
  bool openThreadForThreadId(std::optional<int64_t> v) override { return note("openThreadForThreadId(" + id(v) + ")"); }
  bool openTeamHome() override { return note("openTeamHome"); }
  bool openMyTeam() override { return note("openMyTeam"); }
  bool openTeamForTeamId(std::optional<int64_t> v) override { return note("openTeamForTeamId(" + id(v) + ")"); }
  bool openFootprintHome() override { return note("openFootprintHome"); }
  bool openNewWeekly() override { return note("openNewWeekly"); }
  bool openWeeklyCommentReplied() override { return note("openWeeklyCommentReplied"); }
  bool openCourse() override { return note("openCourse"); }
  bool openFootprintWithId(std::optional<int64_t> v) override { return note("openFootprintWithId(" + id(v) + ")"); }
  bool openLearningPlan() override { return note("openLearningPlan"); }
  bool openCheckinPlan() override { return note("openCheckinPlan"); }
  bool openRecharge() override { return note("openRecharge"); }
  bool openStudyroomPost(const std::string& v) override { return note("openStudyroomPost(" + v + ")"); }
  bool openStudyroomTag(const std::string& v) override { return note("openStudyroomTag(" + v + ")"); }
  bool enterStudyRoom() override { return note("enterStudyRoom"); }
  bool openQuote() override { return note("openQuote"); }
  bool openShop() override { return note("openShop"); }
  bool openFamily() override { return note("openFamily"); }
};

// Each test gets a fresh temporary directory and settings built on it, with the recording
// dispatcher installed in the factory so that route handlers call into it.
class LumRouterTest : public ::testing::Test {
 protected:
  // settings_ is built from dir_ here, which works only because dir_ is declared before settings_;
  // reordering the fields would read a path from a directory not yet constructed.
  LumRouterTest() : settings_(test::baseSettings(dir_.path().string())) {
    // Runs after settings_ has started the library, so the recorder replaces the library's default
    // dispatcher instead of being replaced by it; dispatcher_'s default initializer has already
    // run when the body executes.
    LMSingletonFactory::defaultFactory().setDispatcher<LMControllerDispatcher>(dispatcher_);
  }
  // Routes `url` as a host would: canHandleURL, then handleURL.
  std::string open(const std::string& url) {
    // Cleared first so a call left over from the previous case is not read as this one's.
    dispatcher_->calls.clear();
    // A link the helper refuses never reaches handleURLString; the distinct answer keeps refused
    // links apart from links that routed but whose handler called nothing.
    if (!LMURLHelper::defaultHelper()->canHandleURLString(url)) return "not routable";
    // Any link the helper accepts must also be handled with true, including the strict-integer
    // links where the handler then calls nothing.
    EXPECT_TRUE(LMURLHelper::defaultHelper()->handleURLString(url));
    // Runs whatever the handler posted to the main queue, so a call dispatched there is recorded
    // before calls is read.
    MainQueue::shared()->drain();
    return dispatcher_->calls.empty() ? "nothing called" : dispatcher_->calls.at(0);
  }

  test::TempDir dir_;
  test::ScopedSettings settings_;
  // Held as a shared_ptr so the factory slot and the test point at the same recorder.
  std::shared_ptr<RecordingDispatcher> dispatcher_ = std::make_shared<RecordingDispatcher>();
};

TEST_F(LumRouterTest, LinksReachTheirOperationWithTheirArguments) {
  struct Case {
    const char* url;
    const char* call;
  };
  // The cases also show that percent escapes are decoded before the handler sees them (p%2F1
  // arrives as p/1, 7%267 as 7&7), that an upper-case host still routes while an upper-case path
  // does not, that a trailing slash is optional on most patterns, and that fragments and extra
  // query keys are ignored.
  const Case cases[] = {
      {"https://www.lumio.test/studyroom/posts/p%2F1", "openStudyroomPost(p/1)"},
      {"https://www.lumio.test/studyroom/mobile/tags/t9", "openStudyroomTag(t9)"},
      {"https://www.lumio.test/studyroom/", "enterStudyRoom"},
      {"https://www.lumio.test/lexio/review/progress/42", "openUserForUserId(42)"},
      {"https://www.lumio.test/footprints", "openFootprintHome"},
      {"https://www.lumio.test/footprints/", "openFootprintHome"},
      {"https://www.lumio.test/footprints/categories", "openFootprintHome"},
      {"https://lumio.test/collection/", "openFootprintHome"},
      {"https://www.lumio.test/footprints/article/9/", "openFootprintWithId(9)"},
      {"https://www.lumio.test/collection/articles/991", "openFootprintWithId(991)"},
      // A literal segment beats the parameter next to it.
      {"https://www.lumio.test/collection/articles/latest", "openNewWeekly"},
      {"https://www.lumio.test/collection/replies/", "openWeeklyCommentReplied"},
      {"https://www.lumio.test/checkin/plan", "openCheckinPlan"},
      {"https://www.lumio.test/forum/uses/", "openForumForSlug(uses)"},
      {"https://www.lumio.test/forum/reply_to_me/", "openForumMentioned"},
      {"https://www.lumio.test/web/forum", "openForum"},
      {"https://www.lumio.test/thread/7/", "openThreadForThreadId(7)"},
      {"https://www.lumio.test/forum/thread/8/", "openThreadForThreadId(8)"},
      {"https://www.lumio.test/team/thread/12/345/", "openThreadForThreadId(345)"},
      // A path parameter wins over a query key of its name.
      {"https://www.lumio.test/team/thread/12/345/?threadId=1", "openThreadForThreadId(345)"},
      {"https://www.lumio.test/checkin/user/favor_mine/", "openFavoredUserPunchNotes"},
      {"https://www.lumio.test/checkin/user/comment_mine/", "openCommentedUserPunchNotes"},
      {"https://www.lumio.test/web/checkin/calendar", "openPunchCalendar"},
      // Query parameters reach the handler.
      {"https://www.lumio.test/web/checkin/diary?checkin_id=77", "openUserPunchNoteForPunchId(77)"},
      {"https://www.lumio.test/web/checkin/diary?checkin_id=7%267", "openUserPunchNoteForPunchId(7&7)"},
      {"https://www.lumio.test/web/checkin/diary", "openUserPunchNoteForPunchId()"},
      {"https://www.lumio.test/web/checkin/diaries", "openUserPunchNotes"},
      {"https://www.lumio.test/web/checkin/today", "openTodayPunch"},
      {"https://www.lumio.test/checkin/user/calendar/5/2024-05", "openPunchCalendarForYearAndMonth(2024-05)"},
      {"https://www.lumio.test/checkin/user/5/", "openUserPunchNotesForUserId(5)"},
      {"https://www.lumio.test/team/detail/3/", "openTeamForTeamId(3)"},
      {"https://www.lumio.test/team/rank/4", "openTeamForTeamId(4)"},
      {"https://www.lumio.test/team/team/", "openTeamHome"},
      {"https://www.lumio.test/team/members/", "openMyTeam"},
      {"https://api.lumio.test/coins/charge/", "openRecharge"},
      {"https://www.lumio.test/message/", "openMessageHome"},
      {"https://www.lumio.test/message/thread/6/", "openMessageHome"},
      {"https://www.lumio.test/message/compose/", "openMessagePost"},
      {"https://www.lumio.test/insurance/anything", "openCheckinPlan"},
      {"https://www.lumio.test/insurance/", "openCheckinPlan"},
      {"https://www.lumio.test/lectra/plan/", "openLearningPlan"},
      {"https://WWW.Lumio.TEST/academy", "openCourse"},
      {"http://www.lumio.test/soup/mobile/quote/today", "openQuote"},
      {"https://www.lumio.test/web/shop?from=banner", "openShop"},
      {"https://www.lumio.test/web/apps-intro#top", "openFamily"},
      // The apps' own schemes, on a service host.
      {"lumio://www.lumio.test/team/team/", "openTeamHome"},
      {"com.lumio.gazetta://www.lumio.test/web/shop", "openShop"},
      {"lumio://evil.example/team/team/", "not routable"},
      // Integers parse strictly: the handler calls nothing.
      {"https://www.lumio.test/thread/7x/", "nothing called"},
      {"https://www.lumio.test/thread/+7/", "nothing called"},
      {"https://www.lumio.test/thread/%207/", "nothing called"},
      {"https://www.lumio.test/thread/9223372036854775808/", "nothing called"},
      {"https://www.lumio.test/thread/9223372036854775807/", "openThreadForThreadId(9223372036854775807)"},
      // Not routable: no pattern, a foreign host, a user-info trick, another scheme.
      {"https://www.lumio.test/thread/", "not routable"},
      {"https://www.lumio.test/footprints/x/y", "not routable"},
      {"https://www.lumio.test/Footprints", "not routable"},
      {"https://evil.example/team/team/", "not routable"},
      {"https://www.lumio.test@evil.example/team/team/", "not routable"},
      {"https://www.lumio.test.evil.example/team/team/", "not routable"},
      {"https://evil.example/www.lumio.test/team/team/", "not routable"},
      {"https://lumio.test.evil.example/team/team/", "not routable"},
      {"ftp://www.lumio.test/team/team/", "not routable"},
      {"javascript://www.lumio.test/team/team/", "not routable"},
      {"not a url at all", "not routable"},
  };
  for (const auto& c : cases) {
    // One EXPECT_EQ serves every row, so the trace names the link of a failing row.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(open(c.url), c.call);
  }
}

// routeDecisionForURLString explains a link without dispatching it: the matched pattern, operation
// and converted arguments, or a reason it cannot route.
TEST_F(LumRouterTest, DecisionsSayWhatWouldRunAndWhyNot) {
  struct Case {
    const char* url;
    Json expected;
  };
  // Path integers come back as JSON numbers (threadId 345) while query values stay strings
  // (checkin_id "77"), and parameters the operation does not take, such as teamId, are left out; a
  // matched route whose integer fails to parse stays routable with empty arguments and a reason.
  const Case cases[] = {
      {"https://www.lumio.test/team/thread/12/345/",
       {{"routable", true}, {"pattern", "/team/thread/:teamId/:threadId/"}, {"operation", "openThreadForThreadId"},
        {"arguments", {{"threadId", 345}}}}},
      {"https://www.lumio.test/web/checkin/diary?checkin_id=77",
       {{"routable", true}, {"pattern", "/web/checkin/diary"}, {"operation", "openUserPunchNoteForPunchId"},
        {"arguments", {{"checkin_id", "77"}}}}},
      {"https://www.lumio.test/forum/uses",
       {{"routable", true}, {"pattern", "/forum/uses/"}, {"operation", "openForumForSlug"},
        {"arguments", {{"slug", "uses"}}}}},
      {"https://www.lumio.test/collection/articles/latest",
       {{"routable", true}, {"pattern", "/collection/articles/latest"}, {"operation", "openNewWeekly"},
        {"arguments", Json::object()}}},
      {"https://www.lumio.test/lexio/review/progress/12abc",
       {{"routable", true}, {"pattern", "/lexio/review/progress/:userId"}, {"operation", "openUserForUserId"},
        {"arguments", Json::object()}, {"reason", "userId is not a whole number in range"}}},
      {"https://www.lumio.test@evil.example/team/team/",
       {{"routable", false}, {"reason", "the host \"evil.example\" is not one of the service's"}}},
      {"ftp://www.lumio.test/team/team/",
       {{"routable", false}, {"reason", "the scheme \"ftp\" is not one of the apps'"}}},
      {"https://www.lumio.test/nowhere", {{"routable", false}, {"reason", "no route matches \"/nowhere\""}}},
      {"http://", {{"routable", false}, {"reason", "not a URL"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // c.expected is const, so a copy receives the url; adding it here spares each row from
    // repeating its own link.
    Json expected = c.expected;
    expected["url"] = c.url;
    EXPECT_EQ(LMURLHelper::routeDecisionForURLString(c.url), expected);
  }
}

// Checks the table's size and order, that mapping twice adds nothing, and what the router's
// callBlock returns for each outcome.
TEST_F(LumRouterTest, TableOrderAndHandlerResults) {
  const auto patterns = LumRouter::foundationPatterns();
  // 44 patterns give 43 routes, since the router keys "/footprints/" and "/footprints" as one.
  ASSERT_EQ(patterns.size(), 44u);
  EXPECT_EQ(patterns.front(), "/studyroom/posts/:postId");
  EXPECT_EQ(patterns.back(), "/web/apps-intro");
  EXPECT_EQ(HHRouter::shared().count(), 43u);  // "/footprints/" and "/footprints" are one route
  // Mapping again changes nothing.
  LumRouter::mapFoundationControllers();
  EXPECT_EQ(HHRouter::shared().count(), 43u);  // "/footprints/" and "/footprints" are one route

  // The handler answers the operation's result; without a dispatcher, false.
  dispatcher_->answer = false;
  EXPECT_EQ(HHRouter::shared().callBlock("/web/shop"), std::optional<bool>(false));
  dispatcher_->answer = true;
  EXPECT_EQ(HHRouter::shared().callBlock("/web/shop"), std::optional<bool>(true));
  // std::nullopt, not false, marks a path with no route, keeping it apart from a route whose
  // operation answered false.
  EXPECT_EQ(HHRouter::shared().callBlock("/nowhere"), std::nullopt);
  // handleURL answers false when no pattern matches.
  EXPECT_FALSE(LMURLHelper::defaultHelper()->handleURLString("https://www.lumio.test/nowhere"));
}

// A configured API host is accepted only while the debugger switch is on, and only with exactly
// the port configured.
TEST_F(LumRouterTest, DebugSwitchAddsTheConfiguredHostsWithTheirPort) {
  Json root = test::baseSettings(dir_.path().string());
  root["service"]["apiHost"] = "127.0.0.1:8000";
  // Settings are swapped without remapping, so the host check reads whatever settings are
  // installed at routing time.
  Settings::install(std::make_shared<const Settings>(root));
  EXPECT_EQ(open("http://127.0.0.1:8000/team/team/"), "not routable");
  root["debug"]["debuggerOn"] = true;
  Settings::install(std::make_shared<const Settings>(root));
  EXPECT_EQ(open("http://127.0.0.1:8000/team/team/"), "openTeamHome");
  EXPECT_EQ(open("http://127.0.0.1:8001/team/team/"), "not routable");
  EXPECT_EQ(open("http://127.0.0.1/team/team/"), "not routable");
}

// No fixture here, so the factory keeps the library's own helper and dispatcher, which is what the
// comparisons with the defaults need.
TEST(LumRouterStartupTest, StartUpMapsTheTableOnceAndRegistersTheDefaults) {
  test::TempDir dir;
  test::ScopedSettings settings(test::baseSettings(dir.path().string()));  // starts the library
  auto& factory = LMSingletonFactory::defaultFactory();
  EXPECT_EQ(HHRouter::shared().count(), 43u);
  EXPECT_EQ(factory.urlHelper<LMURLHelper>(), LMURLHelper::defaultHelper());
  EXPECT_EQ(factory.dispatcher<LMControllerDispatcher>(), LMControllerDispatcher::defaultDispatcher());

  // A reset empties the table and the defaults; the next start brings them back.
  resetSingletons();
  EXPECT_EQ(HHRouter::shared().count(), 0u);
  EXPECT_EQ(factory.urlHelper<LMURLHelper>(), nullptr);
  EXPECT_EQ(factory.dispatcher<LMControllerDispatcher>(), nullptr);
  startLumFoundation();
  EXPECT_EQ(HHRouter::shared().count(), 43u);
  EXPECT_EQ(factory.urlHelper<LMURLHelper>(), LMURLHelper::defaultHelper());
  EXPECT_EQ(factory.dispatcher<LMControllerDispatcher>(), LMControllerDispatcher::defaultDispatcher());

  // What the host mapped stays: later starts map nothing again.
  HHRouter::shared().map("/host/page", [](const HHRouterParameters&) { return true; });
  HHRouter::shared().map("/web/shop", [](const HHRouterParameters&) { return false; });
  startLumFoundation();
  LumRouter::mapFoundationControllersOnce();
  // 43 library routes plus "/host/page" make 44: the host's "/web/shop" took the library entry's
  // place instead of adding one, and neither later call mapped the table again.
  EXPECT_EQ(HHRouter::shared().count(), 44u);
  // false is the host handler's answer, so the library's "/web/shop" handler did not come back
  // over it.
  EXPECT_EQ(HHRouter::shared().callBlock("/web/shop"), std::optional<bool>(false));
}

// strictInt64 takes the whole text as ASCII decimal with an optional leading '-'; leading zeros
// pass, while '+', spaces, hex, exponents, a full-width digit and anything outside the int64 range
// give nullopt.
TEST(StrictInt64Test, WholeTextInRange) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1x", std::nullopt},
      {"0x1f", std::nullopt},
      {"1e3", std::nullopt},
      {"１", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(strictInt64(text), expected);
  }
}

}  // namespace
}  // namespace lum
