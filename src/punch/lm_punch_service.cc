/*
 * Runs the daily check-in ("punch") flow. It asks the API for today's qualification, then either
 * punches straight away, shows a captcha first, or pushes the done or forbidden screen. The
 * captcha path keeps the qualification, the navigation controller and the view in members, so that
 * verifyView can finish the punch later. The file also keeps the check-in web page's address and
 * offline copy, and keeps a mutex-guarded store of make-up days. It also sends the user's GPS time
 * zone and registers the punch screens with the screen registry. Most network answers come back
 * through weak self pointers, so a released service simply drops them.
 */
#include "lum/punch/lm_punch_service.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/resources.h"
#include "lum/platform/url.h"
#include "lum/punch/lm_punch_collaborators.h"
#include "lum/punch/lm_punch_screens.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/location_source.h"
#include "lum/ui/presentation.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum {
namespace {

std::shared_ptr<Global> global() { return Global::sharedGlobal(); }

}  // namespace

std::shared_ptr<LMPunchService> LMPunchService::defaultService() {
  // The holder is heap-allocated and never freed, so it outlives static destruction; every caller
  // shares the one service built by the factory.
  static auto* shared = new LazyShared<LMPunchService>([] { return std::make_shared<LMPunchService>(); });
  return shared->get();
}

