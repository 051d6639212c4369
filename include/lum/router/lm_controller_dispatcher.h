// Opens the library's screens: makes each one through the screen registry
// and puts it on the app's current navigation stack.
//
// Current navigation stack (currentAvailableNavigationController): the
// window's root screen when it is a navigation stack; else, when the root is
// a tab container whose selected tab is a navigation stack, that stack; else
// none. Operations that show a screen answer false and show nothing when
// there is none, when a required value is missing, or when the registry has
// no screen of the class they make (the host app supplies its own classes,
// such as "LumStudyRoom.ProfileViewController").
//
// openViewController() pushes (animated) on the main queue's next turn and
// answers true at once: a true result means a push was scheduled. Network-
// backed operations answer once their request has started; errors of those
// requests are shown with the global error display (Global::showError).
//
// One shared instance (defaultDispatcher()), also the singleton factory's
// dispatcher; every operation is virtual so a host may inject a subclass.
// Threads: call on the main thread; completions of the requests it starts
// run on the main queue. Persists nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lum/model/community/lc_team.h"
#include "lum/model/community/lc_thread.h"
#include "lum/model/user/lm_user.h"
#include "lum/ui/screen.h"

namespace lum {

class LMControllerDispatcher {
 public:
  static std::shared_ptr<LMControllerDispatcher> defaultDispatcher();

  LMControllerDispatcher() = default;
  virtual ~LMControllerDispatcher() = default;
  LMControllerDispatcher(const LMControllerDispatcher&) = delete;
  LMControllerDispatcher& operator=(const LMControllerDispatcher&) = delete;

  // The stack screens open on (Window::keyWindow()), or empty.
  virtual std::shared_ptr<NavigationController> currentAvailableNavigationController();
  virtual bool isCurrentAvailableNavigationControllerValid();
  // Pushes `viewController` (animated) on the current stack on the main
  // queue's next turn and answers true; false, showing nothing, for a null
  // screen, a navigation stack or when there is no current stack.
  virtual bool openViewController(const std::shared_ptr<Screen>& viewController);
  // Presents `viewController` (animated) over the current stack at once;
  // false under the same conditions.
  virtual bool presentViewController(const std::shared_ptr<Screen>& viewController);

  virtual bool openFeedback();
  virtual bool openUser(const LMUser& user);
  virtual bool openUserForUserId(std::optional<int64_t> userId);
  virtual bool openUserForUserStringId(const std::string& userId);
  virtual bool openTodayPunch();
  virtual bool openUserPunchNoteForPunchId(const std::string& punchId);
  virtual bool openUserPunchNotes();
  virtual bool openCommentedUserPunchNotes();
  virtual bool openFavoredUserPunchNotes();
  virtual bool openUserPunchNotesForUserId(std::optional<int64_t> userId);
  virtual bool openPunchMakeup();
  virtual bool openPunchCalendar();
  virtual bool openPunchCalendarForYearAndMonth(const std::string& yearAndMonth);
  virtual bool openBroadcast();
  virtual bool openMessageHome();
  virtual bool openMessagePost();
  virtual bool openForum();
  virtual bool openForumMentioned();
  virtual bool openForumForSlug(const std::string& slug);
  virtual bool openForumForIndex(int64_t index);
  virtual bool openThreadForThreadId(std::optional<int64_t> threadId);
  virtual bool openThread(const LCThread* thread);
  virtual bool openBadge();
  virtual bool openTeamBadge();
  virtual bool openTeamHome();
  virtual bool openMyTeam();
  virtual bool openTeamNotification();
  virtual bool openTeamForTeamId(std::optional<int64_t> teamId);
  virtual bool openTeam(const LCTeam* team);
  virtual bool openFootprintHome();
  virtual bool openNewWeekly();
  virtual bool openWeeklyCommentReplied();
  virtual bool openActivity();
  virtual bool openCourse();
  virtual bool openFootprintWithId(std::optional<int64_t> articleId);
  virtual bool openLearningPlan();
  virtual bool openCheckinPlan();
  virtual bool openPlanResultForNotificationName(const std::string& notificationName);
  virtual bool openRecharge();
  virtual bool openHelpWithSlug(const std::string& slug);
  virtual bool openAppletWithAppletName(const std::string& appletName);
  virtual bool openStudyroomPost(const std::string& postId);
  virtual bool openStudyroomTag(const std::string& tagId);
  virtual bool enterStudyRoom();
  virtual bool openQuote();
  virtual bool openShop();
  virtual bool openFamily();
  virtual bool openWebviewWithRelativePath(const std::string& relativePath);
  virtual bool openWebviewWithURLString(const std::string& URLString);
  virtual bool openReportViewController(const std::string& reportURL);

  // Whether `url` may open in an in-app web page: http and https URLs, and
  // files of the library's resource folder.
  static bool canOpenInWebPage(std::string_view url);

  // The feedback home or the feedback form in a new navigation stack, shown
  // full screen over `controller`'s stack (or over `controller` itself when
  // it is on none). False for a null screen or when the form is absent.
  virtual bool presentFeedbackHomeInController(const std::shared_ptr<Screen>& controller);
  virtual bool presentFeedbackPostInController(const std::shared_ptr<Screen>& controller);
  // The form's delegate is named to it by class name ("delegate").
  virtual bool presentFeedbackPostInController(const std::shared_ptr<Screen>& controller,
                                               const std::shared_ptr<Screen>& Delegate);

 private:
  // Makes `className` with `arguments` and opens it (openViewController).
  bool openScreen(const std::string& className, Json arguments = Json::object());
  bool presentFeedback(const std::string& className, const std::shared_ptr<Screen>& controller, Json arguments);
};

}  // namespace lum
