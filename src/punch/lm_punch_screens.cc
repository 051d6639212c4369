/*
 * Implements the check-in screens and their helpers: starting a task in the right app, listing
 * unfinished tasks, the completed check-in web page with its sharing, the time machine calendar,
 * checking in for a missed day, reminder time pickers, and note lists and editing. Screens reach
 * their services through LMPunchCollaborators and the shared API client. Asynchronous replies hold
 * a screen only weakly and drop their result when it is gone, though some still show errors or
 * alerts. The completed check-in page decides which pages may trigger native links by remembering
 * the origin of the page it loaded. Paged lists advance their page counter only after a successful
 * reply.
 */
#include "lum/punch/lm_punch_screens.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "lum/analytics/lm_analytics_manager.h"
#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/date/date_format.h"
#include "lum/platform/app_info.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/resources.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"
#include "lum/punch/lm_punch_collaborators.h"
#include "lum/punch/lm_punch_service.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/presentation.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum {
namespace {

constexpr const char* kNativeScheme = "lumio.native.app";
constexpr const char* kShareContainerLink = "lumio.native.app://checkin/share/container/show";
constexpr const char* kQuitLink = "lumio.native.app://webview/quit";

std::shared_ptr<Global> global() { return Global::sharedGlobal(); }

// A missing, non-object or unparsable "qualification" all yield a default qualification.
LMPunchQualification qualificationOf(const Json& arguments) {
  const Json* q = jsonMember(arguments, "qualification");
  if (!q || !q->is_object()) return LMPunchQualification();
  return LMPunchQualification::modelWithJSON(*q).takeModel().value_or(LMPunchQualification());
}

// The screen must already be owned by a shared_ptr, so this can't be called from its constructor;
// shared_from_this throws std::bad_weak_ptr otherwise.
template <class T>
std::weak_ptr<T> weakOf(T* screen) {
  return std::static_pointer_cast<T>(screen->shared_from_this());
}

std::string webHostURL(const std::string& path) {
  return "https://" + Settings::shared()->string("/service/webHost") + path;
}

// Only errors from the network error domain count, so the same code from another domain does not
// match.
bool isServiceError(const Error& error, int64_t code) {
  return error.domain == LumNetworkErrorDomain && error.code == code;
}

}  // namespace

// ---- Starting a task

void compareWithLocalTaskName(const LMTask& task, const std::optional<std::string>& localTaskName,
                              const std::shared_ptr<Screen>&) {
  auto host = LMPunchCollaborators::host();
  const LMPunchTaskType type = task.punchTaskType();
  // A task named like the running app starts in place, except reading tasks, which always go
  // through the app choice below.
  if (localTaskName && task.name == *localTaskName && type != LMPunchTaskTypeReading) {
    host->startTaskForSelf();
    return;
  }
  // Other task types open their own app, and LMPunchTaskTypeOther does nothing.
  switch (type) {
    case LMPunchTaskTypeVocabulary: LMGlobalClient::launchLumioLexio(); return;
    case LMPunchTaskTypeSentence: LMGlobalClient::launchLumioPhrasa(); return;
    case LMPunchTaskTypeListening: LMGlobalClient::launchLumioAuris(); return;
    case LMPunchTaskTypeSpeaking: LMGlobalClient::launchLumioVocara(); return;
    case LMPunchTaskTypeOther: return;
    case LMPunchTaskTypeReading: break;
  }
  // The choice between the two reading apps is offered only when both can be launched; otherwise
  // launchLibraOrGazetta decides.
  if (!LMGlobalClient::canLauchLumioLibra() || !LMGlobalClient::canLauchLumioGazetta()) {
    LMGlobalClient::launchLibraOrGazetta();
    return;
  }
  global()->showAlertViewWithTitle(
      "", LMResourceHelper::localizedString("punch_task_open_lectra", "请选择用哪个应用完成阅读任务"),
      LMResourceHelper::localizedString("cancel", "取消"),
      {LMResourceHelper::localizedString("about_lumio_lectra_name", "读书"),
       LMResourceHelper::localizedString("about_lumio_gazetta_name", "新闻阅读")},
      0, [host](int index) {
        // Indices follow the button list: 1 is the first named button and 2 the second, and any
        // other index does nothing. Each button starts the task in place when the running app is
        // already that app.
        if (index == 1) {
          if (LMGlobalClient::isLumioLibra()) host->startTaskForSelf();
          else LMGlobalClient::launchLumioLibra();
        } else if (index == 2) {
          if (LMGlobalClient::isLumioGazetta()) host->startTaskForSelf();
          else LMGlobalClient::launchLumioGazetta();
        }
      });
}

