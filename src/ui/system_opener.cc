/*
 * Builds App Store links on a host taken from settings, and decides whether a URL can be opened.
 * Web URLs only need a host. Any other scheme must be installed, which is judged by an override
 * set through setInstalledSchemes or, failing that, by the settings list, both compared
 * case-insensitively.
 */
#include "lum/ui/system_opener.h"

#include <algorithm>
#include <cctype>

#include "lum/platform/settings.h"
#include "lum/platform/url.h"

namespace lum {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The settings value wins; the literal host is only the fallback.
std::string appStoreHost() { return Settings::shared()->string("/system/appStoreHost", "itunes.apple.com"); }

}  // namespace

std::string appStoreProductURL(std::string_view appStoreId) {
  // The id is percent-encoded, so no character in it can change the path.
  return "https://" + appStoreHost() + "/app/id" + percentEncodeComponent(appStoreId);
}

std::string appStoreReviewURL(std::string_view appStoreId) {
  return "https://" + appStoreHost() + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=" +
         percentEncodeComponent(appStoreId) + "&pageNumber=0&sortOrdering=1&type=Purple+Software&mt=8";
}

bool SystemOpener::canOpenURL(std::string_view url) const {
  const auto parts = parseURL(url);
  // Unparseable or scheme-less URLs cannot be opened.
  if (!parts || parts->scheme.empty()) return false;
  // http and https need a host but no installed scheme.
  if (parts->scheme == "http" || parts->scheme == "https") return !parts->host.empty();
  return isSchemeInstalled(parts->scheme);
}

void SystemOpener::setInstalledSchemes(std::optional<std::set<std::string>> schemes) {
  // Passing nullopt removes the override, so the settings list is used again.
  std::optional<std::set<std::string>> lowercased;
  if (schemes) {
    lowercased.emplace();
    for (const auto& scheme : *schemes) lowercased->insert(lowered(scheme));
  }
  MutexLock lock(mu_);
  installed_ = std::move(lowercased);
}

bool SystemOpener::isSchemeInstalled(std::string_view scheme) const {
  const std::string wanted = lowered(scheme);
  // An empty scheme never counts as installed.
  if (wanted.empty()) return false;
  {
    MutexLock lock(mu_);
    // Once set, the override alone decides, even when it is an empty set.
    if (installed_) return installed_->count(wanted) != 0;
  }
  const Json* list = Settings::shared()->find("/system/installedSchemes");
  // A missing or non-array setting means nothing is installed; non-string items are skipped.
  if (!list || !list->is_array()) return false;
  return std::any_of(list->begin(), list->end(),
                     [&](const Json& item) { return item.is_string() && lowered(item.get<std::string>()) == wanted; });
}

}  // namespace lum
