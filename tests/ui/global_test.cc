/*
 * Exercises the Global helper against the recording presentation: error alerts and how they
 * deduplicate, alert answers routed to the main thread, timed short messages, the loading
 * indicator, the bridge module and factory slot, one notification, and the static text helpers.
 * The fixture installs settings, the recording presentation and a manual clock shared through
 * Clock. Tests move that clock forward and drain MainQueue to run work that Global queued, then
 * read what the recorders saw. global_ is declared last, so it is fetched only after settings and
 * presentation are in place.
 */
#include "lum/ui/global.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lum/api/lum_network_error.h"
#include "lum/platform/clock.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/url_error.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/ui/recording_presenters.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

// Member order matters: settings_ reads dir_'s path and global_ is fetched last. The manual clock
// becomes the shared clock in the constructor body.
class GlobalTest : public ::testing::Test {
 protected:
  GlobalTest() : settings_(test::baseSettings(dir_.path().string())), ui_(installRecordingPresentation()) {
    Clock::setShared(clock_);
  }
  // Clears the shared clock so no later code keeps using this fixture's clock once it is
  // destroyed.
  ~GlobalTest() override { Clock::setShared(nullptr); }

  test::TempDir dir_;
  test::ScopedSettings settings_;
  RecordingPresentation ui_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<Global> global_ = Global::sharedGlobal();
};

TEST_F(GlobalTest, ErrorAlertsAreSilentOnlyForCancelledTransfers) {
  // A URL-domain error with code -999 (a cancelled transfer) produces no alert at all.
  global_->showError(Error::make(kURLErrorDomain, -999, "cancelled"));
  EXPECT_TRUE(ui_.alerts->alerts().empty());

  // The network domain's -999 is a failed upload: the user hears of it.
  global_->showError(LumNetworkError::networkErrorWithType(-999, std::string("上传失败")));
  // The explicit title variant gets a single OK button, and its tag is still the error code.
  global_->showAlertViewWithError(Error::make(kURLErrorDomain, -1001, "timed out"), "网络");
  const auto alerts = ui_.alerts->alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0]->message(), "上传失败");
  EXPECT_EQ(alerts[0]->tag(), -999);
  EXPECT_EQ(alerts[0]->title(), "");
  EXPECT_EQ(alerts[1]->title(), "网络");
  EXPECT_EQ(alerts[1]->buttonTitles(), std::vector<std::string>{"OK"});
  EXPECT_EQ(alerts[1]->tag(), -1001);
}

// Four calls produce three alerts. Only the exact repeat is held back while its first copy is up;
// a change of message or of code counts as a new alert.
TEST_F(GlobalTest, AnErrorAlertIsUpOnceAtATime) {
  const Error error = Error::make("com.lumio.error.network", 404, "没有找到");
  global_->showError(error);
  global_->showError(error);
  // Same code, other message; same message, other code: both new.
  global_->showError(Error::make("com.lumio.error.network", 404, "另一个"));
  global_->showError(Error::make("com.lumio.error.network", 500, "没有找到"));
  ASSERT_EQ(ui_.alerts->alerts().size(), 3u);

  // Once answered, the same alert may come back.
  ui_.alerts->alerts()[0]->answer(0);
  EXPECT_EQ(global_->visibleAlerts().size(), 2u);
  global_->showError(error);
  EXPECT_EQ(ui_.alerts->alerts().size(), 4u);

  // Taken down by tag: no answer, and it may come back too.
  global_->dismissAlertsWithTag(404, false);
  EXPECT_EQ(ui_.alerts->dismissedAlerts().size(), 2u);
  EXPECT_EQ(global_->visibleAlerts().size(), 1u);
}