// ---- Unfinished tasks

LMPunchForbiddenScreen::LMPunchForbiddenScreen(Json arguments)
    : Screen(screens::kPunch, std::move(arguments)), hostTask_(LMPunchCollaborators::host()->getMyTaskName()) {
  const LMPunchQualification q = qualificationOf(this->arguments());
  const std::vector<LMTask> tasks = q.tasks.value_or(std::vector<LMTask>{});
  for (const LMTask& task : tasks) {
    const bool own = hostTask_ && task.name == *hostTask_;
    // A task goes into the plan list when is_in_plan is non-zero or when it is the running app's
    // own task; every other task goes into more_.
    if (task.is_in_plan.value_or(0) != 0 || own) inPlan_.push_back(task);
    else more_.push_back(task);
  }
  // Explicit keys, so the order never depends on the sort algorithm.
  auto isOwn = [this](const LMTask& t) { return hostTask_ && t.name == *hostTask_; };
  // Plan order puts the own task first, then unfinished before finished. For example, [A finished,
  // B own finished, C unfinished] sorts to keys A(1,1), B(0,1), C(1,0) and becomes [B, C, A].
  std::stable_sort(inPlan_.begin(), inPlan_.end(), [&](const LMTask& a, const LMTask& b) {
    const auto key = [&](const LMTask& t) { return std::pair(isOwn(t) ? 0 : 1, t.finished.value_or(false) ? 1 : 0); };
    return key(a) < key(b);
  });
  // In more_, finished tasks come before unfinished ones, each group keeping its given order.
  std::stable_sort(more_.begin(), more_.end(), [](const LMTask& a, const LMTask& b) {
    return (a.finished.value_or(false) ? 0 : 1) < (b.finished.value_or(false) ? 0 : 1);
  });
}

// Uses the app name captured at construction, not a fresh lookup.
void LMPunchForbiddenScreen::startTask(const LMTask& task) {
  compareWithLocalTaskName(task, hostTask_, shared_from_this());
}

// ---- The completed check-in

LMPunchDoneScreen::LMPunchDoneScreen(Json arguments)
    : Screen(screens::kPunchDone, std::move(arguments)), qualification_(qualificationOf(this->arguments())) {}

// Loads the page, starts the share-type and reminder requests and posts the success notification,
// then runs the rating rule. None of these steps waits for another.
void LMPunchDoneScreen::viewDidLoad() {
  LMAnalyticsManager::trackAppTraceWithScreen(className(), "checkin_complete", "", false);
  loadPage();

  std::weak_ptr<LMPunchDoneScreen> weak = weakOf(this);
  // The share type keeps its current value when the request fails.
  LumAPIClient::sharedClient()->requestShareTypeWithBlock([weak](int64_t type, const OptionalError& error) {
    if (auto self = weak.lock(); self && !error) self->shareType_ = type;
  });

  // The success notification is posted on a later main-queue turn, after viewDidLoad has returned.
  MainQueue::shared()->async(
      [] { NotificationCenter::defaultCenter().post(LMPunchServicePunchedSuccessfullyNotification); });

  LumAPIClient::sharedClient()->getWechatReminderStatusWithBlock(
      [weak](std::optional<LumWechatReminder> reminder, const OptionalError&) {
        auto self = weak.lock();
        // The reminder alert is offered only for a mocked reminder. A missing reminder or a failed
        // request shows nothing.
        if (!self || !reminder || !reminder->is_mocked.value_or(false)) return;
        std::weak_ptr<NavigationController> nav = self->navigationController();
        global()->showAlertViewWithTitle(
            LMResourceHelper::localizedString("punch_wechat_remind_title", "微信打卡提醒"),
            LMResourceHelper::localizedString("punch_wechat_remind_message", "开启微信打卡提醒，每天按时提醒你打卡"),
            LMResourceHelper::localizedString("cancel", "取消"),
            {LMResourceHelper::localizedString("punch_wechat_remind_confirm", "去开启")}, 0, [nav](int index) {
              // Either button disables the reminder. Only index 1, the confirm button, also opens
              // the help page, using the weakly held navigation controller.
              LumAPIClient::sharedClient()->disableWechatReminderWithBlock(nullptr);
              if (index == 1) LMPunchCollaborators::helpPages()->openWechatReminderHelp(nav.lock());
            });
      });

  runRatingPromptRule();
}

