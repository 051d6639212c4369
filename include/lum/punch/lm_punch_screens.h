// The check-in screens. Each keeps the class name and the arguments it was
// made with (lum/ui/screen_names.h), so the presenters draw and record them
// like any screen; the logic a user drives lives here and is reached
// through the methods below. Screens make no request when they are made;
// the flow calls viewDidLoad() after showing one, as the platform would.
//
//   LMPunchForbiddenScreen  (kPunch)        the day's unfinished tasks
//   LMPunchDoneScreen       (kPunchDone)    the completed check-in page
//   LMPunchCalendarScreen   (kPunchCalendar) the calendar's time machine
//   LMPunchBackToPastScreen (kPunchBackToPast) checking in for a missed day
//   LMUserPunchNotesScreen  (kUserPunchNotes) a user's notes, page by page
//   LMPunchNoteScreen       (kPunchNote)    one note with its comments
//   LMPunchReminderSettingView              the reminder time pickers
//   LMPunchNoteEditor                       editing a check-in's note
//
// Threads: main thread only, like every screen; API blocks arrive on the
// main queue. Persists through the user store only (the rating bookkeeping,
// the time machine guide flag, the reminders).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/punch/lm_punch_note.h"
#include "lum/model/punch/lm_punch_qualification.h"
#include "lum/model/punch/lum_time_machine.h"
#include "lum/model/punch/lum_wechat_reminder.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/text/styled_text.h"
#include "lum/ui/screen.h"
#include "lum/ui/web_page_presenter.h"

namespace lum::screens {
// Check-in for a missed day {"qualification": {...}, "pastDays": text,
// "checkinId": integer}; its success screen {"date": text, "punchId":
// integer}.
inline constexpr const char* kPunchBackToPast = "LMPunchBackToPastViewController";
inline constexpr const char* kPunchBackToPastSuccess = "LMPunchBackToPastSuccessViewController";
}  // namespace lum::screens

namespace lum {

class NavigationController;

// Fixed texts of the check-in screens.
inline constexpr const char* kPunchShareAsLinkText = "以链接形式分享到朋友圈";
inline constexpr const char* kPunchShareAsImageText = "以图片格式分享到朋友圈";
inline constexpr const char* kTimeMachineNotPunchedText = "完成今天的打卡就可以开启时光机了！";
inline constexpr const char* kTimeMachineReadyText = "时光机能量已经加载完毕！";
inline constexpr const char* kTimeMachinePerfectText = "你从未空缺打卡，简直太完美了，时光机留着以后再用吧";
inline constexpr const char* kTimeMachineTasksLeftText = "请先完成剩余的任务哦";
inline constexpr const char* kTimeMachineTasksLeftButton = "好的";
inline constexpr const char* kPunchShareRulesPath = "/checkin/share/help/";
inline constexpr const char* kPunchScreenshotPath = "/gimp/checkin?is_screenshot=true";
inline constexpr double kPunchScreenshotWidth = 375;
inline constexpr int kTimeMachineDays = 21;

// Starts `task`: the host's own task inside the host app (except reading),
// else the sibling app of its kind; reading asks which app when both the
// book and the news app can open.
void compareWithLocalTaskName(const LMTask& task, const std::optional<std::string>& localTaskName,
                              const std::shared_ptr<Screen>& inController);

class LMPunchForbiddenScreen final : public Screen {
 public:
  explicit LMPunchForbiddenScreen(Json arguments);

  // Tasks in the plan or of the host app: the host's own first, then
  // unfinished before finished. The others: finished before unfinished.
  // Both keep the service's order within each group.
  const std::vector<LMTask>& tasksInPlan() const { return inPlan_; }
  const std::vector<LMTask>& moreTasks() const { return more_; }
  void startTask(const LMTask& task);

 private:
  std::vector<LMTask> inPlan_;
  std::vector<LMTask> more_;
  std::optional<std::string> hostTask_;
};

class LMPunchDoneScreen final : public Screen, public WebViewDelegate {
 public:
  explicit LMPunchDoneScreen(Json arguments);

  // Records the event, loads the check-in page, asks the share type,
  // posts "LMPunchServicePunchedSuccessfullyNotification", offers the
  // WeChat reminder when the service has no binding, and runs the rating
  // prompt rule.
  void viewDidLoad();

  const LMPunchQualification& qualification() const { return qualification_; }
  std::shared_ptr<WebView> webView() const { return webView_; }
  // 0: WeChat Moments as an image, 1: as a link.
  int64_t shareType() const { return shareType_; }
  void toggleShareType();
  // Shows the share panel (fetching the short links first when needed).
  void showSharePanel();
  void openShareRules();
  void quit();

  // The page's navigations: the two native links are handled here, and only
  // when the page showing is the check-in page or the local bundle.
  bool webViewShouldStartLoad(WebView& webView, const WebNavigationRequest& request) override;

