// The study-plan screens over the service double, drawn on the recording
// presenters: which content the plan home shows, the offers, the conditions,
// the pay step with its balance rule, joining, quitting and the result.
#include <gtest/gtest.h>

#include "lum/plan/lm_plan_screens.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/resources.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// Builds the success reply the service double sends: status_code 0 with the payload under data.
std::string envelope(const std::string& data) { return R"({"status_code":0,"data":)" + data + "}"; }

// One offer, plan 2. Its price of 30 is what the pay screen compares with the balance, and 30 and
// 300 fill the first condition row.
constexpr const char* kPlan = R"({"id":2,"name":"60天进阶","coins":300,"price":30,"period":60})";

// A user plan around kPlan. With status 1 the home screen shows Running, while status 0 or 2 leads
// to Offers. The result test expects the status-2 entry.
std::string userPlan(int status) {
  return R"({"status":)" + std::to_string(status) + R"(,"date_joined":"2026-12-01","plan":)" + kPlan + "}";
}

// Each test starts with recording presenters installed, user 42 stored, and a stack rooted at a
// HomeViewController screen set as the key window's root. statusChanges_ counts
// LumNotifiNamePlanStatusChanged posts into changes_.
class PlanScreensTest : public test::ApiTest {
 protected:
  // Members are built in declaration order: ui_, stack_, changes_, then the observer. So changes_
  // already holds 0 before the observer's lambda, which captures this, can run.
  PlanScreensTest()
      : ui_(installRecordingPresentation()),
        statusChanges_(NotificationCenter::defaultCenter(), LumNotifiNamePlanStatusChanged,
                       [this](const Notification&) { ++changes_; }) {
    LMUser user;
    user.user_id = 42;
    LMUserInfoStore::storeUser(user, true);
    stack_ = std::make_shared<NavigationController>(std::make_shared<Screen>("HomeViewController"));
    // Screens that push or replace themselves act on this stack, which classes() reads from the
    // bottom up.
    Window::keyWindow().setRootViewController(stack_);
  }

  // Scripts an HTTP 200 reply with no headers and the enveloped data. The tests rescript the same
  // method and path and expect the newer reply.
  void on(const std::string& method, const std::string& path, const std::string& data) {
    service_.on(method, path, ScriptedResponse{200, {}, envelope(data)});
  }
  // Errors still come back as HTTP 200. The failure is status_code 7, and msg is the text the
  // screens put in their alert.
  void onError(const std::string& method, const std::string& path, const std::string& msg) {
    service_.on(method, path, ScriptedResponse{200, {}, R"({"status_code":7,"msg":")" + msg + R"("})"});
  }
  // Waits for `count` requests in all, then lets their blocks run.
  void settle(size_t count) {
    // requestCount counts every request since the test began, so callers pass a running total such
    // as before + n. An ASSERT here returns only from settle, and the test carries on after
    // recording the failure.
    ASSERT_TRUE(waitFor([&] { return service_.requestCount() >= count; }))
        << service_.requestCount() << " of " << count;
    // The predicate never holds, so the main queue runs for the full 250 ms. This gives completion
    // blocks posted after the last request time to run.
    MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(250));
  }
  std::vector<std::string> classes() const {
    std::vector<std::string> out;
    for (const auto& s : stack_->viewControllers()) out.push_back(s->className());
    return out;
  }
  void setBalance(double coins) {
    LMBalance balance;
    balance.balance = coins;
    // Stores the balance the pay screen compares with the price of 30.
    ASSERT_TRUE(LMUserInfoStore::setBalance(&balance));
  }
  std::shared_ptr<LMPlanPayViewController> payScreen(uint64_t type = 0) {
    // The pay screen gets the plan type and kPlan. It is pushed without animation so the stack
    // changes at once.
    auto pay = std::make_shared<LMPlanPayViewController>(Json{{"type", type}, {"plan", Json::parse(kPlan)}});
    stack_->pushViewController(pay, false);
    return pay;
  }

  RecordingPresentation ui_;
  std::shared_ptr<NavigationController> stack_;
  int changes_ = 0;
  ScopedObserver statusChanges_;
};