// Counts check-in completions per app version in the store. The first completion sets the count to
// 1, the second shows the rating prompt and sets 2, and later completions leave 2 in place.
void LMPunchDoneScreen::runRatingPromptRule() {
  const std::optional<std::string> current = AppBundle::main().shortVersion;
  // A new version starts the count again; the count is then read once.
  if (LMUserInfoStore::getRateVersion() != current) {
    LMUserInfoStore::setRateVersion(current);
    LMUserInfoStore::setRateAlertTimes(0);
  }
  const int64_t times = LMUserInfoStore::getRateAlertTimes();
  // A zero or negative count only records this completion, without a prompt.
  if (times <= 0) {
    LMUserInfoStore::setRateAlertTimes(1);
  } else if (times == 1) {
    LMUserInfoStore::setRateAlertDate();
    // The date is stored before the prompt is shown, and the count moves to 2 as soon as the
    // prompt is requested, not when the user answers.
    Presentation::shared().ratingPrompt()->showRatingPrompt([](bool goToRating) {
      if (goToRating) LMPunchCollaborators::host()->openRatingPage();
    });
    LMUserInfoStore::setRateAlertTimes(2);
  } else {
    LMUserInfoStore::setRateAlertTimes(times);
  }
}

// Picks the page source in this order: the local bundle's index file if present, then a stored URL
// that still passes isAcceptedPunchWebviewURL, then a URL fetched from the service.
void LMPunchDoneScreen::loadPage() {
  webView_ = Presentation::shared().webPages()->makeWebView(shared_from_this());
  webView_->setDelegate(weakOf(this));
  auto service = LMPunchService::defaultService();
  std::error_code ec;
  // A filesystem error lands in ec and counts as no local file.
  if (std::filesystem::exists(service->indexPath(), ec)) return loadURL("file://" + service->indexPath());
  if (auto stored = LMUserInfoStore::punchWebviewURL(); stored && LMPunchService::isAcceptedPunchWebviewURL(*stored)) {
    return loadURL(*stored);
  }
  std::weak_ptr<LMPunchDoneScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->getPunchWebviewURLWithBlock([weak](std::optional<std::string> url,
                                                                   const OptionalError& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) return global()->showError(*error);
    // A URL that is not accepted is neither stored nor loaded, and no error is shown.
    if (!url || !LMPunchService::isAcceptedPunchWebviewURL(*url)) return;
    LMUserInfoStore::setPunchWebviewURL(*url);
    self->loadURL(*url);
  });
}

void LMPunchDoneScreen::loadURL(const std::string& url) {
  auto parts = parseURL(url);
  // Only an https page records an origin. File and other schemes clear it, so isTrustedPage's
  // https branch refuses every page until an https page is loaded.
  pageOrigin_ = parts && parts->scheme == "https" ? parts->origin() : std::string();
  webView_->loadURL(url);
}

// Decides whether the page now shown may issue native links.
bool LMPunchDoneScreen::isTrustedPage(const std::string& url) const {
  auto parts = parseURL(url);
  if (!parts) return false;
  if (parts->scheme == "file") {
    // Only pages of the local check-in bundle.
    const std::string root = LMPunchService::defaultService()->checkinDirectoryPath();
    std::error_code ec;
    // The path is percent-decoded and normalised first, so encoded and ".." segments are resolved
    // before the comparison.
    const auto canonical = std::filesystem::weakly_canonical(percentDecode(parts->path), ec);
    const auto base = std::filesystem::weakly_canonical(root, ec);
    if (ec) return false;
    // The page is inside the root when every root component matches the page path's leading
    // components. For example, root /x/checkin and page /x/checkin/index.html leave b at
    // base.end().
    auto [b, c] = std::mismatch(base.begin(), base.end(), canonical.begin(), canonical.end());
    // A root written with a trailing separator ends in an empty component, which is allowed to be
    // the only unmatched one.
    return b == base.end() || (std::next(b) == base.end() && b->empty());
  }
  return !pageOrigin_.empty() && parts->scheme == "https" && parts->origin() == pageOrigin_;
}