  // The rating prompt rule, once per app version (the second completed
  // check-in of a version shows it).
  static void runRatingPromptRule();

 private:
  void loadPage();
  void loadURL(const std::string& url);
  void shareTo(int platform);
  bool isTrustedPage(const std::string& url) const;

  LMPunchQualification qualification_;
  std::shared_ptr<WebView> webView_;
  int64_t shareType_ = 0;
  std::optional<Json> shortLinks_;
  std::string pageOrigin_;  // of the check-in page loaded, when remote
};

class LMPunchCalendarScreen final : public Screen {
 public:
  explicit LMPunchCalendarScreen(Json arguments);

  // The time machine's status, then its start.
  void loadTimeMachineStatus();
  void startTimeMachine();
  // Shows the guide (recorded in the store) and takes it down after 5 s.
  void showTimeMachineGuide();

  const std::string& statusText() const { return statusText_; }
  bool isMachineReady() const { return ready_; }
  bool isStartEnabled() const { return ready_; }
  std::optional<int64_t> numLeft() const { return numLeft_; }
  // Days the progress animation shows completed.
  int progressDays() const { return progressDays_; }
  bool isGuideVisible() const { return guideVisible_; }

 private:
  std::string statusText_;
  bool ready_ = false;
  std::optional<int64_t> numLeft_;
  int progressDays_ = 0;
  bool guideVisible_ = false;
};

class LMPunchBackToPastScreen final : public Screen {
 public:
  explicit LMPunchBackToPastScreen(Json arguments);

  // "你回到了 yyyy年MM月dd日H时 !\n ..." with the day and hour in the accent
  // colour.
  StyledText headerText() const;
  // The day's tasks without the first sentence task.
  const std::vector<LMTask>& tasks() const { return tasks_; }
  void startTask(const LMTask& task);
  // Checks in for the day.
  void punch();

 private:
  LMPunchQualification qualification_;
  std::string pastDays_;
  std::optional<int64_t> checkinId_;
  std::vector<LMTask> tasks_;
};

// The reminder time pickers; time in hours.
class LMPunchReminderSettingView {
 public:
  static constexpr double kPunchRemindMinTime = 5;
  static constexpr double kPunchRemindMaxTime = 23;
  static constexpr double kWechatRemindMinTime = 0;
  static constexpr double kWechatRemindMaxTime = 23.5;

  // 0: the in-app reminder, 1: the WeChat reminder.
  LMPunchReminderSettingView(int type, double time) : type_(type), time_(time) {}

  void plus();
  void minus();
  double time() const { return time_; }
  // "HH:mm".
  std::string timeText() const;
  // The WeChat reminder's minutes for the service.
  int64_t timePointMinutes() const;
  // A received "time_point" in hours.
  static double hoursForTimePoint(int64_t timePoint);
  // 1: not bound, 2: off, 3: on.
  static int wechatReminderState(const LumWechatReminder& reminder);

 private:
  int type_;
  double time_;
};

class LMUserPunchNotesScreen final : public Screen {
 public:
  explicit LMUserPunchNotesScreen(Json arguments);

  // Loads the next page and appends what is not shown yet; `done` runs
  // once with the error, if any.
  void loadNextPage(std::function<void(const OptionalError&)> done = {});
  const std::vector<LMPunchNote>& notes() const { return notes_; }

 private:
  std::vector<LMPunchNote> notes_;
  int64_t nextPage_ = 1;
};

class LMPunchNoteScreen final : public Screen {
 public:
  explicit LMPunchNoteScreen(Json arguments);

  void loadNote(std::function<void(const OptionalError&)> done = {});
  void loadNextComments(std::function<void(const OptionalError&)> done = {});
  const std::optional<LMPunchNote>& note() const { return note_; }
  const std::vector<LMPunchNoteComment>& comments() const { return comments_; }

 private:
  std::optional<LMPunchNote> note_;
  std::vector<LMPunchNoteComment> comments_;
  int64_t nextPage_ = 1;
};

// Editing a check-in's note.
class LMPunchNoteEditor {
 public:
  using UpdatePunchNote = std::function<void(const std::string& note)>;

  LMPunchNoteEditor(int64_t punchId, std::string currentNote, UpdatePunchNote updatePunchNote)
      : state_(std::make_shared<State>(State{punchId, std::move(currentNote), std::move(updatePunchNote), false})) {}

  // Sends the trimmed text unless it equals the current note; closes with
  // the new text on success, stays open on an error. The answer may arrive
  // after the editor is gone.
  void save(const std::string& text);
  bool isClosed() const { return state_->closed; }

 private:
  struct State {
    int64_t punchId;
    std::string current;
    UpdatePunchNote update;
    bool closed;
  };
  std::shared_ptr<State> state_;
};

}  // namespace lum
