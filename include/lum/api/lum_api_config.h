// The configuration of the REST connection and the client's identity.
//
// Built once by the request runner from the shared settings and never
// switched at run time. Hosts come from "/service/apiHost" and
// "/service/webHost"; identity facts from AppBundle and DeviceInfo.
//
// Thread safety: a plain record; copies are independent.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lum {

class LumAPIConfig {
 public:
  std::string scheme = "https";
  std::string apiHost;
  std::string webviewHost;
  std::string apiVersion = "2.3";
  std::string userAgent;

  // A record with the configured hosts and a computed userAgent.
  static LumAPIConfig defaultConfig();
  // The same values as defaultConfig(); nothing in the library uses it.
  static LumAPIConfig debugConfig();

  std::string baseURL() const { return scheme + "://" + apiHost; }
  std::string webviewURL() const { return scheme + "://" + webviewHost; }

  // "lumAgent/1.1 iOS/<os> <app id>/<version> channel/<jailbroken> Apple/<device> Frontend/1.2 api/<api>"
  std::string defaultUserAgent() const;

  // The headers every REST request starts from, in order: "User-Agent",
  // "X-API-VERSION", "Referer", "X-CSRFToken" (empty until the cookie exists)
  // and "X-Appname" (absent when the running app is not of the family).
  std::vector<std::pair<std::string, std::string>> defaultHeaders() const;
};

// The version field of the identity string: "2.1 rv:345" when the short
// version and build differ, the one that exists otherwise; spaces become "_".
std::string identityVersionField(const std::optional<std::string>& shortVersion,
                                 const std::optional<std::string>& buildVersion);

class LumBundleIdUtil {
 public:
  // The app key ("X-Appname" value) of the running app, or nothing.
  static std::optional<std::string> appName();
};

}  // namespace lum