// Returns whether the web view may load the request: ordinary links load, native links never do.
bool LMPunchDoneScreen::webViewShouldStartLoad(WebView& webView, const WebNavigationRequest& request) {
  auto parts = parseURL(request.url);
  if (!parts || parts->scheme != kNativeScheme) return true;
  // Native links are never loaded; they act only from the check-in page.
  if (!isTrustedPage(webView.currentURL())) return false;
  // Commands are recognised by scheme, host and path only, and unknown native links are dropped
  // silently.
  const std::string link = std::string(kNativeScheme) + "://" + parts->host + parts->path;
  if (link == kShareContainerLink) showSharePanel();
  else if (link == kQuitLink) quit();
  return false;
}

// Flips between 0 and 1, and any other value becomes 0. The HUD text follows the new value, and
// the service is told without waiting for an answer.
void LMPunchDoneScreen::toggleShareType() {
  shareType_ = shareType_ == 0 ? 1 : 0;
  global()->showHUD(shareType_ == 1 ? kPunchShareAsLinkText : kPunchShareAsImageText, Global::kFailureMessageSeconds);
  LumAPIClient::sharedClient()->updateShareTypeForType(shareType_, nullptr);
}

// Short links are fetched at most once per screen before the panel appears. Without a trackObject,
// the panel is shown with no links.
void LMPunchDoneScreen::showSharePanel() {
  std::weak_ptr<LMPunchDoneScreen> weak = weakOf(this);
  auto present = [weak] {
    auto self = weak.lock();
    if (!self) return;
    LMPunchCollaborators::shareService()->showSharePanel(self->qualification_, [weak](int platform) {
      if (auto screen = weak.lock()) screen->shareTo(platform);
    });
  };
  if (shortLinks_ || !qualification_.trackObject) return present();
  LumAPIClient::sharedClient()->getShareUrlsWithTrackObject(
      *qualification_.trackObject, [weak, present](const std::optional<Json>& data, const OptionalError& error) {
        auto self = weak.lock();
        if (!self) return;
        // On failure shortLinks_ stays empty, so the next tap asks again.
        if (error) return global()->showError(*error);
        // A reply with no data caches an empty object, so no further request is made.
        self->shortLinks_ = data.value_or(Json::object());
        present();
      });
}

// Only the timeline platform with share type 1 shares a link. Every other case shares a screenshot
// of the web host's screenshot page at kPunchScreenshotWidth.
void LMPunchDoneScreen::shareTo(int platform) {
  auto share = LMPunchCollaborators::shareService();
  if (platform == kPunchSharePlatformWechatTimeline && shareType_ == 1) {
    // When no link is found, the share ends quietly without falling back to an image.
    if (auto url = share->shareURLForPlatform(platform, shortLinks_.value_or(Json::object()))) {
      share->shareLink(platform, *url, qualification_);
    }
    return;
  }
  LMPunchCollaborators::pageCapture()->capturePage(
      webHostURL(kPunchScreenshotPath), kPunchScreenshotWidth, [share, platform](std::optional<std::string> image) {
        // A failed capture (nullopt) shares nothing.
        if (image) share->shareImage(platform, *image);
      });
}

void LMPunchDoneScreen::openShareRules() {
  auto nav = navigationController();
  auto page = ScreenRegistry::shared().make(screens::kWebPage, {{"relativePath", kPunchShareRulesPath}});
  // The push is skipped when the screen is on no navigation stack or the registry can't build the
  // page.
  if (nav && page) nav->pushViewController(page, true);
}

void LMPunchDoneScreen::quit() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// ---- The time machine

LMPunchCalendarScreen::LMPunchCalendarScreen(Json arguments)
    : Screen(screens::kPunchCalendar, std::move(arguments)) {}

// Fills the status text, the remaining count and the ready flag. Errors other than code 1 are
// shown and leave them untouched.
void LMPunchCalendarScreen::loadTimeMachineStatus() {
  std::weak_ptr<LMPunchCalendarScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->getUserTimeMachineStatusWithBlock(
      [weak](ModelResult<LumTimeMachineStatus> result, const OptionalError& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          // The service's code 1: today is not checked in yet.
          if (isServiceError(*error, 1)) {
            self->statusText_ = kTimeMachineNotPunchedText;
            self->progressDays_ = kTimeMachineDays;
          } else {
            global()->showError(*error);
          }
          return;
        }
        const LumTimeMachineStatus* status = result.model();
        if (!status) return;
        self->numLeft_ = status->num_left;
        // can_open takes precedence over num_left. A missing num_left counts as -1, so only an
        // explicit 0 gives the perfect text.
        if (status->can_open.value_or(false)) {
          self->statusText_ = kTimeMachineReadyText;
          self->ready_ = true;
        } else if (status->num_left.value_or(-1) == 0) {
          self->statusText_ = kTimeMachinePerfectText;
        }
      });
}

