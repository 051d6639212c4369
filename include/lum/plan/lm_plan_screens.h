// The study-plan screens. A plan is a paid challenge of one study kind
// (0 reading, 1 listening, 2 sentences): the user picks an offer, confirms
// its conditions, pays its price in coins and then studies through its
// period; the service rules whether it was finished or failed.
//
//   LMPlanViewController         (kPlan)        a type's plan home: the offers
//                                                or the running plan
//   LumPlanIntroViewController   (kPlanIntro)   the offers of a type
//   LMPlanConfirmViewController  (kPlanConfirm) the conditions to tick
//   LMPlanPayViewController      (kPlanPay)     the balance and the pay button
//   LumPlanDetailViewController  (kPlanDetail)  a running plan, with quitting
//   LumPlanResultViewController  (kPlanResult)  the ended plan a notification
//                                                reports
//
// Each screen keeps its class name and arguments, so the presenters draw and
// record it like any screen. Screens make no request when they are made: the
// host calls viewDidLoad() once it shows one, as the platform would; screens
// the flow pushes itself are loaded by the flow. The offers and the running
// plan are shown inside the plan home (children, not pushed); they push on
// the home's stack.
//
// "LumNotifiNamePlanStatusChanged" (no object, no user info) is posted after
// every successful join or quit; the plan home loads again on it.
//
// Texts come from the localized string table. Loading indicators, errors and
// alerts go through the singleton factory's Global, requests through its API
// client.
//
// Threads: main thread only, like every screen; API blocks arrive on the
// main queue. Persists nothing (the coin balance is read from the user
// store).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/plan/lm_plan.h"
#include "lum/model/plan/lm_user_plan.h"
#include "lum/platform/json.h"
#include "lum/platform/notification_center.h"
#include "lum/ui/screen.h"

namespace lum::screens {
// The offers {"type": integer, "newUser": bool, "reasons": [three texts]};
// the conditions and the pay screen {"type": integer, "plan": {...}}; a
// running plan {"type": integer, "userPlan": {...}, "historyHidden": bool}.
inline constexpr const char* kPlanIntro = "LumPlanIntroViewController";
inline constexpr const char* kPlanConfirm = "LMPlanConfirmViewController";
inline constexpr const char* kPlanPay = "LMPlanPayViewController";
inline constexpr const char* kPlanDetail = "LumPlanDetailViewController";
}  // namespace lum::screens

namespace lum {

inline constexpr const char* LumNotifiNamePlanStatusChanged = "LumNotifiNamePlanStatusChanged";

class LumPlanIntroViewController;
class LumPlanDetailViewController;

// The plan type of a screen's "type" argument (0 when absent or not a
// whole number).
uint64_t planTypeArgument(const Screen& screen);

class LMPlanViewController final : public Screen {
 public:
  enum class Content { None, Loading, Offers, Running };

  // {"type": integer}; reading (0) when absent.
  explicit LMPlanViewController(Json arguments);

  uint64_t planType() const { return planType_; }
  // Sets the title, starts observing plan changes and loads.
  void viewDidLoad();
  // Removes the content, then shows the loading indicator and asks for the
  // user's plans: none gives the offers for a new user, an ended first plan
  // the offers for a returning user, else the running plan. An error is
  // logged and leaves the screen empty.
  void loadData();

  Content content() const { return content_; }
  // The offers shown (Content::Offers), or empty.
  std::shared_ptr<LumPlanIntroViewController> introViewController() const { return intro_; }
  // The running plan shown (Content::Running), or empty.
  std::shared_ptr<LumPlanDetailViewController> detailViewController() const { return detail_; }

 private:
  void showPlans(std::vector<LMUserPlan> plans);

  uint64_t planType_;
  Content content_ = Content::None;
  std::shared_ptr<LumPlanIntroViewController> intro_;
  std::shared_ptr<LumPlanDetailViewController> detail_;
  uint64_t loadSerial_ = 0;  // answers of an earlier load are dropped
  ScopedObserver statusObserver_;
};

class LumPlanIntroViewController final : public Screen {
 public:
  explicit LumPlanIntroViewController(Json arguments);

