// LMPunchService: the daily check-in flow. It asks the service for the
// day's qualification, shows the unfinished tasks or checks in (with a
// captcha when the service asks for one), opens the completed check-in
// screen, keeps the days that can still be made up, and manages the
// offline check-in page's files and its address.
//
// Status codes of punchStatusWithBlock:
//   0  the qualification request failed
//   1  not qualified yet: tasks unfinished, not checked in
//   2  qualified: tasks finished, not checked in
//   3  already checked in for the day
//
// Screens open through the screen registry (registerPunchScreens() puts
// the real check-in screens in place of their placeholders) and errors show
// through Global. The service is the dispatcher's check-in flow
// (LMPunchFlowStarter) once registerPunchScreens() ran.
//
// Threads: the flow and the delegate run on the main thread (the captcha
// submission hops there when called elsewhere); API blocks arrive on the
// main queue. The address cache and the file work run on the global queue;
// removeCheckinDirectoryWithCompletion's completion runs there, always once.
// Persists the check-in page's address (LMUserInfoStore::setPunchWebviewURL)
// only when it is https on a service host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lum/api/lum_api_client_punch.h"
#include "lum/model/punch/lm_punch_qualification.h"
#include "lum/platform/error.h"
#include "lum/platform/mutex.h"
#include "lum/router/dispatcher_collaborators.h"
#include "lum/ui/captcha_view.h"

namespace lum {

class NavigationController;
class Screen;

inline constexpr const char* LMPunchServicePunchedSuccessfullyNotification =
    "LMPunchServicePunchedSuccessfullyNotification";

enum LMPunchStatus : int64_t {
  LMPunchStatusFailed = 0,
  LMPunchStatusNotQualified = 1,
  LMPunchStatusQualified = 2,
  LMPunchStatusPunched = 3,
};

// Both optional.
class LMPunchServiceDelegate {
 public:
  virtual ~LMPunchServiceDelegate() = default;
  virtual void punchedSuccessfully() {}
  virtual void madeupPunchSuccessfullyForDate(const std::string& date) { (void)date; }
};

class LMPunchService final : public LMPunchFlowStarter,
                             public CaptchaViewDelegate,
                             public std::enable_shared_from_this<LMPunchService> {
 public:
  using StatusBlock =
      std::function<void(int64_t status, std::optional<LMPunchQualification> qualification, const OptionalError& error)>;
  using MakeupStore = std::map<std::string, LMPunchQualification>;

  static std::shared_ptr<LMPunchService> defaultService();

  LMPunchService() = default;
  LMPunchService(const LMPunchService&) = delete;
  LMPunchService& operator=(const LMPunchService&) = delete;

  static void punchStatusWithBlock(StatusBlock block);

  // The whole flow (LMPunchFlowStarter).
  void startPunchInNavController(const std::shared_ptr<NavigationController>& navController) override;
  void punchWithQualification(const LMPunchQualification& qualification,
                              const std::shared_ptr<NavigationController>& InNavController);
  void punchWithQualification(const LMPunchQualification& qualification, const std::optional<std::string>& captchaKey,
                              const std::optional<std::string>& captchaCode,
                              const std::shared_ptr<NavigationController>& InNavController);

  void pushPunchForbiddenWithQualification(const LMPunchQualification& qualification,
                                           const std::shared_ptr<NavigationController>& InNavController);
  void pushPunchDoneWithQualification(const LMPunchQualification& qualification,
                                      const std::shared_ptr<NavigationController>& InNavController);
  void pushPunchBackToPastWithQualification(const LMPunchQualification& qualification, const std::string& pastDays,
                                            std::optional<int64_t> checkinId,
                                            const std::shared_ptr<NavigationController>& InNavController);
  void pushPunchNotesWithUserId(uint64_t userId, const std::shared_ptr<NavigationController>& atNavController);
  void pushPunchNotes(const std::string& kind, uint64_t UserId,
                      const std::shared_ptr<NavigationController>& atNavController);
  void presentPunchNotesWithUserId(uint64_t userId, const std::shared_ptr<NavigationController>& atNavController);
  void presentPunchNotes(const std::string& kind, uint64_t UserId,
                         const std::shared_ptr<NavigationController>& atNavController);

  // The check-in page: its address and its offline copy.
  void cachePunchWebviewURL();
  void preparePunchWebviewFlex();
  std::string webviewDirectoryPath() const;
  std::string checkinDirectoryPath() const;
  std::string indexPath() const;
  std::string indexPathInResources() const;
  void removeCheckinDirectoryWithCompletion(std::function<void()> completion);
  // True for an address the check-in page may be loaded from: https on a
  // service host.
  static bool isAcceptedPunchWebviewURL(const std::string& url);

  // Make-up days.
  void loadPunchMakeupDataWithBlock(std::function<void(std::optional<MakeupStore> store, const OptionalError& error)> block);
  void didFetchPunchMakeup(const MakeupStore& makeup);
  MakeupStore punchMakeupStore() const;

  static bool isAnniversaryForPunchDays(int64_t days);

  // Saves the user's time zone from the device's position (LocationSource,
  // ui/location_source.h). Without a source or a position nothing is sent
  // and the block gets nothing and no error.
  static void updateUserTimeZoneFromLocation(
      std::function<void(std::optional<LumUserTimeZone> zone, const OptionalError& error)> block);

  // Sharing is offered after a check-in.
  bool isPunchShareNeeded() const { return isPunchShareNeeded_; }
  void setPunchShareNeeded(bool needed) { isPunchShareNeeded_ = needed; }

  void setDelegate(std::weak_ptr<LMPunchServiceDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<LMPunchServiceDelegate> delegate() const { return delegate_.lock(); }

  // The captcha view's delegate.
  void verifyViewDidRequestCaptcha(CaptchaView& view) override;
  void verifyView(CaptchaView& view, const std::string& submitWithCaptcha, const std::string& code) override;

 private:
  void showCaptchaFor(const LMPunchQualification& qualification, const std::shared_ptr<NavigationController>& nav);

  bool isPunchShareNeeded_ = true;
  std::weak_ptr<LMPunchServiceDelegate> delegate_;
  mutable Mutex mu_;
  MakeupStore makeup_ LUM_GUARDED_BY(mu_);
  // The captcha's check-in: what it is for and where it goes on.
  std::optional<LMPunchQualification> captchaQualification_;
  std::weak_ptr<NavigationController> captchaNav_;
  std::shared_ptr<CaptchaView> captchaView_;
};

// Registers the check-in screens in place of their placeholders and makes
// the service the dispatcher's check-in flow. Called by startLumFoundation().
void registerPunchScreens();

}  // namespace lum