// Runs two requests in a chain: start the time machine, then re-read the check-in status. The
// loading indicator is dismissed on every exit path.
void LMPunchCalendarScreen::startTimeMachine() {
  global()->showLoading();
  std::weak_ptr<LMPunchCalendarScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->startTimeMachineWithBlock([weak](ModelResult<LumTimeMachineDays> result,
                                                                 const OptionalError& error) {
    if (error) {
      global()->dismissLoading();
      return global()->showError(*error);
    }
    std::optional<LumTimeMachineDays> days = result.takeModel();
    LMPunchService::punchStatusWithBlock([weak, days](int64_t status, std::optional<LMPunchQualification> q,
                                                      const OptionalError& statusError) {
      global()->dismissLoading();
      // A failed status or a missing qualification ends quietly; only a request error is shown.
      if (statusError || status == LMPunchStatusFailed || !q) {
        if (statusError) global()->showError(*statusError);
        return;
      }
      // The screen is looked up only at the end, so the chain still runs after the screen has
      // closed, and the push is then skipped.
      auto self = weak.lock();
      if (!self || !days) return;
      // A missing time machine date is passed on as an empty string.
      LMPunchService::defaultService()->pushPunchBackToPastWithQualification(
          *q, days->time_machine_date.value_or(""), days->objectId, self->navigationController());
    });
  });
}

// Marks the guide as created in the store, then hides it after five seconds unless the screen is
// gone by then.
void LMPunchCalendarScreen::showTimeMachineGuide() {
  LMUserInfoStore::setTimeMachineCreated(true);
  guideVisible_ = true;
  std::weak_ptr<LMPunchCalendarScreen> weak = weakOf(this);
  MainQueue::shared()->asyncAfter(std::chrono::seconds(5), [weak] {
    if (auto self = weak.lock()) self->guideVisible_ = false;
  });
}

// ---- Checking in for a missed day

LMPunchBackToPastScreen::LMPunchBackToPastScreen(Json arguments)
    : Screen(screens::kPunchBackToPast, std::move(arguments)), qualification_(qualificationOf(this->arguments())) {
  // pastDays is taken only from a string and checkinId only from a JSON integer; any other type
  // leaves the default value.
  if (const Json* day = jsonMember(this->arguments(), "pastDays"); day && day->is_string()) pastDays_ = *day;
  if (const Json* id = jsonMember(this->arguments(), "checkinId"); id && id->is_number_integer()) {
    checkinId_ = id->get<int64_t>();
  }
  // Only the first sentence task is dropped; a second one stays in the list.
  bool skipped = false;
  for (const LMTask& task : qualification_.tasks.value_or(std::vector<LMTask>{})) {
    if (!skipped && task.punchTaskType() == LMPunchTaskTypeSentence) {
      skipped = true;
      continue;
    }
    tasks_.push_back(task);
  }
}

// An unparsable pastDays leaves the day empty. The hour is the device's current hour without
// padding, so nine o'clock gives "9时".
StyledText LMPunchBackToPastScreen::headerText() const {
  std::string day;
  if (auto date = parseDate(pastDays_, "yyyy-MM-dd", DateZone::device())) {
    day = formatDate(*date, "yyyy年MM月dd日", DateZone::device()).value_or("");
  }
  const std::string hour = formatDate(Clock::shared()->wallNow(), "H", DateZone::device()).value_or("");
  StyledText text = StyledText::fromUTF8("你回到了 ");
  TextAttributes accent;
  accent.color = kPunchNoteAccentColor;
  text.append(StyledText::fromUTF8(day + hour + "时", accent));
  text.append(StyledText::fromUTF8(" !\n 现在可以重新打卡啦，但时空扭曲，\n打卡任务突然变多了："));
  return text;
}

// Unlike the unfinished-tasks screen, this looks up the running app's name again at each start.
void LMPunchBackToPastScreen::startTask(const LMTask& task) {
  compareWithLocalTaskName(task, LMPunchCollaborators::host()->getMyTaskName(), shared_from_this());
}

