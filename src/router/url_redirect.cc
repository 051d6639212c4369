/*
 * Resolves the service's tracking links by fetching them through one lazily built HTTP session,
 * then routes the resulting URL to an in-app handler, a pushed web page or the external opener.
 * handleRedirectInController picks the route; for a tracking link it goes through
 * handleURLTrackWithCompletion, which wraps analyseRedirectedURL with a loading indicator and ends
 * in openURL. The tracking session is shared process-wide under a mutex and dropped on singleton
 * reset, so the next fetch builds a fresh one from the current settings. Completions run on the
 * main queue.
 */
#include "lum/router/url_redirect.h"

#include "lum/platform/http_session.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"
#include "lum/platform/user_defaults.h"
#include "lum/router/lm_controller_dispatcher.h"
#include "lum/router/lm_url_helper.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/ui/global.h"
#include "lum/ui/presentation.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum {

namespace {

// The session is null until the first tracking fetch and again after each singleton reset.
struct TrackSession {
  Mutex mu;
  std::shared_ptr<HttpSession> session LUM_GUARDED_BY(mu);
};

// The holder is allocated once and never freed. The reset hook declares `old` before taking the
// lock, so the lock is released before the old session is destroyed.
TrackSession& trackSessionHolder() {
  static auto* holder = [] {
    auto* created = new TrackSession;
    registerSingletonReset([created] {
      std::shared_ptr<HttpSession> old;
      MutexLock lock(created->mu);
      std::swap(old, created->session);
    });
    return created;
  }();
  return *holder;
}

// No cookie jar: a tracking hop never carries the user's session.
std::shared_ptr<HttpSession> trackSession() {
  auto& holder = trackSessionHolder();
  MutexLock lock(holder.mu);
  // Built on first use with the current settings, a redirect cap of kMaxTrackRedirects and
  // completions on the main queue; later calls share the same session until a reset clears it.
  if (!holder.session) {
    HttpSessionConfig config = HttpSessionConfig::fromSettings(*Settings::shared());
    config.maxRedirects = LumURLRedirect::kMaxTrackRedirects;
    config.cookieJar = nullptr;
    config.completionQueue = MainQueue::shared();
    holder.session = std::make_shared<HttpSession>(std::move(config));
  }
  return holder.session;
}

// An object injected into the default factory wins over the shared one, which lets a caller swap
// in its own Global; urlHelper below follows the same rule.
std::shared_ptr<Global> global() {
  if (auto injected = LMSingletonFactory::defaultFactory().LMGlobal<Global>()) return injected;
  return Global::sharedGlobal();
}

std::shared_ptr<LMURLHelper> urlHelper() {
  if (auto injected = LMSingletonFactory::defaultFactory().urlHelper<LMURLHelper>()) return injected;
  return LMURLHelper::defaultHelper();
}

}  // namespace

// Needs exactly four components with the first segment after "/" equal to "track". "/track/a/b"
// passes; "/track/a" counts 3 and "/x/track/a" has "x" second, so both fail. Empty segments from
// "//" are not counted, and the loop stops as soon as a fifth component appears.
bool LumURLRedirect::isTrackURL(const URLParts& url) {
  // Components as the platform counts them: "/" first, then each non-empty segment.
  size_t count = url.path.empty() || url.path.front() != '/' ? 0 : 1;
  std::string_view second;
  size_t start = 0;
  const std::string_view path = url.path;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) {
      if (++count == 2) second = path.substr(start, slash - start);
      if (count > 4) return false;
    }
    start = slash + 1;
  }
  return count == 4 && second == "track";
}

// Only http or https links on a service host are fetched. Anything else, including text that does
// not parse, is handed back unchanged.
void LumURLRedirect::analyseRedirectedURL(const std::string& url, FinalURLBlock completion) {
  const auto parts = parseURL(url);
  const bool fetchable =
      parts && (parts->scheme == "http" || parts->scheme == "https") && LMURLHelper::validLumioHostForURL(*parts);
  if (!fetchable) {
    // Even the unfetched case answers asynchronously on the main queue, so a caller never gets its
    // completion inside this call.
    MainQueue::shared()->async([url, completion = std::move(completion)] {
      if (completion) completion(url);
    });
    return;
  }
  HttpRequest request;
  request.method = "GET";
  request.url = percentEscapeURL(url);
  if (auto agent = UserDefaults::standardUserDefaults()->objectForKey("UserAgent")) {
    if (const std::string* text = agent->string()) request.headers.set("User-Agent", *text);
  }
  request.completionQueue = MainQueue::shared();
  trackSession()->send(std::move(request), [url, completion = std::move(completion)](HttpResponse response,
                                                                                       OptionalError error) {
    // The response's URL is used only when there is no error, a positive status and a non-empty
    // URL; otherwise the original text is passed on.
    const bool answered = !error && response.statusCode > 0 && !response.url.empty();
    if (completion) completion(answered ? response.url : url);
  });
}

// The loading indicator is shown before the fetch and dismissed in its callback. When the final
// URL has an in-app handler, that handler runs and `completion` is never called.
void LumURLRedirect::handleURLTrackWithCompletion(const std::string& url, FinalURLBlock completion) {
  global()->showLoading();
  analyseRedirectedURL(url, [completion = std::move(completion)](const std::string& finalURL) {
    global()->dismissLoading();
    const auto parts = parseURL(finalURL);
    if (parts && urlHelper()->canHandleURL(*parts)) {
      urlHelper()->handleURL(*parts);
      return;
    }
    if (completion) completion(finalURL);
  });
}

void LumURLRedirect::handleRedirectInController(const std::string& url,
                                                const std::shared_ptr<NavigationController>& controller,
                                                bool validateLumioURL) {
  const auto parts = parseURL(url);
  if (parts && urlHelper()->canHandleURL(*parts)) {
    // An in-app URL is handled at once when already on the main queue, otherwise later on it; the
    // parsed parts are copied into the task.
    MainQueue::shared()->runOrAsync([parts = *parts] { urlHelper()->handleURL(parts); });
    return;
  }
  // Only the service's own tracking links are resolved; a foreign one is
  // opened as any foreign link.
  if (parts && isTrackURL(*parts) && LMURLHelper::validLumioHostForURL(*parts)) {
    // The final URL of the fetch goes through openURL with the same controller and validation flag
    // as the original.
    handleURLTrackWithCompletion(url, [controller, validateLumioURL](const std::string& finalURL) {
      openURL(finalURL, controller, validateLumioURL);
    });
    return;
  }
  openURL(url, controller, validateLumioURL);
}

void LumURLRedirect::openURL(const std::string& url, const std::shared_ptr<NavigationController>& InController,
                             bool withValidate) {
  // With validation on, any link off the service's hosts goes to the external opener. Otherwise a
  // web page is pushed only when a controller exists and the dispatcher accepts the URL; in every
  // other case nothing opens.
  MainQueue::shared()->runOrAsync([url, controller = InController, withValidate] {
    if (withValidate && !LMURLHelper::validLumioHostForURLString(url)) {
      if (auto opener = Presentation::shared().opener()) opener->openURL(url);
      return;
    }
    if (!controller || !LMControllerDispatcher::canOpenInWebPage(url)) return;
    controller->pushViewController(ScreenRegistry::shared().make(screens::kWebPage, {{"url", url}}), true);
  });
}

}  // namespace lum