TEST_F(GlobalTest, AlertAnswersRunOnceOnTheMainThread) {
  std::vector<int> answers;
  std::atomic<bool> onMain{false};
  // There are three buttons, a cancel title and two others, so valid indexes are 0 to 2. Tag 1001
  // is echoed on the alert.
  global_->showAlertViewWithTitle("", "punch_task_open_lectra", std::string("lumio_apps_cancel"),
                                  {"about_lumio_gazetta_name", "about_lumio_lectra_name"}, 1001, [&](int index) {
                                    onMain = MainQueue::isMainThread();
                                    answers.push_back(index);
                                  });
  auto alert = ui_.alerts->lastAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->tag(), 1001);
  // An index past the last button is ignored and the alert stays up.
  alert->answer(3);  // no such button
  EXPECT_TRUE(alert->isVisible());
  // Answering from another thread only queues the callback. The later answer(1) is ignored because
  // the alert was already answered, so after the drain the callback has run once, on the main
  // thread, with index 2.
  std::thread tapper([alert] { alert->answer(2); });
  tapper.join();
  alert->answer(1);  // too late
  EXPECT_TRUE(answers.empty());
  MainQueue::shared()->drain();
  EXPECT_EQ(answers, std::vector<int>{2});
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(global_->visibleAlerts().empty());
}

TEST_F(GlobalTest, ShortMessagesHideAfterTheirTime) {
  // A success message gets the checkmark image and 0.8 s; a failure message gets no image and 2.0
  // s. showHUD gives its own duration of 5 s.
  global_->showHUB("已保存", true);
  global_->showHUB("保存失败", false);
  global_->showHUD("稍等", 5);
  const auto shown = ui_.alerts->messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].imageName, "37x-Checkmark");
  EXPECT_EQ(shown[0].seconds, 0.8);
  EXPECT_EQ(shown[1].imageName, "");
  EXPECT_EQ(shown[1].seconds, 2.0);

  // Clock trace: at 799 ms nothing is hidden, at 800 ms the first message hides, at 2000 ms the
  // second, and at 5000 ms the third.
  clock_->advance(std::chrono::milliseconds(799));
  MainQueue::shared()->drain();
  EXPECT_TRUE(ui_.alerts->hiddenMessages().empty());
  clock_->advance(std::chrono::milliseconds(1));
  MainQueue::shared()->drain();
  EXPECT_EQ(ui_.alerts->hiddenMessages(), std::vector<uint64_t>{shown[0].id});
  clock_->advance(std::chrono::milliseconds(1200));
  MainQueue::shared()->drain();
  EXPECT_EQ(ui_.alerts->hiddenMessages(), (std::vector<uint64_t>{shown[0].id, shown[1].id}));
  clock_->advance(std::chrono::seconds(3));
  MainQueue::shared()->drain();
  EXPECT_EQ(ui_.alerts->hiddenMessages().size(), 3u);
}

TEST_F(GlobalTest, LoadingIndicatorFromAnyThread) {
  // Called from a worker thread, the show is only queued. The recorder sees nothing until the main
  // queue is drained.
  std::thread worker([this] { global_->showLoadingWithMessage("加载中"); });
  worker.join();
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());  // queued to the main thread
  MainQueue::shared()->drain();
  EXPECT_TRUE(global_->isLoadingVisible());
  global_->dismissLoading();
  // The second dismiss finds nothing up and records nothing, so loadingDismissals stays at 1.
  global_->dismissLoading();  // nothing up: nothing to take down
  global_->showLoading();
  // showLoading without text is recorded as std::nullopt, after the "加载中" entry.
  EXPECT_EQ(ui_.alerts->loadingShows(), (std::vector<std::optional<std::string>>{"加载中", std::nullopt}));
  EXPECT_EQ(ui_.alerts->loadingDismissals(), 1u);
  EXPECT_TRUE(ui_.alerts->isLoadingVisible());
}

