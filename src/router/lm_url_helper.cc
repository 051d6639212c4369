/*
 * Decides whether a URL belongs to the service and hands routable ones to the shared HHRouter. A
 * URL is accepted when its scheme is http, https or one the global client accepts, its host is one
 * of the configured web, legacy web or API hosts, and its path plus query has a route.
 * refusalFor() returns the reason text for the first check that fails, in that order. handleURL()
 * runs the matched block through the main queue, and routeDecisionForURLString() reports as JSON
 * what a URL would do, without doing it.
 */
#include "lum/router/lm_url_helper.h"

#include <vector>

#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_config.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/settings.h"
#include "lum/router/hh_router.h"
#include "lum/router/lum_router.h"
#include "lum/router/url_convert.h"

namespace lum {

namespace {

// Lowercases ASCII letters only; every other byte is kept.
std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The host and, for "www." hosts, the bare domain.
void addWithBareDomain(std::vector<std::string>& hosts, const std::string& host) {
  if (host.empty()) return;
  hosts.push_back(lowercase(host));
  if (host.size() > 4 && lowercase(host.substr(0, 4)) == "www.") hosts.push_back(lowercase(host.substr(4)));
}

}  // namespace

std::shared_ptr<LMURLHelper> LMURLHelper::defaultHelper() {
  static const auto helper = std::make_shared<LMURLHelper>();
  return helper;
}

bool LMURLHelper::validLumioHostForURL(const URLParts& url) {
  if (url.host.empty()) return false;
  const auto settings = Settings::shared();
  std::vector<std::string> hosts;
  addWithBareDomain(hosts, settings->string("/service/webHost"));
  addWithBareDomain(hosts, settings->string("/service/legacyWebHost"));
  if (auto api = settings->string("/service/apiHost"); !api.empty()) hosts.push_back(lowercase(api));
  for (const auto& host : hosts) {
    // The URL's host is compared as it stands against the lowercased names.
    if (url.host == host) return true;
  }
  if (settings->boolean("/debug/debuggerOn")) {
    const LumAPIConfig config = LumAPIConfig::defaultConfig();
    // With the debugger on, the config's hosts may carry a port: host "dev" with port 8080 is
    // compared as "dev:8080", and a negative port means none.
    const std::string named = url.port >= 0 ? url.host + ":" + std::to_string(url.port) : url.host;
    if (named == lowercase(config.apiHost) || named == lowercase(config.webviewHost)) return true;
  }
  return false;
}

bool LMURLHelper::validLumioHostForURLString(std::string_view url) {
  const auto parts = parseURL(url);
  return parts && validLumioHostForURL(*parts);
}

std::optional<std::string> LMURLHelper::refusalFor(const URLParts& url) {
  const bool web = url.scheme == "http" || url.scheme == "https";
  if (!web && !LMGlobalClient::validLumioSchemeForURL(url.toString())) return "the scheme \"" + url.scheme + "\" is not one of the apps'";
  if (!validLumioHostForURL(url)) return "the host \"" + url.host + "\" is not one of the service's";
  // The route text is the URL path with its query appended, the form the router matches.
  const std::string route = appendQueryToPath(url);
  if (!HHRouter::shared().canRoute(route)) return "no route matches \"" + route + "\"";
  return std::nullopt;
}

bool LMURLHelper::canHandleURL(const URLParts& url) { return !refusalFor(url).has_value(); }

bool LMURLHelper::canHandleURLString(std::string_view url) {
  const auto parts = parseURL(url);
  return parts && canHandleURL(*parts);
}

bool LMURLHelper::handleURL(const URLParts& url) {
  std::string route = appendQueryToPath(url);
  // Only the route is checked here; canHandleURL adds the scheme and host checks. True means the
  // block was handed to the main queue, not that the block returned true.
  if (!HHRouter::shared().canRoute(route)) return false;
  MainQueue::shared()->runOrAsync([route = std::move(route)] { HHRouter::shared().callBlock(route); });
  return true;
}

bool LMURLHelper::handleURLString(std::string_view url) {
  const auto parts = parseURL(url);
  return parts && handleURL(*parts);
}

Json LMURLHelper::routeDecisionForURLString(std::string_view text) {
  Json out = {{"url", std::string(text)}, {"routable", false}};
  const auto url = parseURL(text);
  if (!url) {
    out["reason"] = "not a URL";
    return out;
  }
  if (auto refusal = refusalFor(*url)) {
    out["reason"] = *refusal;
    return out;
  }
  // Routable follows the earlier checks alone. The library table may still not know the pattern,
  // or may refuse its argument; either way the reason goes into "reason" while "routable" stays
  // true.
  out["routable"] = true;
  const auto match = HHRouter::shared().match(appendQueryToPath(*url));
  const auto decision = match ? LumRouter::decisionForMatch(*match) : std::nullopt;
  if (!decision) {
    out["reason"] = "the route is not one of the library's table";
    if (match) out["pattern"] = match->pattern;
    return out;
  }
  out["pattern"] = decision->pattern;
  out["operation"] = decision->operation;
  out["arguments"] = decision->arguments;
  if (decision->refusal) out["reason"] = *decision->refusal;
  return out;
}

}  // namespace lum
