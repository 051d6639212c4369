/*
 * Builds the API client's configuration and identity. Hosts come from the shared settings, and the
 * User-Agent is assembled from device and main-bundle facts. The default header list carries that
 * agent, the API version and a referer. The optional X-Appname header is found by matching the
 * bundle identifier, with its ".inhouse" marker stripped, against each app-family product's
 * configured identifier.
 */
#include "lum/api/lum_api_config.h"

#include "lum/api/lum_app_family.h"
#include "lum/platform/app_info.h"
#include "lum/platform/settings.h"

namespace lum {

LumAPIConfig LumAPIConfig::defaultConfig() {
  auto settings = Settings::shared();
  LumAPIConfig c;
  c.apiHost = settings->string("/service/apiHost");
  c.webviewHost = settings->string("/service/webHost");
  c.userAgent = c.defaultUserAgent();
  return c;
}

LumAPIConfig LumAPIConfig::debugConfig() { return defaultConfig(); }

std::string identityVersionField(const std::optional<std::string>& shortVersion,
                                 const std::optional<std::string>& buildVersion) {
  std::string version;
  if (shortVersion && buildVersion) {
    version = *shortVersion == *buildVersion ? *shortVersion : *shortVersion + " rv:" + *buildVersion;
  } else if (shortVersion) {
    version = *shortVersion;
  } else if (buildVersion) {
    version = *buildVersion;
  }
  return replacingSpaces(version);
}

std::string LumAPIConfig::defaultUserAgent() const {
  const DeviceInfo device = DeviceInfo::current();
  const AppBundle bundle = AppBundle::main();
  // Each value is passed through replacingSpaces because User-Agent product tokens are separated
  // by spaces. The channel field is "1" only on a jailbroken device.
  return "lumAgent/1.1 iOS/" + replacingSpaces(device.systemVersion) + " " +
         replacingSpaces(removingInhouse(bundle.bundleIdentifier)) + "/" +
         identityVersionField(bundle.shortVersion, bundle.buildVersion) + " channel/" +
         (device.jailbroken ? "1" : "0") + " Apple/" +
         replacingSpaces(deviceName(device.machine, device.model)) + " Frontend/1.2 api/" + apiVersion;
}

std::vector<std::pair<std::string, std::string>> LumAPIConfig::defaultHeaders() const {
  // X-CSRFToken starts empty. The session manager's stampServiceHeaders overwrites it with the
  // service domain's "csrftoken" cookie once that cookie exists.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"User-Agent", userAgent},
      {"X-API-VERSION", apiVersion},
      {"Referer", baseURL()},
      {"X-CSRFToken", ""},
  };
  // The header is added only when the bundle maps to a family member; otherwise the list keeps its
  // four entries.
  if (auto app = LumBundleIdUtil::appName()) headers.emplace_back("X-Appname", *app);
  return headers;
}

std::optional<std::string> LumBundleIdUtil::appName() {
  auto settings = Settings::shared();
  std::string identifier = AppBundle::main().bundleIdentifier;
  // The vocabulary app's store identifier stands in for a missing bundle
  // identifier; it matches no row of the family.
  if (identifier.empty()) identifier = settings->string("/app/fallbackIdentifier");
  // The marker is stripped before comparing, so an in-house build matches its store product's row.
  identifier = removingInhouse(identifier);
  if (identifier.empty()) return std::nullopt;
  for (const auto& member : lumAppFamily()) {
    if (bundleIdentifierForProduct(member.productKey) == identifier) return std::string(member.appKey);
  }
  return std::nullopt;
}

}  // namespace lum
