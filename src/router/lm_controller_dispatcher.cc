/*
 * Turns app requests into screens. Each open method checks its input, builds a JSON argument
 * object and asks the screen registry for a screen by class name, which is then pushed onto the
 * key window's current navigation controller through the main queue. Methods that need server data
 * first check that a navigation controller exists, start an API request and return true at once.
 * The callback either shows the error through Global or opens the screen later through
 * dispatcher(), the factory's dispatcher. Web and React Native pages are screens too, opened with
 * a relative path or a module name, while the presentFeedback family presents a full-screen
 * navigation controller over a given screen.
 */
#include "lum/router/lm_controller_dispatcher.h"

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/resources.h"
#include "lum/platform/url.h"
#include "lum/router/dispatcher_collaborators.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum {

namespace {

using namespace lum::screens;

// Uses the factory's client when one is injected, else the shared one; global() and dispatcher()
// follow the same rule.
std::shared_ptr<LumAPIClient> apiClient() {
  if (auto injected = LMSingletonFactory::defaultFactory().apiClient<LumAPIClient>()) return injected;
  return LumAPIClient::sharedClient();
}

std::shared_ptr<Global> global() {
  if (auto injected = LMSingletonFactory::defaultFactory().LMGlobal<Global>()) return injected;
  return Global::sharedGlobal();
}

// The dispatcher to call back into when a request ends: the factory's, so
// a host's dispatcher also opens what the default one loaded.
std::shared_ptr<LMControllerDispatcher> dispatcher() {
  if (auto injected = LMSingletonFactory::defaultFactory().dispatcher<LMControllerDispatcher>()) return injected;
  return LMControllerDispatcher::defaultDispatcher();
}

// For example ("/collection", "collection") gives
// {"relativePath":"/collection","page":"collection"}; a null page leaves "page" out.
Json webPage(const std::string& relativePath, const char* page) {
  Json out = {{"relativePath", relativePath}};
  if (page) out["page"] = page;
  return out;
}

Json reactNativePage(const char* moduleName) { return Json{{"moduleName", moduleName}}; }

// A file of the library's resource folder ("file:///.../resources/x.html").
bool isBundleFileURL(const URLParts& url) {
  // Only "file" URLs with an empty host qualify.
  if (url.scheme != "file" || !url.host.empty()) return false;
  std::string root = LMResourceHelper::resourceDirectory();
  if (root.empty()) return false;
  // The trailing slash makes the prefix test a whole folder: with root "/res", "/res/x.html"
  // passes but "/res2/x.html" does not.
  if (root.back() != '/') root += '/';
  const std::string path = percentDecode(url.path);
  // The tests run on the decoded path, so percent-encoded ".." segments and NULs are caught as
  // well.
  if (path.find("/../") != std::string::npos || path.find('\0') != std::string::npos) return false;
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) return false;
  return path.rfind(root, 0) == 0;
}

template <class T>
Json jsonList(const std::vector<T>& records) {
  Json out = Json::array();
  for (const T& r : records) out.push_back(r.json());
  return out;
}

template <class T>
std::vector<T> recordsOf(ModelResult<T>& result) {
  // A list result wins, a single model becomes a one-item list, and a result with neither gives an
  // empty list.
  if (auto list = result.takeArray()) return std::move(*list);
  if (const T* one = result.model()) return {*one};
  return {};
}

}  // namespace

std::shared_ptr<LMControllerDispatcher> LMControllerDispatcher::defaultDispatcher() {
  // One per process, built on the first call.
  static const auto shared = std::make_shared<LMControllerDispatcher>();
  return shared;
}

std::shared_ptr<NavigationController> LMControllerDispatcher::currentAvailableNavigationController() {
  return Window::keyWindow().currentAvailableNavigationController();
}

bool LMControllerDispatcher::isCurrentAvailableNavigationControllerValid() {
  return currentAvailableNavigationController() != nullptr;
}