TEST_F(GlobalTest, BridgeModuleAndFactorySlot) {
  // The fixture started the library: the module and the slot's default are in.
  EXPECT_EQ(LMSingletonFactory::defaultFactory().LMGlobal<Global>(), Global::sharedGlobal());
  auto& bridge = NativeModuleRegistry::shared();
  const auto module = bridge.module("Global");
  ASSERT_TRUE(module);
  std::vector<std::string> signatures;
  for (const auto& method : module->methods) signatures.push_back(method.signature);
  // The four exported methods are listed in this order, by signature.
  EXPECT_EQ(signatures, (std::vector<std::string>{"rct_showErrorMessage:(NSString *)errorMessage",
                                                  "rct_showLoadingMessage:(NSString *)loadingMessage",
                                                  "rct_showLoading", "rct_dismissLoading"}));
  // Called from the bridge's method queue: the work lands on the main thread.
  std::thread methodQueue([&] {
    EXPECT_FALSE(bridge.call("Global", "rct_showLoadingMessage", Json::array({"稍候"}), nullptr));
    EXPECT_FALSE(bridge.call("Global", "rct_dismissLoading", Json::array(), nullptr));
    EXPECT_FALSE(bridge.call("Global", "rct_showErrorMessage", Json::array({"出错了"}), nullptr));
  });
  methodQueue.join();
  MainQueue::shared()->drain();
  EXPECT_EQ(ui_.lines(), (std::vector<std::string>{"loading \"稍候\"", "loading done", "alert \"\" \"出错了\" [OK]"}));

  // A host's own helper wins over the default.
  auto own = std::make_shared<Global>();
  LMSingletonFactory::defaultFactory().setLMGlobal<Global>(own);
  EXPECT_EQ(LMSingletonFactory::defaultFactory().LMGlobal<Global>(), own);
}

TEST_F(GlobalTest, StartTaskForSelfPostsItsNotification) {
  int posted = 0;
  // The count is checked with no drain in between, so the notification is posted synchronously and
  // exactly once.
  ScopedObserver observer(NotificationCenter::defaultCenter(), kLumStartSelfTaskNotification,
                          [&](const Notification&) { ++posted; });
  global_->startTaskForSelf();
  EXPECT_EQ(posted, 1);
}

TEST(GlobalTextTest, Helpers) {
  // Each row gives the expected results of validateEmail, validateUsername and isWord for one
  // text.
  struct Case {
    const char* text;
    bool email, username, word;
  };
  const Case cases[] = {
      {"someone@lumio.test", true, false, false},
      {"a.b+c@mail.example.com", true, false, false},
      {"someone@lumio.museum", false, false, false},  // a top-level name of 2 to 4 letters only
      {"someone@lumio", false, false, false},
      {"x someone@lumio.test", false, false, false},
      {"user_01", false, true, false},
      {"user-01", false, false, false},
      {"", false, false, false},
      {"don't", false, false, true},
      {"a", false, true, true},
      {"word's'", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Global::validateEmail(c.text), c.email);
    EXPECT_EQ(Global::validateUsername(c.text), c.username);
    EXPECT_EQ(Global::isWord(c.text), c.word);
  }
  // Trimming removes ASCII whitespace and U+3000 at both ends and keeps the inner space.
  // All-whitespace input becomes "".
  EXPECT_EQ(Global::trimString(" \t\n 你好 world\u3000\r\n"), "你好 world");
  EXPECT_EQ(Global::trimString(" \n "), "");
  // Real tags are removed, while "<>" between the numbers survives unchanged.
  EXPECT_EQ(Global::stringByStrippingHTML("<p>Hi <b>there</b></p> 1 <> 2"), "Hi there 1 <> 2");
  {
    // Tags, then a run of "<" whose search runs out of its step budget: the
    // pass gives up as a whole and says so, rather than stopping half-way
    // as if the text ended there.
    LogCapture log;
    // 200,000 '<' characters follow one real tag pair. The input comes back unchanged, not partly
    // stripped, and a log line names the function and its step budget.
    const std::string hostile = "<b>x</b>" + std::string(200'000, '<');
    EXPECT_EQ(Global::stringByStrippingHTML(hostile), hostile);
    EXPECT_TRUE(log.contains("stringByStrippingHTML"));
    EXPECT_TRUE(log.contains("step budget"));
  }

  // The error has domain LMNetwork and code 0, and the message serves as both the description and
  // the recovery suggestion.
  const Error error = Global::noNetworkErrorWithMessage("没有网络");
  EXPECT_EQ(error.domain, "LMNetwork");
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(error.localizedDescription(), "没有网络");
  EXPECT_EQ(error.userInfo["NSLocalizedRecoverySuggestion"], "没有网络");
}

}  // namespace
}  // namespace lum
