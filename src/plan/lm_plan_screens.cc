/*
 * Builds the plan flow screens. A home screen loads the user's plans of one type and embeds either
 * an offers screen or the running-plan detail. A conditions screen requires every row to be
 * ticked, and a pay screen either joins the plan or sends the user to buy coins. A detail screen
 * can quit the plan, and a result screen shows the first plan that isn't running. Screens pass the
 * plan type and plan records to each other as JSON arguments. Joining or quitting posts a plan
 * status notification that makes the home screen reload, and network callbacks hold screens weakly
 * so replies are dropped once a screen is gone.
 */
#include "lum/plan/lm_plan_screens.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/notification/lm_notification_service.h"
#include "lum/plan/lm_plan_type.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/resources.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum {
namespace {

// Prefers a client injected through the singleton factory and falls back to the shared client;
// global() below works the same way.
std::shared_ptr<LumAPIClient> apiClient() {
  if (auto injected = LMSingletonFactory::defaultFactory().apiClient<LumAPIClient>()) return injected;
  return LumAPIClient::sharedClient();
}

std::shared_ptr<Global> global() {
  if (auto injected = LMSingletonFactory::defaultFactory().LMGlobal<Global>()) return injected;
  return Global::sharedGlobal();
}

constexpr uint64_t kRunningPlanStatus = 1;

// A plan with no status counts as not running.
bool isRunningPlan(const LMUserPlan& plan) { return plan.status && *plan.status == kRunningPlanStatus; }

// The reply may hold an array or a single record; holding neither gives an empty list.
std::vector<LMUserPlan> plansOf(ModelResult<LMUserPlan> result) {
  if (auto many = result.takeArray()) return std::move(*many);
  if (auto one = result.takeModel()) return {std::move(*one)};
  return {};
}

template <class T>
std::optional<T> recordArgument(const Screen& screen, const char* key) {
  const Json& value = screen.argument(key);
  // A missing or non-object argument gives no record, and the constructors below either fall back
  // to a default record or keep none.
  if (!value.is_object()) return std::nullopt;
  return T::modelWithJSON(value).takeModel();
}

// A whole number without a fraction ("30"), else the shortest text that
// reads back the same ("30.5").
std::string numberText(double value) {
  if (!std::isfinite(value)) return "0";
  // Below 9e15 the cast to int64_t is exact, so 30.0 gives "30"; other values go through %g, which
  // keeps six significant digits, so 1234567.5 gives "1.23457e+06".
  if (value == std::trunc(value) && std::fabs(value) < 9.0e15) return std::to_string(static_cast<int64_t>(value));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// Truncated toward zero; what the pay screen compares.
int64_t wholeCoins(double value) {
  // NaN, infinities and magnitudes outside the int64_t range become 0; otherwise 29.9 gives 29 and
  // -1.5 gives -1.
  if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
  return static_cast<int64_t>(value);
}

std::shared_ptr<NavigationController> stackOf(const Screen& screen, const std::weak_ptr<Screen>& container) {
  // A screen with no stack of its own falls back to its container's stack.
  if (auto own = screen.navigationController()) return own;
  if (auto holder = container.lock()) return holder->navigationController();
  return nullptr;
}

// Replaces `screen` on its stack with `replacement` (kept in place when the
// stack no longer holds it).
void replaceOnStack(const std::shared_ptr<NavigationController>& stack, const Screen* screen,
                    std::shared_ptr<Screen> replacement) {
  std::vector<std::shared_ptr<Screen>> screens;
  for (const auto& s : stack->viewControllers()) {
    // Matched by pointer, so only that screen leaves; the replacement goes on top and the new
    // stack is set animated.
    if (s.get() != screen) screens.push_back(s);
  }
  screens.push_back(std::move(replacement));
  stack->setViewControllers(std::move(screens), true);
}

void postPlanStatusChanged() { NotificationCenter::defaultCenter().post(LumNotifiNamePlanStatusChanged); }

}  // namespace

uint64_t planTypeArgument(const Screen& screen) {
  const std::optional<int64_t> type = jsonInt(screen.arguments(), "type");
  // A missing or negative type gives 0.
  return type && *type >= 0 ? static_cast<uint64_t>(*type) : 0;
}

// ---- Plan home

LMPlanViewController::LMPlanViewController(Json arguments)
    : Screen(screens::kPlan, std::move(arguments)), planType_(planTypeArgument(*this)) {}

void LMPlanViewController::viewDidLoad() {
  setTitle(LMPlanType::navigationTitleWithPlanType(planType_));
  std::weak_ptr<Screen> weak = weak_from_this();
  statusObserver_ =
      ScopedObserver(NotificationCenter::defaultCenter(), LumNotifiNamePlanStatusChanged, [weak](const Notification&) {
        MainQueue::shared()->runOrAsync([weak] {
          if (auto self = std::static_pointer_cast<LMPlanViewController>(weak.lock())) self->loadData();
        });
      });
  loadData();
}

void LMPlanViewController::loadData() {
  // Both children are dropped, so neither old screen is shown while loading.
  intro_.reset();
  detail_.reset();
  content_ = Content::Loading;
  // Each load takes a new serial, so a reply to an earlier load is ignored once a later load has
  // started.
  const uint64_t serial = ++loadSerial_;
  global()->showLoading();
  std::weak_ptr<Screen> weak = weak_from_this();
  apiClient()->userPlansWithType(planType_, [weak, serial](ModelResult<LMUserPlan> result, const OptionalError& error) {
    // Runs before the staleness check, so each showLoading is matched even when the reply is
    // dropped or the screen is gone.
    global()->dismissLoading();
    auto self = std::static_pointer_cast<LMPlanViewController>(weak.lock());
    if (!self || self->loadSerial_ != serial) return;
    if (error) {
      Log::line("plans failed to load: ", describe(*error));
      self->content_ = Content::None;
      return;
    }
    self->showPlans(plansOf(std::move(result)));
  });
}

void LMPlanViewController::showPlans(std::vector<LMUserPlan> plans) {
  std::weak_ptr<Screen> self = weak_from_this();
  // Offers are shown when there is no plan or the first plan isn't running; only an empty list
  // counts as a new user.
  if (plans.empty() || !isRunningPlan(plans.front())) {
    const bool newUser = plans.empty();
    const std::string type = LMPlanType::stringWithPlanType(planType_);
    Json reasons = Json::array();
    // Three reason keys per type, such as "lectra_plan_reason_1" through "lectra_plan_reason_3"
    // for reading, each passed with itself as the fallback text.
    for (int n = 1; n <= 3; ++n) {
      const std::string key = type + "_plan_reason_" + std::to_string(n);
      reasons.push_back(LMResourceHelper::localizedString(key, key));
    }
    intro_ = std::make_shared<LumPlanIntroViewController>(
        Json{{"type", planType_}, {"newUser", newUser}, {"reasons", std::move(reasons)}});
    intro_->setContainer(self);
    content_ = Content::Offers;
    // The offers screen starts fetching its offers at once.
    intro_->viewDidLoad();
    return;
  }
  detail_ = std::make_shared<LumPlanDetailViewController>(
      Json{{"type", planType_}, {"userPlan", plans.front().json()}, {"historyHidden", plans.size() == 1}});
  detail_->setContainer(self);
  content_ = Content::Running;
}

// ---- Offers

LumPlanIntroViewController::LumPlanIntroViewController(Json arguments)
    : Screen(screens::kPlanIntro, std::move(arguments)), planType_(planTypeArgument(*this)) {}

// A missing flag counts as a new user.
bool LumPlanIntroViewController::isNewUser() const { return jsonBool(arguments(), "newUser").value_or(true); }

std::vector<std::string> LumPlanIntroViewController::reasons() const {
  std::vector<std::string> out;
  const Json& list = argument("reasons");
  if (!list.is_array()) return out;
  // Entries that aren't strings are skipped.
  for (const Json& reason : list) {
    if (reason.is_string()) out.push_back(reason.get<std::string>());
  }
  return out;
}

void LumPlanIntroViewController::viewDidLoad() {
  std::weak_ptr<Screen> weak = weak_from_this();
  apiClient()->availablePlan(planType_, planType_ != kLMPlanTypeSentence,
                             [weak](ModelResult<LMPlan> result, const OptionalError& error) {
                               auto self = std::static_pointer_cast<LumPlanIntroViewController>(weak.lock());
                               if (!self) return;
                               // On failure the offers keep whatever they held before.
                               if (error) {
                                 Log::line("plan offers failed to load: ", describe(*error));
                                 return;
                               }
                               if (auto many = result.takeArray()) {
                                 self->plans_ = std::move(*many);
                               } else if (auto one = result.takeModel()) {
                                 self->plans_ = {std::move(*one)};
                               }
                             });
}

bool LumPlanIntroViewController::chooseOffer(size_t index) {
  if (index >= plans_.size()) return false;
  // The offers screen sits inside the plan home, so it uses the container's stack when it has none
  // of its own.
  auto stack = stackOf(*this, container_);
  if (!stack) return false;
  stack->pushViewController(
      std::make_shared<LMPlanConfirmViewController>(Json{{"type", planType_}, {"plan", plans_[index].json()}}), true);
  return true;
}

// ---- Conditions

LMPlanConfirmViewController::LMPlanConfirmViewController(Json arguments)
    : Screen(screens::kPlanConfirm, std::move(arguments)),
      planType_(planTypeArgument(*this)),
      plan_(recordArgument<LMPlan>(*this, "plan").value_or(LMPlan{})) {
  // The type from the arguments overrides whatever type the plan record carried.
  plan_.planType = planType_;
  // One tick box per condition row: four for the sentence plan type, five for the others.
  ticked_ = std::vector<bool>(planType_ == kLMPlanTypeSentence ? 4 : 5, false);
}

std::string LMPlanConfirmViewController::textForRow(size_t row) const {
  if (row >= ticked_.size()) return {};
  // Row 0 shows the plan's price and coin amount, each 0 when missing.
  if (row == 0) {
    return LMResourceHelper::localizedFormat(
        "common_plan_condition_format",
        {numberText(plan_.price.value_or(0)), std::to_string(plan_.coins.value_or(0))});
  }
  // Later rows use keys numbered from 2, so row 1 of listening reads "auris_plan_condition_2",
  // passed with itself as the fallback.
  const std::string key = LMResourceHelper::format(
      "%@_plan_condition_%ld", {LMPlanType::stringWithPlanType(planType_), std::to_string(row + 1)});
  return LMResourceHelper::localizedString(key, key);
}

bool LMPlanConfirmViewController::isRowTicked(size_t row) const { return row < ticked_.size() && ticked_[row]; }

void LMPlanConfirmViewController::toggleRow(size_t row) {
  if (row < ticked_.size()) ticked_[row] = !ticked_[row];
}

bool LMPlanConfirmViewController::isConfirmEnabled() const {
  // Rows start unticked, so each must be toggled once before confirming.
  for (bool t : ticked_) {
    if (!t) return false;
  }
  return true;
}

bool LMPlanConfirmViewController::confirm() {
  if (!isConfirmEnabled()) return false;
  auto stack = navigationController();
  if (!stack) return false;
  auto pay = std::make_shared<LMPlanPayViewController>(Json{{"type", planType_}, {"plan", plan_.json()}});
  // The pay screen takes the conditions screen's place, so going back skips the conditions.
  replaceOnStack(stack, this, pay);
  return true;
}

// ---- Pay

LMPlanPayViewController::LMPlanPayViewController(Json arguments)
    : Screen(screens::kPlanPay, std::move(arguments)),
      planType_(planTypeArgument(*this)),
      plan_(recordArgument<LMPlan>(*this, "plan").value_or(LMPlan{})) {
  plan_.planType = planType_;
  // Run here as well, so the balance text, the choice and the button title are set before the
  // screen first appears.
  viewWillAppear();
}

void LMPlanPayViewController::viewWillAppear() {
  const double balance = LMUserInfoStore::currentBalance();
  balanceText_ = std::to_string(wholeCoins(balance)) + LMResourceHelper::localizedString("common_plan_unit");
  // Compared in whole coins: a balance of 29.9 against a price of 30 is 29 < 30, so recharging is
  // chosen.
  selected_ = wholeCoins(balance) < wholeCoins(plan_.price.value_or(0));
  buttonTitle_ = LMResourceHelper::localizedString(selected_ ? "common_plan_recharge" : "common_plan_buy");
}

std::string LMPlanPayViewController::priceText() const { return numberText(plan_.price.value_or(0)); }

void LMPlanPayViewController::pay() {
  // When short of coins, the coin purchase screen is pushed instead of joining.
  if (selected_) {
    if (auto stack = navigationController()) {
      stack->pushViewController(ScreenRegistry::shared().make(screens::kCoinPurchase), true);
    }
    return;
  }
  // Joining needs the plan's id; without it the missing-argument error is shown and no request is
  // sent.
  if (!plan_.objectId) {
    global()->showError(LumAPIClient::missingArgumentError());
    return;
  }
  global()->showLoading();
  std::weak_ptr<Screen> weak = weak_from_this();
  apiClient()->joinPlanType(planType_, *plan_.objectId, [weak](ModelResult<LMUserPlan>, const OptionalError& error) {
    global()->dismissLoading();
    if (error) return global()->showError(*error);
    // Posted even if this screen is gone, so a loaded plan home still reloads.
    postPlanStatusChanged();
    if (auto self = std::static_pointer_cast<LMPlanPayViewController>(weak.lock())) self->showRunningPlan();
  });
}

void LMPlanPayViewController::showRunningPlan() {
  std::weak_ptr<Screen> weak = weak_from_this();
  const uint64_t type = planType_;
  apiClient()->userPlansWithType(type, [weak, type](ModelResult<LMUserPlan> result, const OptionalError& error) {
    if (error) {
      Log::line("plans failed to load after joining: ", describe(*error));
      return;
    }
    auto self = weak.lock();
    if (!self) return;
    std::vector<LMUserPlan> plans = plansOf(std::move(result));
    // Nothing changes unless the first plan is now running.
    if (plans.empty() || !isRunningPlan(plans.front())) return;
    auto stack = self->navigationController();
    if (!stack) return;
    auto detail = std::make_shared<LumPlanDetailViewController>(
        Json{{"type", type}, {"userPlan", plans.front().json()}, {"historyHidden", plans.size() == 1}});
    // The detail takes the pay screen's place on the stack.
    replaceOnStack(stack, self.get(), detail);
  });
}

// ---- Running plan

LumPlanDetailViewController::LumPlanDetailViewController(Json arguments)
    : Screen(screens::kPlanDetail, std::move(arguments)),
      planType_(planTypeArgument(*this)),
      userPlan_(recordArgument<LMUserPlan>(*this, "userPlan")),
      historyHidden_(jsonBool(this->arguments(), "historyHidden").value_or(false)) {
  // As on the other plan screens, the argument type overrides the record's type.
  if (userPlan_) userPlan_->planType = planType_;
}

bool LumPlanDetailViewController::isRunning() const { return userPlan_ && isRunningPlan(*userPlan_); }

void LumPlanDetailViewController::quitPlan() {
  std::string price;
  // The price stays empty when the plan or its price is missing.
  if (userPlan_ && userPlan_->plan && userPlan_->plan->price) price = numberText(*userPlan_->plan->price);
  const std::string message = LMResourceHelper::localizedFormat(
      "common_plan_exit_alert_confirm_format", {price, LMResourceHelper::localizedString("common_plan_unit")});
  std::weak_ptr<Screen> weak = weak_from_this();
  global()->showAlertViewWithTitle(LMResourceHelper::localizedString("common_plan_menu_exit"), message,
                                   LMResourceHelper::localizedString("lumio_apps_cancel"),
                                   {LMResourceHelper::localizedString("common_plan_exit_alert_confirm")}, 0,
                                   [weak](int buttonIndex) {
                                     // Only button index 1 sends the quit.
                                     if (buttonIndex != 1) return;
                                     if (auto self = std::static_pointer_cast<LumPlanDetailViewController>(weak.lock()))
                                       self->sendQuit();
                                   });
}

void LumPlanDetailViewController::sendQuit() {
  global()->showLoading();
  std::weak_ptr<Screen> weak = weak_from_this();
  apiClient()->quitPlanType(planType_, [weak](ModelResult<LMUserPlan>, const OptionalError& error) {
    global()->dismissLoading();
    if (error) return global()->showError(*error);
    auto self = std::static_pointer_cast<LumPlanDetailViewController>(weak.lock());
    // A detail whose container was never set or is gone counts as standalone.
    const bool contained = self && !self->container_.expired();
    postPlanStatusChanged();
    // Inside the plan home the change notification reloads the home itself.
    if (self && !contained) self->reload();
  });
}

void LumPlanDetailViewController::reload() {
  std::weak_ptr<Screen> weak = weak_from_this();
  apiClient()->userPlansWithType(planType_, [weak](ModelResult<LMUserPlan> result, const OptionalError& error) {
    auto self = std::static_pointer_cast<LumPlanDetailViewController>(weak.lock());
    if (!self) return;
    if (error) {
      Log::line("plan failed to load: ", describe(*error));
      return;
    }
    std::vector<LMUserPlan> plans = plansOf(std::move(result));
    // An empty reply keeps the plan already shown; otherwise the first plan replaces it even if it
    // isn't running.
    if (plans.empty()) return;
    self->userPlan_ = std::move(plans.front());
    self->userPlan_->planType = self->planType_;
    self->historyHidden_ = plans.size() == 1;
  });
}

// ---- Result

LumPlanResultViewController::LumPlanResultViewController(Json arguments)
    : Screen(screens::kPlanResult, std::move(arguments)),
      planType_(LMNotificationService::planTypeForNotificationName(
          jsonString(this->arguments(), "notificationName").value_or(""))) {}

void LumPlanResultViewController::viewDidLoad() {
  std::weak_ptr<Screen> weak = weak_from_this();
  apiClient()->userPlansWithType(planType_, [weak](ModelResult<LMUserPlan> result, const OptionalError& error) {
    // The error is shown even when the screen is already gone.
    if (error) return global()->showError(*error);
    auto self = std::static_pointer_cast<LumPlanResultViewController>(weak.lock());
    if (!self) return;
    // Keeps the first plan that isn't running; if every plan is running, result_ stays unset.
    for (LMUserPlan& plan : plansOf(std::move(result))) {
      if (!isRunningPlan(plan)) {
        self->result_ = std::move(plan);
        return;
      }
    }
  });
}

void registerPlanScreens() {
  ScreenRegistry& registry = ScreenRegistry::shared();
  // Only the home and result screens are registered; the others are built by the screens that lead
  // to them.
  registry.registerScreen(screens::kPlan, [](const Json& a) { return std::make_shared<LMPlanViewController>(a); });
  registry.registerScreen(screens::kPlanResult,
                          [](const Json& a) { return std::make_shared<LumPlanResultViewController>(a); });
}

}  // namespace lum