// The home screen first asks for the user's plans, and only on the way to Offers does it also ask
// for the plan list. That is why the wait is two requests for Offers and one otherwise.
TEST_F(PlanScreensTest, PlanHomeShowsOffersOrTheRunningPlan) {
  using C = LMPlanViewController::Content;
  struct Case {
    const char* name;
    std::string reply;  // empty: an error
    C content;
    bool newUser;
    bool historyHidden;
  };
  // An empty list marks a new user and an ended plan does not. A running plan alone hides the
  // history button, while an extra plan shows it. An error leaves Content::None with no child
  // screen and no alert.
  const Case cases[] = {
      {"no plan", "[]", C::Offers, true, false},
      {"ended plan", "[" + userPlan(2) + "]", C::Offers, false, false},
      {"running plan", "[" + userPlan(1) + "]", C::Running, false, true},
      {"running plan with history", "[" + userPlan(1) + "," + userPlan(0) + "]", C::Running, false, false},
      {"error", "", C::None, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply.empty()) {
      onError("GET", "/api/v1/auris/userplan/", "busy");
    } else {
      on("GET", "/api/v1/auris/userplan/", c.reply);
    }
    on("GET", "/api/v1/auris/plan/", std::string("[") + kPlan + "]");
    auto home = std::dynamic_pointer_cast<LMPlanViewController>(
        ScreenRegistry::shared().make(screens::kPlan, {{"type", 1}}));
    ASSERT_TRUE(home);
    const size_t before = service_.requestCount();
    home->viewDidLoad();
    EXPECT_EQ(home->title(), LMResourceHelper::localizedString("auris_plan_title"));
    // The indicator is up as soon as viewDidLoad returns, before any reply is handled.
    EXPECT_TRUE(ui_.alerts->isLoadingVisible());
    settle(before + (c.content == C::Offers ? 2 : 1));
    EXPECT_FALSE(ui_.alerts->isLoadingVisible());
    EXPECT_EQ(home->content(), c.content);
    EXPECT_TRUE(ui_.alerts->alerts().empty());  // a load error is only logged
    if (c.content == C::Offers) {
      ASSERT_TRUE(home->introViewController());
      EXPECT_EQ(home->introViewController()->isNewUser(), c.newUser);
      EXPECT_EQ(home->introViewController()->reasons().size(), 3u);
      EXPECT_EQ(home->introViewController()->plans().size(), 1u);
    } else {
      EXPECT_FALSE(home->introViewController());
    }
    if (c.content == C::Running) {
      ASSERT_TRUE(home->detailViewController());
      EXPECT_TRUE(home->detailViewController()->isRunning());
      EXPECT_EQ(home->detailViewController()->isHistoryButtonHidden(), c.historyHidden);
    } else {
      EXPECT_FALSE(home->detailViewController());
    }
  }
}

TEST_F(PlanScreensTest, PlanHomeLoadsAgainWhenAPlanChanges) {
  on("GET", "/api/v1/lectra/userplan/", "[" + userPlan(1) + "]");
  // With no type in its config, the screen uses the lectra paths.
  auto home = std::make_shared<LMPlanViewController>(Json::object());
  home->viewDidLoad();
  settle(1);
  ASSERT_EQ(home->content(), LMPlanViewController::Content::Running);

  on("GET", "/api/v1/lectra/userplan/", "[" + userPlan(0) + "]");
  on("GET", "/api/v1/lectra/plan/", "[]");
  // Posting reloads at once: content falls back to Loading and the detail child is dropped before
  // any reply arrives.
  NotificationCenter::defaultCenter().post(LumNotifiNamePlanStatusChanged);
  EXPECT_EQ(home->content(), LMPlanViewController::Content::Loading);
  EXPECT_FALSE(home->detailViewController());
  // Three requests in all: the first load, then the user plans and the plan list of the reload.
  settle(3);
  EXPECT_EQ(home->content(), LMPlanViewController::Content::Offers);
  ASSERT_TRUE(home->introViewController());
  EXPECT_FALSE(home->introViewController()->isNewUser());

  // A screen that is gone stops listening.
  home.reset();
  // After home is released, a post followed by draining the main queue must send nothing new.
  const size_t before = service_.requestCount();
  NotificationCenter::defaultCenter().post(LumNotifiNamePlanStatusChanged);
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), before);
}