bool LMControllerDispatcher::openViewController(const std::shared_ptr<Screen>& viewController) {
  // Navigation controllers are refused here; they go through presentViewController instead, as
  // openMessagePost does.
  if (!viewController || std::dynamic_pointer_cast<NavigationController>(viewController)) return false;
  auto stack = currentAvailableNavigationController();
  if (!stack) return false;
  // The push is posted to the main queue, so true means scheduled, not shown; the captured
  // pointers keep both objects alive until the push runs.
  MainQueue::shared()->async([stack, viewController] { stack->pushViewController(viewController, true); });
  return true;
}

bool LMControllerDispatcher::presentViewController(const std::shared_ptr<Screen>& viewController) {
  if (!viewController) return false;
  auto stack = currentAvailableNavigationController();
  if (!stack) return false;
  // Presented directly on the calling thread, not through the main queue.
  stack->presentViewController(viewController, true);
  return true;
}

bool LMControllerDispatcher::openScreen(const std::string& className, Json arguments) {
  // Checks for a navigation controller before building the screen; a null screen from the registry
  // is then refused by openViewController.
  if (!isCurrentAvailableNavigationControllerValid()) return false;
  return openViewController(ScreenRegistry::shared().make(className, arguments));
}

bool LMControllerDispatcher::openFeedback() { return openScreen(kFeedbackHome, {{"tab", 2}}); }

bool LMControllerDispatcher::openUser(const LMUser& user) {
  // Without a user_id no screen opens.
  if (!user.user_id) return false;
  return openScreen(kHostProfile, {{"userId", *user.user_id}});
}

namespace {
LumModelBlock<LMUser> openLoadedUser() {
  // Runs when the request ends; errors go to Global's error display, and a result without a model
  // opens nothing.
  return [](ModelResult<LMUser> result, const OptionalError& error) {
    if (error) return global()->showError(*error);
    if (const LMUser* user = result.model()) dispatcher()->openUser(*user);
  };
}
}  // namespace

bool LMControllerDispatcher::openUserForUserId(std::optional<int64_t> userId) {
  // Returns true once the request is sent; whether the profile opens is known only in the
  // callback.
  if (!userId || !isCurrentAvailableNavigationControllerValid()) return false;
  apiClient()->loadUserWithUserId(*userId, openLoadedUser());
  return true;
}

bool LMControllerDispatcher::openUserForUserStringId(const std::string& userId) {
  if (userId.empty() || !isCurrentAvailableNavigationControllerValid()) return false;
  apiClient()->loadUserWithLumUserId(userId, openLoadedUser());
  return true;
}

bool LMControllerDispatcher::openTodayPunch() {
  auto stack = currentAvailableNavigationController();
  if (!stack) return false;
  // The starter receives the navigation controller itself and decides what to show; the current
  // collaborator is fetched anew on each call.
  LMDispatcherCollaborators::punchFlow()->startPunchInNavController(stack);
  return true;
}

bool LMControllerDispatcher::openUserPunchNoteForPunchId(const std::string& punchId) {
  if (punchId.empty()) return false;
  Json arguments = {{"punchId", punchId}};
  // userId is added only when someone is signed in.
  if (auto me = LMUserInfoStore::getCurrentUserId()) arguments["userId"] = *me;
  return openScreen(kPunchNote, std::move(arguments));
}

namespace {
// The arguments of the signed-in user's notes of `kind` (the id written as
// "%lu" text); nothing without a signed-in user.
std::optional<Json> ownNotes(const char* kind) {
  const auto me = LMUserInfoStore::getCurrentUserId();
  if (!me) return std::nullopt;
  // For example user 42 with "favored" gives {"userId":"42","kind":"favored"}.
  return Json{{"userId", std::to_string(static_cast<unsigned long>(*me))}, {"kind", kind}};
}
}  // namespace

bool LMControllerDispatcher::openUserPunchNotes() {
  const auto arguments = ownNotes("all");
  // False both when nobody is signed in and when the screen cannot be opened.
  return arguments && openScreen(kUserPunchNotes, *arguments);
}

bool LMControllerDispatcher::openCommentedUserPunchNotes() {
  const auto arguments = ownNotes("commented");
  return arguments && openScreen(kUserPunchNotes, *arguments);
}

bool LMControllerDispatcher::openFavoredUserPunchNotes() {
  const auto arguments = ownNotes("favored");
  return arguments && openScreen(kUserPunchNotes, *arguments);
}

