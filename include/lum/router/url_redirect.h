// Links that leave the router: tracking links, the in-app web page and the
// system browser (the URL category "Redirect").
//
// A tracking link ("/track/x/y" on a service host) is resolved by a GET that
// follows its redirects, at most kMaxTrackRedirects http/https hops, with
// the "User-Agent" of the user-defaults key "UserAgent" when one is stored;
// links on other hosts are never fetched. The final URL then opens natively
// when LMURLHelper can handle it, else as described for openURL().
//
// Threads: call on the main thread; completions run on the main queue,
// exactly once. The session that resolves tracking links sends no cookies
// and is rebuilt after resetSingletons(). Persists nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lum/platform/url.h"

namespace lum {

class NavigationController;

class LumURLRedirect {
 public:
  static constexpr int kMaxTrackRedirects = 5;
  using FinalURLBlock = std::function<void(const std::string& finalURL)>;

  LumURLRedirect() = delete;

  // The path has exactly 4 components (the leading "/" counting as one) and
  // the second is "track".
  static bool isTrackURL(const URLParts& url);

  // The URL the link ends on after its redirects, or `url` itself when
  // there was no response or it is not a service host's http(s) link.
  static void analyseRedirectedURL(const std::string& url, FinalURLBlock completion);

  // Shows the loading indicator while resolving; routes the final URL when
  // LMURLHelper can handle it, else hands it to `completion`.
  static void handleURLTrackWithCompletion(const std::string& url, FinalURLBlock completion);

  // Routes `url` when LMURLHelper can handle it; else resolves a tracking
  // link and opens where it ends; else openURL().
  static void handleRedirectInController(const std::string& url, const std::shared_ptr<NavigationController>& controller,
                                         bool validateLumioURL);

  // On the main queue: with validation, a URL outside the service's hosts
  // goes to the system opener; otherwise an in-app web page for it is
  // pushed on `InController`. Only http and https URLs (and files of the
  // library's resource folder) open in a web page; others open nothing there.
  static void openURL(const std::string& url, const std::shared_ptr<NavigationController>& InController,
                      bool withValidate);
};

}  // namespace lum