TEST_F(PlanScreensTest, OffersAskForChargedPlansExceptSentencesAndOpenTheConditions) {
  // Types map to paths as 0 lectra, 1 auris and 2 phrasa. Only type 2 sends charged_only=0.
  for (uint64_t type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    const std::string name = type == 0 ? "lectra" : type == 1 ? "auris" : "phrasa";
    on("GET", "/api/v1/" + name + "/plan/", std::string("[") + kPlan + "]");
    auto intro = std::make_shared<LumPlanIntroViewController>(Json{{"type", type}});
    const size_t before = service_.requestCount();
    intro->viewDidLoad();
    settle(before + 1);
    EXPECT_EQ(service_.requests().back().queryParam("charged_only"), type == 2 ? "0" : "1");
    ASSERT_EQ(intro->plans().size(), 1u);
    EXPECT_EQ(intro->plans()[0].planType, type);
    // Choosing fails while the intro has no container on the stack.
    EXPECT_FALSE(intro->chooseOffer(0));  // on no stack

    auto home = std::make_shared<LMPlanViewController>(Json{{"type", type}});
    stack_->pushViewController(home, false);
    // With the home pushed and set as container, an index past the single offer fails. Index 0
    // pushes the conditions screen for plan 2.
    intro->setContainer(home);
    EXPECT_FALSE(intro->chooseOffer(1));
    ASSERT_TRUE(intro->chooseOffer(0));
    auto confirm = std::dynamic_pointer_cast<LMPlanConfirmViewController>(stack_->topViewController());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->plan().objectId, 2);
    // The stack goes back to its root so the next type starts from the same screens.
    stack_->popToRootViewControllerAnimated(false);
  }
  // An error leaves the list empty.
  onError("GET", "/api/v1/lectra/plan/", "busy");
  auto intro = std::make_shared<LumPlanIntroViewController>(Json{{"type", 0}});
  const size_t before = service_.requestCount();
  // After an error reply the list stays empty, the only check the error case makes.
  intro->viewDidLoad();
  settle(before + 1);
  EXPECT_TRUE(intro->plans().empty());
}