bool LMControllerDispatcher::openUserPunchNotesForUserId(std::optional<int64_t> userId) {
  if (!userId) return false;
  return openScreen(kUserPunchNotes, {{"userId", std::to_string(*userId)}, {"kind", "all"}});
}

bool LMControllerDispatcher::openPunchMakeup() {
  return openScreen(kWebPage, webPage("/web/checkin/makeup", "makeupPunch"));
}

bool LMControllerDispatcher::openPunchCalendar() { return openScreen(kPunchCalendar); }

bool LMControllerDispatcher::openPunchCalendarForYearAndMonth(const std::string& yearAndMonth) {
  if (yearAndMonth.empty()) return false;
  return openScreen(kPunchCalendar);
}

bool LMControllerDispatcher::openBroadcast() { return openScreen(kMessageHome, {{"type", 1}}); }

bool LMControllerDispatcher::openMessageHome() { return openScreen(kMessageHome); }

bool LMControllerDispatcher::openMessagePost() {
  // Same precondition as openScreen, checked before the form is built.
  if (!isCurrentAvailableNavigationControllerValid()) return false;
  auto form = ScreenRegistry::shared().make(kMessagePost);
  if (!form) return false;
  // The form is wrapped in its own navigation controller and presented, not pushed.
  return presentViewController(std::make_shared<NavigationController>(form));
}

bool LMControllerDispatcher::openForum() { return openScreen(kReactNativePage, reactNativePage("NewForumHome")); }

bool LMControllerDispatcher::openForumMentioned() { return openScreen(kForumMentioned); }

bool LMControllerDispatcher::openForumForSlug(const std::string& slug) {
  if (slug.empty()) return false;
  return openScreen(kForum, {{"slug", slug}});
}

bool LMControllerDispatcher::openForumForIndex(int64_t index) {
  if (!isCurrentAvailableNavigationControllerValid()) return false;
  // index is captured by value; its range can only be checked once the list arrives.
  apiClient()->forumsWithBlock([index](ModelResult<LCForum> result, const OptionalError& error) {
    if (error) return global()->showError(*error);
    const std::vector<LCForum> forums = recordsOf(result);
    // An index past the end opens nothing.
    if (index < 0 || static_cast<uint64_t>(index) >= forums.size()) return;
    // The whole list goes to the screen, with the index choosing which forum to show.
    auto screen = ScreenRegistry::shared().make(kForumHome, {{"index", index}, {"forums", jsonList(forums)}});
    dispatcher()->openViewController(screen);
  });
  return true;
}

bool LMControllerDispatcher::openThreadForThreadId(std::optional<int64_t> threadId) {
  if (!threadId) return false;
  return openScreen(kThread, {{"threadId", *threadId}});
}

bool LMControllerDispatcher::openThread(const LCThread* thread) {
  if (!thread) return false;
  return openScreen(kThread, {{"thread", thread->json()}});
}

bool LMControllerDispatcher::openBadge() {
  if (!isCurrentAvailableNavigationControllerValid()) return false;
  // The loading indicator is dismissed first thing in the callback, on every path.
  global()->showLoading();
  apiClient()->deferredBadgesWithBlock([](ModelResult<LumUserBadge> result, const OptionalError& error) {
    global()->dismissLoading();
    if (error) return global()->showError(*error);
    const std::vector<LumUserBadge> badges = recordsOf(result);
    // Pending badges open the award screen; when none are left, the "badger.deferredaward" notice
    // is marked read and the badge wall opens instead.
    if (!badges.empty()) {
      dispatcher()->openViewController(ScreenRegistry::shared().make(kBadgeAward, {{"badges", jsonList(badges)}}));
      return;
    }
    LMDispatcherCollaborators::notificationReadMarker()->setNotificationAsReadWithEvent("badger.deferredaward");
    Json wall = Json::object();
    // Without a signed-in user the wall gets an empty object.
    if (auto me = LMUserInfoStore::getCurrentUserId()) wall["userId"] = *me;
    dispatcher()->openViewController(ScreenRegistry::shared().make(kBadgeWall, wall));
  });
  return true;
}

