/*
 * Collects UI helpers shared across the app: alerts, a loading indicator, timed short messages and
 * ICU-based text checks. Display calls may come from any thread. They are moved to the main queue
 * with `runOrAsync` and then forwarded to whatever `AlertPresenter` is installed at that moment.
 * Open alerts, the loading flag and message timers are tracked under `mu_`, so the list can be
 * queried and alerts deduplicated and dismissed by tag. A singleton reset swaps in a fresh
 * instance, and callers that already hold the old one keep it.
 */
#include "lum/ui/global.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <chrono>

#include "lum/api/lm_global_client.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/settings.h"
#include "lum/platform/url_error.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/ui/presentation.h"
#include "text/text_regex.h"

namespace lum {
namespace {

using text_internal::SharedRegex;

// The presenter is looked up on each use, so one installed later is picked up. Callers skip the
// call when it is null.
std::shared_ptr<AlertPresenter> presenter() { return Presentation::shared().alerts(); }

bool wholeMatch(const SharedRegex& regex, std::string_view text) {
  // The UTF-8 input is converted to UTF-16 for the ICU regex. The length is cast to `int32_t` as
  // `StringPiece` requires.
  return regex.matches(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
}

std::string utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::shared_ptr<Global>& sharedSlot() {
  // The slot and its mutex are heap-allocated and never freed, so they outlive every static
  // destructor.
  static auto* slot = new std::shared_ptr<Global>(std::make_shared<Global>());
  return *slot;
}

Mutex& sharedMutex() {
  static auto* mu = new Mutex;
  return *mu;
}

}  // namespace

std::shared_ptr<Global> Global::sharedGlobal() {
  // The static initializer registers the reset hook exactly once, on the first call.
  static const bool registered = [] {
    registerSingletonReset([] {
      // `previous` is declared before the lock, so the old instance is destroyed after the mutex
      // is released, not while it is held.
      std::shared_ptr<Global> previous;
      MutexLock lock(sharedMutex());
      previous = std::exchange(sharedSlot(), std::make_shared<Global>());
    });
    return true;
  }();
  (void)registered;
  MutexLock lock(sharedMutex());
  return sharedSlot();
}

// --- Alerts ------------------------------------------------------------------------

void Global::showAlertViewWithMessage(const std::string& message) {
  // This shows an untitled alert with a single "OK" cancel button, tag 0 and no answer callback.
  showAlertViewWithTitle("", message, std::string("OK"), {}, 0, {});
}

void Global::showAlertViewWithTitle(const std::string& title, const std::string& message,
                                    const std::optional<std::string>& cancelButtonTitle,
                                    const std::vector<std::string>& otherButtonTitles, int64_t tag,
                                    Alert::Answer answer) {
  auto alert = std::make_shared<Alert>(title, message, cancelButtonTitle, otherButtonTitles, tag, std::move(answer));
  auto self = shared_from_this();
  // `self` keeps this instance alive until the main queue shows the alert.
  MainQueue::shared()->runOrAsync([self, alert] { self->showAlertOnMain(alert); });
}

void Global::showAlertOnMain(std::shared_ptr<Alert> alert) {
  std::weak_ptr<Global> weak = weak_from_this();
  // The alert holds only a weak reference back. Since `alerts_` holds the alert, a strong one
  // would keep both alive forever.
  alert->onClose_ = [weak](uint64_t id) {
    if (auto self = weak.lock()) self->alertClosed(id);
  };
  {
    MutexLock lock(mu_);
    // The alert is added before the presenter sees it, so an answer given during `showAlert` still
    // finds and removes it.
    alerts_.push_back(alert);
  }
  if (auto p = presenter()) p->showAlert(alert);
}

void Global::alertClosed(uint64_t id) {
  // Declared before the lock, so the removed alert is released after the mutex is unlocked.
  std::shared_ptr<Alert> closed;
  MutexLock lock(mu_);
  for (auto it = alerts_.begin(); it != alerts_.end(); ++it) {
    if ((*it)->id() == id) {
      closed = *it;
      alerts_.erase(it);
      break;
    }
  }
}

void Global::showError(const Error& error) {
  // A cancelled request is no failure to the user. Only the transport's
  // -999 is one: the network domain's -999 is a failed upload.
  if (error.domain == kURLErrorDomain && error.code == -999) return;
  showAlertViewWithError(error, "");
}

void Global::showAlertViewWithError(const Error& error, const std::string& andTitle) {
  // The error code becomes the alert's tag, so `dismissAlertsWithTag(code)` can close error
  // alerts.
  const std::string message = error.localizedDescription();
  const int64_t code = error.code;
  auto self = shared_from_this();
  MainQueue::shared()->runOrAsync([self, message, code, andTitle] {
    {
      MutexLock lock(self->mu_);
      // This deduplicates: while an alert with the same code and message is open, a repeat of that
      // error is not shown again.
      for (const auto& up : self->alerts_) {
        if (up->tag() == code && up->message() == message) return;
      }
    }
    self->showAlertOnMain(std::make_shared<Alert>(andTitle, message, std::string("OK"), std::vector<std::string>{},
                                                  code, Alert::Answer{}));
  });
}

void Global::dismissAlertsWithTag(int64_t tag, bool animated) {
  auto self = shared_from_this();
  MainQueue::shared()->runOrAsync([self, tag, animated] {
    // Matching alerts are collected under the lock, but the presenter is told only after it is
    // released.
    std::vector<std::shared_ptr<Alert>> taken;
    {
      MutexLock lock(self->mu_);
      for (auto it = self->alerts_.begin(); it != self->alerts_.end();) {
        if ((*it)->tag() == tag) {
          taken.push_back(*it);
          it = self->alerts_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& alert : taken) {
      // Marking first means a late button tap on a dismissed alert is ignored.
      alert->markDismissed();
      if (auto p = presenter()) p->dismissAlert(*alert, animated);
    }
  });
}

std::vector<std::shared_ptr<Alert>> Global::visibleAlerts() const {
  MutexLock lock(mu_);
  return alerts_;
}

// --- Loading indicator and short messages ------------------------------------------------

void Global::showLoading() {
  auto self = shared_from_this();
  MainQueue::shared()->runOrAsync([self] {
    {
      MutexLock lock(self->mu_);
      // No count is kept: any number of shows is undone by one `dismissLoading`.
      self->loading_ = true;
    }
    if (auto p = presenter()) p->showLoading(std::nullopt);
  });
}

void Global::showLoadingWithMessage(const std::string& message) {
  auto self = shared_from_this();
  MainQueue::shared()->runOrAsync([self, message] {
    {
      MutexLock lock(self->mu_);
      self->loading_ = true;
    }
    if (auto p = presenter()) p->showLoading(message);
  });
}

void Global::dismissLoading() {
  auto self = shared_from_this();
  MainQueue::shared()->runOrAsync([self] {
    {
      MutexLock lock(self->mu_);
      // When nothing is showing, the presenter is not told to dismiss.
      if (!self->loading_) return;
      self->loading_ = false;
    }
    if (auto p = presenter()) p->dismissLoading();
  });
}

bool Global::isLoadingVisible() const {
  MutexLock lock(mu_);
  return loading_;
}

void Global::showHUB(const std::string& message, bool Status) {
  ShortMessage shown;
  shown.text = message;
  // A success gets the checkmark and the success duration. A failure gets no image and the failure
  // duration.
  shown.imageName = Status ? kGlobalCheckmarkImageName : "";
  shown.seconds = Status ? kSuccessMessageSeconds : kFailureMessageSeconds;
  auto self = shared_from_this();
  MainQueue::shared()->runOrAsync([self, shown] { self->showMessageOnMain(shown); });
}

void Global::showHUD(const std::string& message, double Seconds) {
  ShortMessage shown;
  shown.text = message;
  // Zero and negative durations become 0.
  shown.seconds = Seconds > 0 ? Seconds : 0;
  auto self = shared_from_this();
  MainQueue::shared()->runOrAsync([self, shown] { self->showMessageOnMain(shown); });
}

void Global::showMessageOnMain(ShortMessage message) {
  {
    MutexLock lock(mu_);
    // Ids start at 1 and rise with each message, so each timer entry has its own key.
    message.id = ++nextMessageId_;
  }
  auto p = presenter();
  if (p) p->showMessage(message);
  std::weak_ptr<Global> weak = weak_from_this();
  const Duration delay = secondsToDuration(message.seconds);
  // The timer holds the presenter that showed the message, so the same one hides it even if
  // another is installed meanwhile. The hide still happens after this instance is gone.
  TimerHandle timer = MainQueue::shared()->asyncAfter(delay, [weak, message, p] {
    if (auto self = weak.lock()) {
      MutexLock lock(self->mu_);
      self->messageTimers_.erase(message.id);
    }
    if (p) p->hideMessage(message);
  });
  MutexLock lock(mu_);
  // The timer is kept by message id until it fires and erases itself above.
  messageTimers_[message.id] = timer;
}

// --- Helpers ---------------------------------------------------------------------------

std::string Global::getMyAppName() const { return LMGlobalClient::appName(); }

void Global::startTaskForSelf() { NotificationCenter::defaultCenter().post(kLumStartSelfTaskNotification); }

bool Global::validateEmail(std::string_view text) {
  static const SharedRegex regex("\\A(?:[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4})\\z", 0, "validateEmail");
  return wholeMatch(regex, text);
}

bool Global::validateUsername(std::string_view text) {
  // Only ASCII letters, digits and underscore, at least one: "user_1" passes, while "user-1" and
  // "" fail.
  static const SharedRegex regex("\\A(?:[A-Z0-9a-z_]+)\\z", 0, "validateUsername");
  return wholeMatch(regex, text);
}

bool Global::isWord(std::string_view text) {
  // Letters with at most one run of apostrophes between letters: "don't" passes, while "'tis" and
  // "rock'n'roll" fail.
  static const SharedRegex regex("\\A(?:[a-zA-Z]+[']*[a-zA-Z]+|[a-zA-Z]+)\\z", 0, "isWord");
  return wholeMatch(regex, text);
}

std::string Global::trimString(std::string_view text) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  auto isSpace = [](UChar32 c) { return u_isUWhiteSpace(c) || c == 0x85; };
  int32_t start = 0;
  int32_t end = u.length();
  while (start < end && isSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
  while (end > start) {
    const int32_t previous = u.moveIndex32(end, -1);
    if (!isSpace(u.char32At(previous))) break;
    end = previous;
  }
  return utf8Of(icu::UnicodeString(u, start, end - start));
}

std::string Global::stringByStrippingHTML(std::string_view text) {
  // Everything from a '<' to the next '>' is removed, and entities are left as they are. "a
  // <b>x</b>" becomes "a x", and "1 < 2 > 0" becomes "1  0".
  static const SharedRegex regex("<[^>]+>", 0, "stringByStrippingHTML");
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return utf8Of(regex.replaceAll(u, icu::UnicodeString()));
}

Error Global::noNetworkErrorWithMessage(const std::string& message) {
  // The error uses code 0 in the no-network domain, and the same message fills every user-facing
  // field.
  return Error(kGlobalNoNetworkErrorDomain, 0,
               Json{{kLocalizedDescriptionKey, message},
                    {"NSLocalizedFailureReason", message},
                    {"NSLocalizedRecoveryOptions", Json::array({message})},
                    {"NSLocalizedRecoverySuggestion", message}});
}

// --- React Native --------------------------------------------------------------------------

void Global::rct_showErrorMessage(const std::string& errorMessage) { showAlertViewWithMessage(errorMessage); }
// These bridge entry points forward to the ordinary methods, which already move work to the main
// queue.
void Global::rct_showLoadingMessage(const std::string& loadingMessage) { showLoadingWithMessage(loadingMessage); }
void Global::rct_showLoading() { showLoading(); }
void Global::rct_dismissLoading() { dismissLoading(); }

NativeModule globalNativeModule() {
  // A missing or non-string first argument becomes an empty message rather than an error.
  auto text = [](const Json& arguments) -> std::string {
    if (arguments.is_array() && !arguments.empty() && arguments[0].is_string()) return arguments[0].get<std::string>();
    return {};
  };
  NativeModule module;
  module.className = kGlobalModuleClassName;
  // No response is ever sent through `ResponseSender` for any of these methods.
  module.methods = {
      {"rct_showErrorMessage:(NSString *)errorMessage",
       [text](const Json& arguments, ResponseSender) { Global::sharedGlobal()->rct_showErrorMessage(text(arguments)); }},
      {"rct_showLoadingMessage:(NSString *)loadingMessage",
       [text](const Json& arguments, ResponseSender) { Global::sharedGlobal()->rct_showLoadingMessage(text(arguments)); }},
      {"rct_showLoading", [](const Json&, ResponseSender) { Global::sharedGlobal()->rct_showLoading(); }},
      {"rct_dismissLoading", [](const Json&, ResponseSender) { Global::sharedGlobal()->rct_dismissLoading(); }},
  };
  return module;
}

void registerGlobalNativeModule() { NativeModuleRegistry::shared().registerModule(globalNativeModule()); }

void registerGlobalFactoryDefault() {
  // The factory calls `sharedGlobal` each time, so after a reset it hands out the new instance.
  LMSingletonFactory::registerDefault(LMSingletonFactory::Slot::Global,
                                      [] { return LMFactoryObject::of<Global>(Global::sharedGlobal()); });
}

}  // namespace lum
