// Global: the shared display helper (one instance, sharedGlobal(), also the
// singleton factory's LMGlobal slot). It shows alerts with buttons and
// answers, error alerts, the loading indicator and short messages through
// the alert presenter of the shared Presentation, and holds a few text
// helpers. It keeps the alerts it has up, so an alert with the same code and
// message is shown once at a time.
//
// Error display: errors of the transport domain (kURLErrorDomain) with code
// -999 are cancelled requests and show nothing; every other error, also a
// network-domain -999 (a failed upload), is shown.
//
// Threads: the display methods may be called from any thread; the work runs
// on the main thread (at once when already there, else queued). Alert
// answers run on the main thread. Short messages hide on the main queue
// after their time on the shared clock. Persists nothing.
//
// React Native: the module "Global" exports "rct_showErrorMessage:",
// "rct_showLoadingMessage:", "rct_showLoading" and "rct_dismissLoading".
// startLumFoundation() registers it (registerGlobalNativeModule()) and makes
// sharedGlobal() the factory's LMGlobal default (registerGlobalFactoryDefault()).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/mutex.h"
#include "lum/platform/native_module_registry.h"
#include "lum/platform/timer.h"
#include "lum/ui/alert_presenter.h"

namespace lum {

inline constexpr const char* kLumStartSelfTaskNotification = "LumStartSelfTaskNotification";
inline constexpr const char* kGlobalCheckmarkImageName = "37x-Checkmark";
// The domain of noNetworkErrorWithMessage().
inline constexpr const char* kGlobalNoNetworkErrorDomain = "LMNetwork";

class Global : public std::enable_shared_from_this<Global> {
 public:
  static constexpr double kSuccessMessageSeconds = 0.8;
  static constexpr double kFailureMessageSeconds = 2.0;

  static std::shared_ptr<Global> sharedGlobal();

  Global() = default;
  virtual ~Global() = default;
  Global(const Global&) = delete;
  Global& operator=(const Global&) = delete;

  // Alerts. The answer, when given, runs once with the chosen button index
  // (see Alert). `tag` marks the alert (error alerts carry their code).
  void showAlertViewWithMessage(const std::string& message);
  void showAlertViewWithTitle(const std::string& title, const std::string& message,
                              const std::optional<std::string>& cancelButtonTitle,
                              const std::vector<std::string>& otherButtonTitles, int64_t tag = 0,
                              Alert::Answer answer = {});
  // Nothing for a cancelled request; else showAlertViewWithError(error, "").
  void showError(const Error& error);
  // The error's description under `andTitle` with an "OK" button, tagged with
  // the error's code; nothing new while an alert with the same code and the
  // same message is up.
  void showAlertViewWithError(const Error& error, const std::string& andTitle);
  // Takes down every alert up with `tag` (no answer is given).
  void dismissAlertsWithTag(int64_t tag, bool animated);
  // The alerts up now, oldest first (main thread).
  std::vector<std::shared_ptr<Alert>> visibleAlerts() const;

  // The loading indicator.
  void showLoading();
  void showLoadingWithMessage(const std::string& message);
  void dismissLoading();
  bool isLoadingVisible() const;

  // A short message: with the check-mark picture for 0.8 s when `Status` is
  // true, without it for 2.0 s otherwise.
  void showHUB(const std::string& message, bool Status);
  // A short message for `Seconds`.
  void showHUD(const std::string& message, double Seconds);

  // The running app's short display name (LMGlobalClient::appName()).
  std::string getMyAppName() const;
  // Posts "LumStartSelfTaskNotification" (no user info).
  void startTaskForSelf();

  // Text helpers (whole-text ICU matches).
  static bool validateEmail(std::string_view text);
  static bool validateUsername(std::string_view text);
  static std::string trimString(std::string_view text);
  static std::string stringByStrippingHTML(std::string_view text);
  static bool isWord(std::string_view text);
  // Domain "LMNetwork", code 0; the message as description, failure reason,
  // recovery options and recovery suggestion.
  static Error noNetworkErrorWithMessage(const std::string& message);

  // React Native methods; the work runs on the main thread.
  void rct_showErrorMessage(const std::string& errorMessage);
  void rct_showLoadingMessage(const std::string& loadingMessage);
  void rct_showLoading();
  void rct_dismissLoading();


 private:
  void showAlertOnMain(std::shared_ptr<Alert> alert);
  void showMessageOnMain(ShortMessage message);
  void alertClosed(uint64_t id);

  mutable Mutex mu_;
  std::vector<std::shared_ptr<Alert>> alerts_ LUM_GUARDED_BY(mu_);
  bool loading_ LUM_GUARDED_BY(mu_) = false;
  uint64_t nextMessageId_ LUM_GUARDED_BY(mu_) = 0;
  std::map<uint64_t, TimerHandle> messageTimers_ LUM_GUARDED_BY(mu_);
};

inline constexpr const char* kGlobalModuleClassName = "Global";

// The bridge module "Global" (exported under its class name); its methods
// call sharedGlobal().
NativeModule globalNativeModule();
// Registers it on NativeModuleRegistry::shared() (replacing an earlier one).
void registerGlobalNativeModule();
// Makes sharedGlobal() the default of the factory's LMGlobal slot (read as
// LMGlobal<Global>()).
void registerGlobalFactoryDefault();

}  // namespace lum
