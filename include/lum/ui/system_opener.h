// The system opener: what the platform's application object does with URLs
// that leave the app. It answers whether a URL can be opened (a sibling
// app's scheme counts only when that app is installed), opens URLs and app
// schemes, shows a page in the in-app browser over a screen, and opens
// app-store pages.
//
// Installed schemes: "http" and "https" can always be opened; another
// scheme only when it is listed in the settings value
// "/system/installedSchemes" (an array of scheme names, compared without
// regard to case), or given with setInstalledSchemes(), which replaces the
// settings' list. So tests and the demo say which sibling apps exist.
//
// App-store pages live on the settings' "/system/appStoreHost" (default
// "itunes.apple.com"), over https.
//
// Implementations: RecordingSystemOpener (recording_presenters.h) and
// ConsoleSystemOpener (console_presenters.h); a host supplies its own.
//
// Threads: may be called from any thread. Persists nothing.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "lum/platform/mutex.h"

namespace lum {

class Screen;

// The product page of an app-store identifier: "https://<host>/app/id<id>".
std::string appStoreProductURL(std::string_view appStoreId);
// Its review page: "https://<host>/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=<id>&pageNumber=0&sortOrdering=1&type=Purple+Software&mt=8".
std::string appStoreReviewURL(std::string_view appStoreId);

class SystemOpener {
 public:
  SystemOpener() = default;
  virtual ~SystemOpener() = default;
  SystemOpener(const SystemOpener&) = delete;
  SystemOpener& operator=(const SystemOpener&) = delete;

  // Whether the system can open `url` (see above). A text that is not an
  // absolute URL cannot be opened.
  virtual bool canOpenURL(std::string_view url) const;
  // Opens `url` when it can be opened and answers true; else answers false
  // and opens nothing.
  virtual bool openURL(std::string_view url) = 0;
  // Shows `url` (http or https) in the in-app browser over `over`; answers
  // false, showing nothing, for any other URL.
  virtual bool presentInAppBrowser(std::string_view url, const std::shared_ptr<Screen>& over) = 0;

  // openURL() of the app-store product or review page.
  bool openAppStoreProductPage(std::string_view appStoreId) { return openURL(appStoreProductURL(appStoreId)); }
  bool openAppStoreReviewPage(std::string_view appStoreId) { return openURL(appStoreReviewURL(appStoreId)); }

  // Replaces the installed schemes of the settings; nothing goes back to them.
  void setInstalledSchemes(std::optional<std::set<std::string>> schemes);
  bool isSchemeInstalled(std::string_view scheme) const;

 private:
  mutable Mutex mu_;
  std::optional<std::set<std::string>> installed_ LUM_GUARDED_BY(mu_);  // lowercased
};

}  // namespace lum
