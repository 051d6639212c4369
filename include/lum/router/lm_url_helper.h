// Decides whether a link may open as a native screen and hands it to the
// router.
//
// A link is routable when (1) its scheme is one of the app family's own
// schemes (LMGlobalClient::validLumioSchemeForURL) or "http" / "https",
// (2) its host is one of the service's hosts (validLumioHostForURL), and
// (3) HHRouter::shared() has a pattern for its routable text
// (appendQueryToPath).
//
// The service's hosts, compared exactly with the parsed host (lowercase, so
// the comparison ignores case; user info such as "www.lumio.test@evil.example"
// is not the host):
//   "/service/webHost" and its bare domain (without a leading "www."),
//   "/service/legacyWebHost" (the vocabulary app's older web host, optional)
//   and its bare domain, "/service/apiHost"; and, when the debug switch
//   "/debug/debuggerOn" is on, the configured API and web-view hosts of
//   LumAPIConfig, compared with "host:port" when the URL names a port.
//
// One shared instance (defaultHelper()), also the singleton factory's
// urlHelper; a host may inject a subclass. Threads: callable from any
// thread; handleURL() runs the route on the main queue (at once when called
// there). Persists nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/json.h"
#include "lum/platform/url.h"

namespace lum {

class LMURLHelper {
 public:
  static std::shared_ptr<LMURLHelper> defaultHelper();

  LMURLHelper() = default;
  virtual ~LMURLHelper() = default;
  LMURLHelper(const LMURLHelper&) = delete;
  LMURLHelper& operator=(const LMURLHelper&) = delete;

  static bool validLumioHostForURL(const URLParts& url);
  static bool validLumioHostForURLString(std::string_view url);

  virtual bool canHandleURL(const URLParts& url);
  bool canHandleURLString(std::string_view url);

  // Routes the link's routable text (HHRouter::callBlock) on the main
  // queue. True when a pattern matches the link (the handler runs, at once
  // on the main thread, else on the main queue's next turn); false when none
  // does or the text is not a URL. The host is not checked here: callers ask
  // canHandleURL() first.
  virtual bool handleURL(const URLParts& url);
  bool handleURLString(std::string_view url);

  // What opening `url` would do, as one JSON object: {"url", "routable"}
  // and either "reason" (why it is not routable, or why the route calls
  // nothing) or "pattern", "operation" and "arguments" (the dispatcher
  // operation of the library's route table). Runs nothing.
  static Json routeDecisionForURLString(std::string_view url);

 private:
  // Why canHandleURL() refuses `url`; nothing when it accepts it.
  static std::optional<std::string> refusalFor(const URLParts& url);
};

}  // namespace lum