// Sends the make-up check-in. On success it pushes the success screen with the date and, when
// present, the punch id, then tells the service delegate.
void LMPunchBackToPastScreen::punch() {
  std::weak_ptr<LMPunchBackToPastScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->punchTimeMachineWithCheckInId(
      checkinId_, [weak](ModelResult<LumTimeMachinePunch> result, const OptionalError& error) {
        // Errors are handled before the screen is looked up, so the alert still appears after the
        // screen has closed.
        if (error) {
          // The service's refusal means tasks are left; anything else (no
          // connection, a bad answer) is shown as it is.
          if (error->domain == LumNetworkErrorDomain && error->code != LumNetworkErrorMalformedResponse) {
            global()->showAlertViewWithTitle("", kTimeMachineTasksLeftText, std::nullopt,
                                             {kTimeMachineTasksLeftButton});
          } else {
            global()->showError(*error);
          }
          return;
        }
        auto self = weak.lock();
        if (!self) return;
        Json arguments{{"date", self->pastDays_}};
        if (const LumTimeMachinePunch* punch = result.model(); punch && punch->objectId) {
          arguments["punchId"] = *punch->objectId;
        }
        auto nav = self->navigationController();
        auto success = ScreenRegistry::shared().make(screens::kPunchBackToPastSuccess, arguments);
        if (nav && success) nav->pushViewController(success, true);
        if (auto delegate = LMPunchService::defaultService()->delegate()) {
          delegate->madeupPunchSuccessfullyForDate(self->pastDays_);
        }
      });
}

// ---- Reminder pickers

void LMPunchReminderSettingView::plus() {
  // Steps the time forward: whole hours for type 0, half hours for type 1. Passing the maximum
  // wraps to the minimum, and any other type leaves the time unchanged.
  if (type_ == 0) {
    time_ += 1;
    if (time_ > kPunchRemindMaxTime) time_ = kPunchRemindMinTime;
  } else if (type_ == 1) {
    time_ += 0.5;
    if (time_ > kWechatRemindMaxTime) time_ = kWechatRemindMinTime;
  }
}

// Mirrors plus(): stepping below the minimum wraps to the maximum.
void LMPunchReminderSettingView::minus() {
  if (type_ == 0) {
    time_ -= 1;
    if (time_ < kPunchRemindMinTime) time_ = kPunchRemindMaxTime;
  } else if (type_ == 1) {
    time_ -= 0.5;
    if (time_ < kWechatRemindMinTime) time_ = kWechatRemindMaxTime;
  }
}

// Splits fractional hours into hours and rounded minutes; for example, 7.5 gives "07:30".
std::string LMPunchReminderSettingView::timeText() const {
  const double hours = std::floor(time_);
  const auto minutes = static_cast<unsigned long>(std::lround((time_ - hours) * 60));
  char text[32];
  std::snprintf(text, sizeof text, "%02lu:%02lu", static_cast<unsigned long>(hours), minutes);
  return text;
}

// Converts hours to whole minutes, rounded: 7.5 gives 450, and hoursForTimePoint(450) turns it
// back into 7.5.
int64_t LMPunchReminderSettingView::timePointMinutes() const { return std::llround(time_ * 60); }

double LMPunchReminderSettingView::hoursForTimePoint(int64_t timePoint) { return static_cast<double>(timePoint) / 60.0; }

// A mocked reminder gives 1 whatever its enabled flag. Otherwise an enabled reminder gives 3, and
// a disabled or missing flag gives 2.
int LMPunchReminderSettingView::wechatReminderState(const LumWechatReminder& reminder) {
  if (reminder.is_mocked.value_or(false)) return 1;
  return reminder.is_enable.value_or(false) ? 3 : 2;
}

// ---- Notes

LMUserPunchNotesScreen::LMUserPunchNotesScreen(Json arguments)
    : Screen(screens::kUserPunchNotes, std::move(arguments)) {}