TEST_F(PlanScreensTest, ConditionsMustAllBeTickedBeforeThePayScreen) {
  struct Case {
    uint64_t type;
    size_t rows;
    std::string lastKey;
  };
  // The last row's key depends on the type, and phrasa has one row fewer. Row 0 is the shared
  // format filled with 30 and 300. A row past the end gives empty text.
  const Case cases[] = {{0, 5, "lectra_plan_condition_5"}, {1, 5, "auris_plan_condition_5"},
                        {2, 4, "phrasa_plan_condition_4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto home = std::make_shared<Screen>("PlanHome");
    stack_->pushViewController(home, false);
    auto confirm =
        std::make_shared<LMPlanConfirmViewController>(Json{{"type", c.type}, {"plan", Json::parse(kPlan)}});
    stack_->pushViewController(confirm, false);
    ASSERT_EQ(confirm->numberOfRows(), c.rows);
    EXPECT_EQ(confirm->textForRow(0), LMResourceHelper::localizedFormat("common_plan_condition_format", {"30", "300"}));
    EXPECT_EQ(confirm->textForRow(c.rows - 1), LMResourceHelper::localizedString(c.lastKey, "missing"));
    EXPECT_EQ(confirm->textForRow(c.rows), "");

    // Every row but the last is ticked, so confirming stays refused until the last row is ticked
    // too.
    for (size_t row = 0; row + 1 < c.rows; ++row) confirm->toggleRow(row);
    EXPECT_FALSE(confirm->isConfirmEnabled());
    EXPECT_FALSE(confirm->confirm());
    confirm->toggleRow(c.rows - 1);
    EXPECT_TRUE(confirm->isConfirmEnabled());
    confirm->toggleRow(0);  // unticking disables again
    EXPECT_FALSE(confirm->isConfirmEnabled());
    confirm->toggleRow(0);
    // Confirming replaces the conditions screen with the pay screen, so PlanHome sits directly
    // below it.
    ASSERT_TRUE(confirm->confirm());
    // Back from the pay screen returns to the offers' screen.
    EXPECT_EQ(classes(), (std::vector<std::string>{"HomeViewController", "PlanHome", screens::kPlanPay}));
    stack_->popToRootViewControllerAnimated(false);
  }
}

TEST_F(PlanScreensTest, PayButtonFollowsTheBalance) {
  struct Case {
    double balance;
    bool selected;
    const char* title;
  };
  // The buy state needs a balance of at least the price, 30, so 30.9 buys and 29.99 asks for a
  // recharge. The balance text is the balance truncated to whole coins plus the unit, so 30.9
  // shows as 30.
  const Case cases[] = {{30, false, "common_plan_buy"}, {30.9, false, "common_plan_buy"},
                        {29.99, true, "common_plan_recharge"}, {0, true, "common_plan_recharge"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balance);
    setBalance(c.balance);
    auto pay = payScreen();
    EXPECT_EQ(pay->isButtonSelected(), c.selected);
    EXPECT_EQ(pay->buttonTitle(), LMResourceHelper::localizedString(c.title));
    EXPECT_EQ(pay->balanceText(),
              std::to_string(static_cast<int64_t>(c.balance)) + LMResourceHelper::localizedString("common_plan_unit"));
    EXPECT_EQ(pay->priceText(), "30");
    stack_->popToRootViewControllerAnimated(false);
  }

  // In the recharge state the button opens the coin purchase screen and
  // sends nothing; after a recharge the screen reads the balance again.
  setBalance(29);
  auto pay = payScreen();
  // In the recharge state, pay pushes the coin purchase screen and sends no request.
  pay->pay();
  EXPECT_EQ(classes().back(), screens::kCoinPurchase);
  EXPECT_EQ(service_.requestCount(), 0u);
  setBalance(300);
  // viewWillAppear reads the stored balance again, and 300 takes the button out of the recharge
  // state.
  pay->viewWillAppear();
  EXPECT_FALSE(pay->isButtonSelected());
}

TEST_F(PlanScreensTest, JoiningShowsTheRunningPlanInPlaceOfThePayScreen) {
  setBalance(30);
  // The POST carries plan_id 2 from kPlan. The GET of user plans that follows is the second
  // request.
  on("POST", "/api/v1/lectra/userplan/", userPlan(1));
  on("GET", "/api/v1/lectra/userplan/", "[" + userPlan(1) + "]");
  auto pay = payScreen();
  pay->pay();
  EXPECT_TRUE(ui_.alerts->isLoadingVisible());
  // After the join the status change is posted once, and the pay screen gives way to the detail
  // screen directly above home.
  settle(2);
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());
  EXPECT_EQ(changes_, 1);
  const auto requests = service_.requests();
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].formField("plan_id"), "2");
  EXPECT_EQ(classes(), (std::vector<std::string>{"HomeViewController", screens::kPlanDetail}));
  auto detail = std::dynamic_pointer_cast<LumPlanDetailViewController>(stack_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->isRunning());
  EXPECT_TRUE(detail->isHistoryButtonHidden());
}

TEST_F(PlanScreensTest, AFailedJoinShowsTheErrorAndStays) {
  setBalance(30);
  // The error's msg becomes the single alert, no status change is posted, and the pay screen stays
  // on top.
  onError("POST", "/api/v1/lectra/userplan/", "金币不足");
  auto pay = payScreen();
  pay->pay();
  settle(1);
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());
  ASSERT_EQ(ui_.alerts->alerts().size(), 1u);
  EXPECT_EQ(ui_.alerts->alerts()[0]->message(), "金币不足");
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(classes().back(), screens::kPlanPay);
}