  uint64_t planType() const { return planType_; }
  bool isNewUser() const;
  std::vector<std::string> reasons() const;
  // The screen whose stack it pushes on when it is not on one itself.
  void setContainer(std::weak_ptr<Screen> container) { container_ = std::move(container); }

  // Asks for the offers, charged ones only for every type but sentences. An
  // error is logged and the list stays empty.
  void viewDidLoad();
  const std::vector<LMPlan>& plans() const { return plans_; }
  // Pushes the conditions of offer `index`; false for an index outside the
  // list or without a stack.
  bool chooseOffer(size_t index);

 private:
  uint64_t planType_;
  std::weak_ptr<Screen> container_;
  std::vector<LMPlan> plans_;
};

class LMPlanConfirmViewController final : public Screen {
 public:
  explicit LMPlanConfirmViewController(Json arguments);

  const LMPlan& plan() const { return plan_; }
  // 5 rows for reading and listening plans, 4 for sentence plans.
  size_t numberOfRows() const { return ticked_.size(); }
  // Row 0: the price and the coins ("common_plan_condition_format"); row n:
  // the type's condition n + 1 ("<type>_plan_condition_<n + 1>").
  std::string textForRow(size_t row) const;
  bool isRowTicked(size_t row) const;
  void toggleRow(size_t row);
  // Enabled exactly when every row is ticked.
  bool isConfirmEnabled() const;
  // Opens the pay screen in place of this one (back returns to the offers).
  // False when disabled or not on a stack.
  bool confirm();

 private:
  uint64_t planType_;
  LMPlan plan_;
  std::vector<bool> ticked_;
};

class LMPlanPayViewController final : public Screen {
 public:
  explicit LMPlanPayViewController(Json arguments);

  const LMPlan& plan() const { return plan_; }
  // Reads the balance again (after a recharge, for example).
  void viewWillAppear();
  // The balance followed by the unit ("common_plan_unit"), and the price.
  const std::string& balanceText() const { return balanceText_; }
  std::string priceText() const;
  // "common_plan_buy" when the balance covers the price, else
  // "common_plan_recharge" in the selected state.
  const std::string& buttonTitle() const { return buttonTitle_; }
  bool isButtonSelected() const { return selected_; }
  // The button: in the selected state, opens the coin purchase screen and
  // sends nothing; otherwise joins the plan and, once the service reports it
  // running, shows it in place of this screen.
  void pay();

 private:
  void showRunningPlan();

  uint64_t planType_;
  LMPlan plan_;
  std::string balanceText_;
  std::string buttonTitle_;
  bool selected_ = false;
};

class LumPlanDetailViewController final : public Screen {
 public:
  explicit LumPlanDetailViewController(Json arguments);

  uint64_t planType() const { return planType_; }
  const std::optional<LMUserPlan>& userPlan() const { return userPlan_; }
  // Status 1.
  bool isRunning() const;
  bool isHistoryButtonHidden() const { return historyHidden_; }
  // Set when shown inside the plan home, which loads again by itself after a
  // quit.
  void setContainer(std::weak_ptr<Screen> container) { container_ = std::move(container); }

  // Asks with an alert; its confirm button quits the plan: the loading
  // indicator shows while the request runs and hides whatever its outcome;
  // an error is shown and the plan stays; a success posts the plan change
  // and loads the plan again.
  void quitPlan();
  // Loads the user's plans of the type and shows the first.
  void reload();

 private:
  void sendQuit();

  uint64_t planType_;
  std::optional<LMUserPlan> userPlan_;
  bool historyHidden_ = false;
  std::weak_ptr<Screen> container_;
};

class LumPlanResultViewController final : public Screen {
 public:
  // {"notificationName": text}; the plan type is the one the notification
  // service maps the name to.
  explicit LumPlanResultViewController(Json arguments);

  uint64_t planType() const { return planType_; }
  // Loads the user's plans of the type; the first ended one is the result.
  // An error is shown.
  void viewDidLoad();
  const std::optional<LMUserPlan>& result() const { return result_; }

 private:
  uint64_t planType_;
  std::optional<LMUserPlan> result_;
};

// Puts the plan home and the plan result screen in place of their
// placeholders in the screen registry.
void registerPlanScreens();

}  // namespace lum