// Loads the next page of notes for the optional userId. A "kind" of "commented" or "favored" picks
// that list; "all", a missing kind or any other text loads all notes.
void LMUserPunchNotesScreen::loadNextPage(std::function<void(const OptionalError&)> done) {
  std::optional<std::string> userId;
  if (const Json* id = jsonMember(arguments(), "userId"); id && id->is_string()) userId = id->get<std::string>();
  const Json* kindValue = jsonMember(arguments(), "kind");
  const std::string kind = kindValue && kindValue->is_string() ? kindValue->get<std::string>() : "all";
  std::weak_ptr<LMUserPunchNotesScreen> weak = weakOf(this);
  auto block = [weak, done](ModelResult<LMPunchNote> result, const OptionalError& error) {
    auto self = weak.lock();
    if (self && !error) {
      std::vector<LMPunchNote> page;
      // The reply may be a list or a single note, and either one becomes one page.
      if (auto list = result.takeArray()) page = std::move(*list);
      else if (auto one = result.takeModel()) page.push_back(std::move(*one));
      // Notes already held are filtered out before appending, so overlapping pages add no
      // duplicates.
      std::vector<LMPunchNote> fresh = LMPunchNote::removeDuplicated(page, self->notes_);
      self->notes_.insert(self->notes_.end(), fresh.begin(), fresh.end());
      // The page counter moves only on success, so a failed page is requested again next time.
      ++self->nextPage_;
    }
    // done runs even when the screen is gone, receiving the error or nothing.
    if (done) done(error);
  };
  auto client = LumAPIClient::sharedClient();
  if (kind == "commented") client->commentedPunchNotesForUserId(userId, nextPage_, block);
  else if (kind == "favored") client->favoredPunchNotesForUserId(userId, nextPage_, block);
  else client->punchNotesForLumUserId(userId, nextPage_, block);
}

LMPunchNoteScreen::LMPunchNoteScreen(Json arguments) : Screen(screens::kPunchNote, std::move(arguments)) {}

namespace {

// Accepts a JSON integer or a string holding only a decimal integer. For example, "42" gives 42,
// while "42a", " 42" and "" give nothing.
std::optional<int64_t> integerArgument(const Json& arguments, std::string_view key) {
  const Json* value = jsonMember(arguments, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<int64_t>();
  if (!value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  int64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

// Both ids go through integerArgument, so a missing or malformed id reaches the client as nullopt.
void LMPunchNoteScreen::loadNote(std::function<void(const OptionalError&)> done) {
  std::weak_ptr<LMPunchNoteScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->punchNoteForUserId(
      integerArgument(arguments(), "userId"), integerArgument(arguments(), "punchId"),
      [weak, done](ModelResult<LMPunchNote> result, const OptionalError& error) {
        // A failed request keeps the note already held.
        if (auto self = weak.lock(); self && !error) self->note_ = result.takeModel();
        if (done) done(error);
      });
}

void LMPunchNoteScreen::loadNextComments(std::function<void(const OptionalError&)> done) {
  std::weak_ptr<LMPunchNoteScreen> weak = weakOf(this);
  LumAPIClient::sharedClient()->commentsForPunchNoteId(
      integerArgument(arguments(), "punchId"), nextPage_,
      [weak, done](std::optional<LMObjectsModel<LMPunchNoteComment>> page, const OptionalError& error) {
        auto self = weak.lock();
        // A reply without a page is handled like a failure for the list: nothing is appended and
        // the page counter stays put.
        if (self && !error && page) {
          std::vector<LMPunchNoteComment> fresh = LMPunchNoteComment::removeDuplicated(page->objects, self->comments_);
          self->comments_.insert(self->comments_.end(), fresh.begin(), fresh.end());
          ++self->nextPage_;
        }
        if (done) done(error);
      });
}

// Trims the text first; unchanged text closes the editor without sending a request.
void LMPunchNoteEditor::save(const std::string& text) {
  const std::string trimmed = Global::trimString(text);
  if (trimmed == state_->current) {
    state_->closed = true;  // nothing changed: nothing to send
    return;
  }
  global()->showLoading();
  // The callback holds the shared state rather than the editor, so the result is recorded even if
  // the editor is gone.
  LumAPIClient::sharedClient()->editPunchNoteWithContent(
      trimmed, state_->punchId, [state = state_, trimmed](int64_t, const OptionalError& error) {
        global()->dismissLoading();
        // On failure the editor stays open, and current keeps the old text.
        if (error) return global()->showError(*error);
        global()->showHUB(LMResourceHelper::localizedString("edit_punch_note_successfully"), true);
        // current is updated before closing and before the update callback, so a later save of the
        // same text sends nothing.
        state->current = trimmed;
        state->closed = true;
        if (state->update) state->update(trimmed);
      });
}

}  // namespace lum