TEST_F(PlanScreensTest, QuittingAsksThenHidesTheIndicatorWhateverTheOutcome) {
  auto detail = std::make_shared<LumPlanDetailViewController>(
      Json{{"type", 0}, {"userPlan", Json::parse(userPlan(1))}, {"historyHidden", true}});
  stack_->pushViewController(detail, false);

  // Cancelling sends nothing.
  detail->quitPlan();
  // quitPlan first asks in an alert whose message is the exit format filled with the price of 30
  // and the unit. Answer 0 is the cancel button.
  auto alert = ui_.alerts->lastAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), LMResourceHelper::localizedString("common_plan_menu_exit"));
  EXPECT_EQ(alert->message(), LMResourceHelper::localizedFormat("common_plan_exit_alert_confirm_format",
                                                                {"30", LMResourceHelper::localizedString("common_plan_unit")}));
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{LMResourceHelper::localizedString("lumio_apps_cancel"),
                                                              LMResourceHelper::localizedString("common_plan_exit_alert_confirm")}));
  alert->answer(0);
  // Draining the queue after cancelling lets any queued work run before the request count is
  // checked.
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 0u);

  // A failing quit: the indicator shows before the request and hides after;
  // the error is shown and the plan stays.
  onError("PUT", "/api/v1/lectra/userplan/", "稍后再试");
  detail->quitPlan();
  // Answer 1 confirms. The indicator shows before the request goes out.
  ui_.alerts->lastAlert()->answer(1);
  EXPECT_TRUE(ui_.alerts->isLoadingVisible());
  settle(1);
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());
  EXPECT_EQ(ui_.alerts->lastAlert()->message(), "稍后再试");
  EXPECT_TRUE(detail->isRunning());
  EXPECT_EQ(changes_, 0);

  // A quit that succeeds: announced, and the plan is loaded again.
  on("PUT", "/api/v1/lectra/userplan/", userPlan(0));
  on("GET", "/api/v1/lectra/userplan/", "[" + userPlan(0) + "]");
  detail->quitPlan();
  ui_.alerts->lastAlert()->answer(1);
  EXPECT_TRUE(ui_.alerts->isLoadingVisible());
  // Three requests so far: the failed PUT, the successful PUT, and the GET that reloads the plan.
  settle(3);
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(detail->isRunning());
  // Each of the two confirmed quits shows and hides the indicator once.
  EXPECT_EQ(ui_.alerts->loadingShows().size(), 2u);
  EXPECT_EQ(ui_.alerts->loadingDismissals(), 2u);
}

TEST_F(PlanScreensTest, ResultShowsTheFirstEndedPlanOfTheNotificationsType) {
  on("GET", "/api/v1/auris/userplan/", "[" + userPlan(1) + "," + userPlan(2) + "," + userPlan(0) + "]");
  // The dispatcher maps the notification name auris.plan_failed to type 1 and pushes the result
  // screen. Its load then picks the status-2 entry from the three user plans.
  ASSERT_TRUE(LMControllerDispatcher::defaultDispatcher()->openPlanResultForNotificationName("auris.plan_failed"));
  MainQueue::shared()->drain();
  auto result = std::dynamic_pointer_cast<LumPlanResultViewController>(stack_->topViewController());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->planType(), 1u);
  result->viewDidLoad();
  settle(1);
  ASSERT_TRUE(result->result());
  EXPECT_EQ(result->result()->status, 2u);
  EXPECT_EQ(result->result()->planType, 1u);

  onError("GET", "/api/v1/phrasa/userplan/", "没有计划");
  // Built straight from a phrasa notification name, this screen loads from the phrasa path.
  // settle(2) includes the earlier request, and the error leaves no result and shows its msg.
  auto other = std::make_shared<LumPlanResultViewController>(Json{{"notificationName", "phrasa.plan_finished"}});
  other->viewDidLoad();
  settle(2);
  EXPECT_FALSE(other->result());
  EXPECT_EQ(ui_.alerts->lastAlert()->message(), "没有计划");
}

}  // namespace
}  // namespace lum