// Maps the qualification answer to a status. An error gives Failed along with any model that came
// back. Otherwise checked gives Punched, then finished gives Qualified, and anything else gives
// NotQualified. Checked is tested first, so checked=true with finished=true yields Punched.
void LMPunchService::punchStatusWithBlock(StatusBlock block) {
  LumAPIClient::sharedClient()->checkForPunchQualificationWithBlock(
      [block = std::move(block)](ModelResult<LMPunchQualification> result, const OptionalError& error) {
        if (!block) return;
        std::optional<LMPunchQualification> q = result.takeModel();
        if (error) return block(LMPunchStatusFailed, std::move(q), error);
        if (!q) {
          // A success without a usable answer is no qualification either.
          return block(LMPunchStatusFailed, std::nullopt,
                       LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
        }
        if (q->checked.value_or(false)) return block(LMPunchStatusPunched, std::move(q), std::nullopt);
        if (q->finished.value_or(false)) return block(LMPunchStatusQualified, std::move(q), std::nullopt);
        block(LMPunchStatusNotQualified, std::move(q), std::nullopt);
      });
}

void LMPunchService::startPunchInNavController(const std::shared_ptr<NavigationController>& navController) {
  // The spinner is dismissed in the callback before the weak self check, so it clears even if the
  // service is gone.
  global()->showLoading();
  std::weak_ptr<LMPunchService> weak = weak_from_this();
  punchStatusWithBlock([weak, navController](int64_t status, std::optional<LMPunchQualification> q,
                                             const OptionalError& error) {
    global()->dismissLoading();
    auto self = weak.lock();
    if (!self) return;
    // Failed always carries an error from punchStatusWithBlock, so the user sees it; a missing
    // model with no error returns silently.
    if (error || !q || status == LMPunchStatusFailed) {
      if (error) global()->showError(*error);
      return;
    }
    switch (status) {
      case LMPunchStatusQualified: return self->punchWithQualification(*q, navController);
      case LMPunchStatusPunched: return self->pushPunchDoneWithQualification(*q, navController);
      case LMPunchStatusNotQualified: return self->pushPunchForbiddenWithQualification(*q, navController);
      default: return;
    }
  });
}

void LMPunchService::punchWithQualification(const LMPunchQualification& qualification,
                                            const std::shared_ptr<NavigationController>& InNavController) {
  // A required captcha detours through showCaptchaFor; verifyView resumes at the four-argument
  // overload with the entered key and code.
  if (qualification.need_captcha.value_or(false)) return showCaptchaFor(qualification, InNavController);
  punchWithQualification(qualification, std::nullopt, std::nullopt, InNavController);
}

void LMPunchService::showCaptchaFor(const LMPunchQualification& qualification,
                                    const std::shared_ptr<NavigationController>& nav) {
  // These three members are the state verifyView reads later; a second captcha before submission
  // overwrites them.
  captchaQualification_ = qualification;
  captchaNav_ = nav;
  captchaView_ = Presentation::shared().captcha()->showCaptchaView(qualification.json(), nav, weak_from_this());
  std::weak_ptr<CaptchaView> view = captchaView_;
  LumAPIClient::sharedClient()->getCaptchaWithBlock([view](const std::optional<Json>& data, const OptionalError& error) {
    // Unlike the refresh at verifyViewDidRequestCaptcha, a failed first load shows the error even
    // if the view has already closed.
    if (error) return global()->showError(*error);
    auto shown = view.lock();
    if (!shown || !data || !data->is_object()) return;
    shown->setCaptcha(jsonString(*data, "image_url").value_or(""), jsonString(*data, "key").value_or(""));
  });
}

void LMPunchService::verifyViewDidRequestCaptcha(CaptchaView& view) {
  // Only the view this service is currently showing gets refreshed; any other view gets an empty
  // weak pointer, so its answer is dropped.
  std::weak_ptr<CaptchaView> weak = captchaView_.get() == &view ? std::weak_ptr<CaptchaView>(captchaView_)
                                                                : std::weak_ptr<CaptchaView>();
  LumAPIClient::sharedClient()->getCaptchaWithBlock([weak](const std::optional<Json>& data, const OptionalError& error) {
    auto shown = weak.lock();
    if (error || !shown || !data || !data->is_object()) return;  // a failed refresh keeps the picture
    shown->setCaptcha(jsonString(*data, "image_url").value_or(""), jsonString(*data, "key").value_or(""));
  });
}

void LMPunchService::verifyView(CaptchaView&, const std::string& submitWithCaptcha, const std::string& code) {
  std::weak_ptr<LMPunchService> weak = weak_from_this();
  // The work touches the captcha members and dismisses the view, so it goes through the main
  // queue.
  MainQueue::shared()->runOrAsync([weak, key = submitWithCaptcha, code] {
    auto self = weak.lock();
    if (!self || !self->captchaQualification_) return;
    // The controller is held weakly; if it is gone, nav is null and the punch is still sent, but
    // no screen is pushed.
    auto nav = self->captchaNav_.lock();
    if (self->captchaView_) self->captchaView_->dismiss();
    self->punchWithQualification(*self->captchaQualification_, key, code, nav);
  });
}

void LMPunchService::punchWithQualification(const LMPunchQualification& qualification,
                                            const std::optional<std::string>& captchaKey,
                                            const std::optional<std::string>& captchaCode,
                                            const std::shared_ptr<NavigationController>& InNavController) {
  global()->showLoading();
  std::weak_ptr<LMPunchService> weak = weak_from_this();
  // The content is always empty; on the no-captcha path the key and code are nullopt.
  LumAPIClient::sharedClient()->punchWithContent(
      std::string(), captchaKey, captchaCode,
      [weak, qualification, nav = InNavController](ModelResult<LMPunchQualification> result,
                                                   const OptionalError& error) {
        global()->dismissLoading();
        if (error) return global()->showError(*error);
        auto self = weak.lock();
        if (!self) return;
        std::optional<LMPunchQualification> answered = result.takeModel();
        // A success without a model falls back to the qualification sent. The delegate is told
        // only after the navigation and never on error.
        self->pushPunchDoneWithQualification(answered ? *answered : qualification, nav);
        if (auto delegate = self->delegate_.lock()) delegate->punchedSuccessfully();
      });
}

void LMPunchService::pushPunchForbiddenWithQualification(const LMPunchQualification& qualification,
                                                         const std::shared_ptr<NavigationController>& InNavController) {
  if (!InNavController) return;
  auto screen = ScreenRegistry::shared().make(screens::kPunch, {{"qualification", qualification.json()}});
  if (screen) InNavController->pushViewController(screen, true);
}

void LMPunchService::pushPunchDoneWithQualification(const LMPunchQualification& qualification,
                                                    const std::shared_ptr<NavigationController>& InNavController) {
  if (!InNavController) return;
  auto home = ScreenRegistry::shared().make(screens::kQAHome);
  auto done = ScreenRegistry::shared().make(screens::kPunchDone, {{"qualification", qualification.json()}});
  // The current stack is kept, with QA home and then done appended, so going back from the done
  // screen lands on QA home. A screen the registry cannot make is skipped.
  std::vector<std::shared_ptr<Screen>> stack = InNavController->viewControllers();
  if (home) stack.push_back(home);
  if (done) stack.push_back(done);
  InNavController->setViewControllers(std::move(stack), true);
  // The done screen's viewDidLoad is called directly after the stack is set.
  if (auto page = std::dynamic_pointer_cast<LMPunchDoneScreen>(done)) page->viewDidLoad();
}

void LMPunchService::pushPunchBackToPastWithQualification(const LMPunchQualification& qualification,
                                                          const std::string& pastDays,
                                                          std::optional<int64_t> checkinId,
                                                          const std::shared_ptr<NavigationController>& InNavController) {
  if (!InNavController) return;
  Json arguments{{"qualification", qualification.json()}, {"pastDays", pastDays}};
  // checkinId is added only when present, so the screen sees no key rather than a null.
  if (checkinId) arguments["checkinId"] = *checkinId;
  auto screen = ScreenRegistry::shared().make(screens::kPunchBackToPast, arguments);
  if (screen) InNavController->pushViewController(screen, true);
}

namespace {

std::shared_ptr<Screen> notesScreen(const std::string& kind, uint64_t userId) {
  // The id goes to the screen as a decimal string, for example 42 becomes "42".
  return ScreenRegistry::shared().make(screens::kUserPunchNotes, {{"userId", std::to_string(userId)}, {"kind", kind}});
}

}  // namespace

void LMPunchService::pushPunchNotesWithUserId(uint64_t userId,
                                              const std::shared_ptr<NavigationController>& atNavController) {
  pushPunchNotes("all", userId, atNavController);
}

void LMPunchService::pushPunchNotes(const std::string& kind, uint64_t UserId,
                                    const std::shared_ptr<NavigationController>& atNavController) {
  if (!atNavController) return;
  if (auto screen = notesScreen(kind, UserId)) atNavController->pushViewController(screen, true);
}

void LMPunchService::presentPunchNotesWithUserId(uint64_t userId,
                                                 const std::shared_ptr<NavigationController>& atNavController) {
  presentPunchNotes("all", userId, atNavController);
}

void LMPunchService::presentPunchNotes(const std::string& kind, uint64_t UserId,
                                       const std::shared_ptr<NavigationController>& atNavController) {
  if (!atNavController) return;
  if (auto screen = notesScreen(kind, UserId)) {
    // Unlike pushPunchNotes, the notes screen is wrapped in a new navigation controller and shown
    // modally.
    atNavController->presentViewController(std::make_shared<NavigationController>(screen), true);
  }
}

// ---- The check-in page

bool LMPunchService::isAcceptedPunchWebviewURL(const std::string& url) {
  // A URL is accepted only if it parses, uses https, has a non-empty host, and passes
  // LMGlobalClient's host check.
  auto parts = parseURL(url);
  return parts && parts->scheme == "https" && !parts->host.empty() && LMGlobalClient::validLumioHostForURL(url);
}

void LMPunchService::cachePunchWebviewURL() {
  // Fetch errors are ignored; the address is parsed and rebuilt on a background queue, so a
  // relative or rejected address leaves the stored one unchanged.
  LumAPIClient::sharedClient()->getPunchWebviewURLWithBlock([](std::optional<std::string> url, const OptionalError&) {
    if (!url) return;
    DispatchQueue::global()->async([url = std::move(*url)] {
      auto parts = parseURL(url);
      if (!parts || !parts->isAbsolute()) return;
      const std::string absolute = parts->toString();
      if (!isAcceptedPunchWebviewURL(absolute)) {
        Log::line("check-in page: refused an address that is not https on a service host");
        return;
      }
      // The store is written only when the normalized address differs from the saved one.
      if (LMUserInfoStore::punchWebviewURL() != absolute) LMUserInfoStore::setPunchWebviewURL(absolute);
    });
  });
}

std::string LMPunchService::webviewDirectoryPath() const { return LMPunchCollaborators::pageSource()->localRoot(); }
// With a local root of "/r", the directory is "/r/checkin/" and indexPath is
// "/r/checkin/index.html".
std::string LMPunchService::checkinDirectoryPath() const { return webviewDirectoryPath() + "/checkin/"; }
std::string LMPunchService::indexPath() const { return checkinDirectoryPath() + "index.html"; }
std::string LMPunchService::indexPathInResources() const {
  // Points at the copy bundled with the app, not at the downloaded one under the page source's
  // root.
  return LMResourceHelper::pathForResource("webview/") + "checkin/index.html";
}

void LMPunchService::preparePunchWebviewFlex() {
  const std::string index = indexPath();
  DispatchQueue::global()->async([index] {
    std::error_code ec;
    // An error from exists counts as missing, so an unreadable index also starts an update check.
    if (!std::filesystem::exists(index, ec)) LMPunchCollaborators::pageSource()->startUpdateCheck();
  });
}

void LMPunchService::removeCheckinDirectoryWithCompletion(std::function<void()> completion) {
  const std::string directory = checkinDirectoryPath();
  DispatchQueue::global()->async([directory, completion = std::move(completion)] {
    std::error_code ec;
    // A missing path or an is_directory error skips removal; remove_all failures are only logged.
    if (std::filesystem::is_directory(directory, ec)) {
      std::filesystem::remove_all(directory, ec);
      if (ec) Log::line("check-in page: could not remove the offline copy: ", ec.message());
    }
    // Called whether or not there was anything to remove.
    if (completion) completion();
  });
}

// ---- Make-up days

void LMPunchService::loadPunchMakeupDataWithBlock(
    std::function<void(std::optional<MakeupStore> store, const OptionalError& error)> block) {
  std::weak_ptr<LMPunchService> weak = weak_from_this();
  LumAPIClient::sharedClient()->loadPunchMakeupDataWithBlock(
      [weak, block = std::move(block)](std::optional<MakeupStore> makeup, const OptionalError& error) {
        auto self = weak.lock();
        // A missing answer or a released service hands back nullopt with the API error, which may
        // itself be empty.
        if (!makeup || !self) {
          if (block) block(std::nullopt, error);
          return;
        }
        self->didFetchPunchMakeup(*makeup);
        // The caller gets the filtered copy from the store, not the raw answer.
        if (block) block(self->punchMakeupStore(), std::nullopt);
      });
}

void LMPunchService::didFetchPunchMakeup(const MakeupStore& makeup) {
  Log::line("did fetch punch make up data");
  const std::optional<std::string> today = LMUserInfoStore::getSessionDate();
  MakeupStore kept;
  // Filtering happens outside the lock and only the swap holds mu_. Today's session date is
  // skipped, and only days that are finished but not checked are kept. For example, finished=true
  // and checked=false is kept, while checked=true is dropped.
  for (const auto& [day, q] : makeup) {
    if (today && day == *today) continue;
    if (q.finished.value_or(false) && !q.checked.value_or(false)) kept.emplace(day, q);
  }
  MutexLock lock(mu_);
  makeup_.swap(kept);
}

LMPunchService::MakeupStore LMPunchService::punchMakeupStore() const {
  MutexLock lock(mu_);
  // Returns a copy taken under the lock, so callers never see a swap half done.
  return makeup_;
}

bool LMPunchService::isAnniversaryForPunchDays(int64_t days) {
  if (days <= 0) return false;
  // Days 1, 7, 30, 50, 100 and 150 are true; 0, negatives and 60 are false.
  return days == 1 || days == 7 || days == 30 || days % 50 == 0;
}

void LMPunchService::updateUserTimeZoneFromLocation(
    std::function<void(std::optional<LumUserTimeZone> zone, const OptionalError& error)> block) {
  auto source = LocationSource::shared();
  std::optional<GeoPosition> position = source ? source->currentPosition() : std::nullopt;
  // With no source, no position, or a NaN or infinite coordinate, the block gets two nullopts and
  // no request is made.
  if (!position || !std::isfinite(position->latitude) || !std::isfinite(position->longitude)) {
    if (block) block(std::nullopt, std::nullopt);
    return;
  }
  LumAPIClient::sharedClient()->updateUserTimeZoneInfoWithGPSString(
      position->gpsString(), [block = std::move(block)](ModelResult<LumUserTimeZone> result, const OptionalError& error) {
        if (block) block(result.takeModel(), error);
      });
}

// ---- Registration

void registerPunchScreens() {
  ScreenRegistry& registry = ScreenRegistry::shared();
  registry.registerScreen(screens::kPunch, [](const Json& a) { return std::make_shared<LMPunchForbiddenScreen>(a); });
  registry.registerScreen(screens::kPunchDone, [](const Json& a) { return std::make_shared<LMPunchDoneScreen>(a); });
  registry.registerScreen(screens::kPunchCalendar,
                          [](const Json& a) { return std::make_shared<LMPunchCalendarScreen>(a); });
  registry.registerScreen(screens::kPunchBackToPast,
                          [](const Json& a) { return std::make_shared<LMPunchBackToPastScreen>(a); });
  registry.registerScreen(screens::kPunchBackToPastSuccess,
                          [](const Json& a) { return std::make_shared<Screen>(screens::kPunchBackToPastSuccess, a); });
  registry.registerScreen(screens::kUserPunchNotes,
                          [](const Json& a) { return std::make_shared<LMUserPunchNotesScreen>(a); });
  registry.registerScreen(screens::kPunchNote, [](const Json& a) { return std::make_shared<LMPunchNoteScreen>(a); });
  // This creates the default service if it does not yet exist, and installs it as the dispatcher's
  // punch flow.
  LMDispatcherCollaborators::setPunchFlow(LMPunchService::defaultService());
}

}  // namespace lum