bool LMControllerDispatcher::openTeamBadge() { return openScreen(kTeam, {{"tab", 0}, {"fromNotification", true}}); }

bool LMControllerDispatcher::openTeamHome() { return openScreen(kTeamHome); }

bool LMControllerDispatcher::openMyTeam() { return openScreen(kTeamHome); }

bool LMControllerDispatcher::openTeamNotification() {
  if (!isCurrentAvailableNavigationControllerValid()) return false;
  apiClient()->teamNotificationWithBlock([](ModelResult<LCTeamNotification> result, const OptionalError& error) {
    // The service answers 404 to a user without notices.
    const bool none = error && error->domain == LumNetworkErrorDomain && error->code == 404;
    if (error && !none) return global()->showError(*error);
    // A 404 counts as an empty list, and with no notices the team home opens rather than an error.
    const std::vector<LCTeamNotification> notices = none ? std::vector<LCTeamNotification>() : recordsOf(result);
    if (notices.empty()) {
      dispatcher()->openViewController(ScreenRegistry::shared().make(kTeamHome));
      return;
    }
    Json arguments = {{"notices", jsonList(notices)}};
    // The team id comes from the first notice only, and only when that notice has one.
    if (notices.front().team_id) arguments["teamId"] = *notices.front().team_id;
    dispatcher()->openViewController(ScreenRegistry::shared().make(kTeam, arguments));
  });
  return true;
}

bool LMControllerDispatcher::openTeamForTeamId(std::optional<int64_t> teamId) {
  if (!teamId) return false;
  return openScreen(kTeam, {{"teamId", *teamId}});
}

bool LMControllerDispatcher::openTeam(const LCTeam* team) {
  if (!team) return false;
  return openScreen(kTeam, {{"team", team->json()}});
}

bool LMControllerDispatcher::openFootprintHome() { return openScreen(kWebPage, webPage("/collection", "collection")); }

bool LMControllerDispatcher::openNewWeekly() {
  return openScreen(kWebPage, webPage("/collection/articles/latest", "latestCollection"));
}

bool LMControllerDispatcher::openWeeklyCommentReplied() {
  return openScreen(kWebPage, webPage("/collection/replies", "repliesCollection"));
}

bool LMControllerDispatcher::openActivity() {
  Json page = webPage("/soup/mobile/campaigns", "activity");
  page["enableURLTrack"] = true;
  return openScreen(kWebPage, std::move(page));
}

bool LMControllerDispatcher::openCourse() { return openScreen(kWebPage, webPage("/academy", "course")); }

bool LMControllerDispatcher::openFootprintWithId(std::optional<int64_t> articleId) {
  if (!articleId) return false;
  return openScreen(kWebPage, webPage("/collection/articles/" + std::to_string(*articleId) + "/", nullptr));
}

bool LMControllerDispatcher::openLearningPlan() { return openScreen(kPlan); }

bool LMControllerDispatcher::openCheckinPlan() {
  return openScreen(kReactNativePage, reactNativePage("InsurancePlan"));
}

bool LMControllerDispatcher::openPlanResultForNotificationName(const std::string& notificationName) {
  return openScreen(kPlanResult, {{"notificationName", notificationName}});
}

bool LMControllerDispatcher::openRecharge() { return openScreen(kCoinPurchase); }

bool LMControllerDispatcher::openHelpWithSlug(const std::string& slug) {
  if (slug.empty() || !isCurrentAvailableNavigationControllerValid()) return false;
  global()->showLoading();
  // The slug is captured by value, so the callback still has it when the reply arrives after the
  // caller's string is gone.
  apiClient()->helpArticlesForSlug(slug, [slug](ModelResult<LMHelpArticle> result, const OptionalError& error) {
    global()->dismissLoading();
    if (error) return global()->showError(*error);
    // An empty article list still opens the detail screen.
    dispatcher()->openViewController(
        ScreenRegistry::shared().make(kHelpDetail, {{"slug", slug}, {"articles", jsonList(recordsOf(result))}}));
  });
  return true;
}

bool LMControllerDispatcher::openAppletWithAppletName(const std::string& appletName) {
  return openScreen(kApplet, {{"codeName", appletName}});
}

bool LMControllerDispatcher::openStudyroomPost(const std::string& postId) {
  if (postId.empty()) return false;
  return openScreen(kHostStudyRoomPost, {{"postId", postId}, {"type", 0}, {"showKeyboard", false}});
}

bool LMControllerDispatcher::openStudyroomTag(const std::string& tagId) {
  if (tagId.empty()) return false;
  return openScreen(kHostStudyRoomTag, {{"tagId", tagId}, {"type", 0}, {"showKeyboard", false}});
}

bool LMControllerDispatcher::enterStudyRoom() {
  // A cached created flag skips the request.
  if (LMUserInfoStore::studyRoomCreated()) return openScreen(kHostStudyRoomHome);
  if (!isCurrentAvailableNavigationControllerValid()) return false;
  // The error is not inspected: the screen depends on `created` alone, and the welcome screen
  // opens when it is false.
  apiClient()->getStudyRoomStatusWithUserId(std::nullopt, [](bool created, const OptionalError&) {
    dispatcher()->openViewController(
        ScreenRegistry::shared().make(created ? kHostStudyRoomHome : kHostStudyRoomWelcome));
  });
  return true;
}

bool LMControllerDispatcher::openQuote() { return openScreen(kHostQuote); }

bool LMControllerDispatcher::openShop() { return openScreen(kReactNativePage, reactNativePage("OnlineShop")); }

bool LMControllerDispatcher::openFamily() { return openScreen(kFamilyApps); }

bool LMControllerDispatcher::openWebviewWithRelativePath(const std::string& relativePath) {
  // A path of the web host: a full URL or a scheme-relative one is not a path.
  if (relativePath.empty() || relativePath.front() != '/' || relativePath.rfind("//", 0) == 0) return false;
  return openScreen(kWebPage, webPage(relativePath, nullptr));
}

bool LMControllerDispatcher::canOpenInWebPage(std::string_view text) {
  // http and https URLs pass for any host; file URLs pass only inside the resource folder.
  const auto url = parseURL(text);
  return url && (url->scheme == "http" || url->scheme == "https" || isBundleFileURL(*url));
}

bool LMControllerDispatcher::openWebviewWithURLString(const std::string& URLString) {
  if (!canOpenInWebPage(URLString)) return false;
  // The text as given, not the parsed URL, goes to the page.
  return openScreen(kWebPage, {{"url", URLString}});
}

bool LMControllerDispatcher::openReportViewController(const std::string& reportURL) {
  return openScreen(kHostReport, {{"url", reportURL}});
}

bool LMControllerDispatcher::presentFeedback(const std::string& className, const std::shared_ptr<Screen>& controller,
                                             Json arguments) {
  if (!controller) return false;
  auto form = ScreenRegistry::shared().make(className, arguments);
  if (!form) return false;
  // Presents over the controller's navigation controller when it is in one, otherwise over the
  // controller itself.
  std::shared_ptr<Screen> over = controller->navigationController();
  if (!over) over = controller;
  auto stack = std::make_shared<NavigationController>(form);
  // Set on the new stack as an argument, so the form is presented full screen.
  stack->setArgument("modalPresentationStyle", "fullScreen");
  over->presentViewController(stack, true);
  return true;
}

bool LMControllerDispatcher::presentFeedbackHomeInController(const std::shared_ptr<Screen>& controller) {
  return presentFeedback(kFeedbackHome, controller, Json::object());
}

bool LMControllerDispatcher::presentFeedbackPostInController(const std::shared_ptr<Screen>& controller) {
  return presentFeedback(kFeedbackPost, controller, Json::object());
}

bool LMControllerDispatcher::presentFeedbackPostInController(const std::shared_ptr<Screen>& controller,
                                                             const std::shared_ptr<Screen>& Delegate) {
  Json arguments = Json::object();
  // Only the delegate's class name is passed, and only when a delegate is given.
  if (Delegate) arguments["delegate"] = Delegate->className();
  return presentFeedback(kFeedbackPost, controller, std::move(arguments));
}

}  // namespace lum
