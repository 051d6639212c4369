/*
 * Answers questions about a fixed family of six sibling apps and opens them: which one is running,
 * whether another can be launched through its bundle-identifier scheme or an older scheme, and
 * launching it or else opening its app-store page. It also decides which app a web or app link
 * belongs to and reopens the link under that app's scheme. The FamilyApp table holds only keys;
 * bundle identifiers, display names, app-store ids and accepted hosts are looked up through
 * bundleIdentifierForProduct and Settings on every call. All opening goes through Presentation's
 * opener, so with no opener every check and open returns false.
 */
#include "lum/api/lm_global_client.h"

#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "lum/api/lum_app_family.h"
#include "lum/platform/app_info.h"
#include "lum/platform/log.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"
#include "lum/ui/presentation.h"

namespace lum {
namespace {

// One app of the family as this client knows it.
struct FamilyApp {
  // Key for bundleIdentifierForProduct and for the "/app/family/<key>/..." settings paths.
  const char* productKey;
  const char* legacyScheme;  // nullptr: none
  const char* iconImage;
};

// kVocara has no legacy scheme, so its legacy checks are always false.
constexpr FamilyApp kLexio{"lexio", "lumio", "lum_app_icon_lexio"};
constexpr FamilyApp kGazetta{"gazetta", "lumiogazetta", "lum_app_icon_gazetta"};
constexpr FamilyApp kLibra{"libra", "lumiolibra", "lum_app_icon_libra"};
constexpr FamilyApp kPhrasa{"phrasa", "lumiophrasa", "lum_app_icon_phrasa"};
constexpr FamilyApp kAuris{"auris", "lumioauris", "lum_app_icon_auris"};
constexpr FamilyApp kVocara{"vocara", nullptr, "lum_app_icon_vocara"};

std::string lowered(std::string_view text) {
  std::string out(text);
  // The unsigned cast keeps std::tolower defined for bytes above 127; only ASCII letters are
  // lowered.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string bundleIdentifier(const FamilyApp& app) { return bundleIdentifierForProduct(app.productKey); }

// A prefix match, so a running identifier with a suffix such as ".inhouse" still counts; an empty
// (unconfigured) identifier never matches.
bool isRunning(const FamilyApp& app) {
  const std::string own = bundleIdentifier(app);
  return !own.empty() && AppBundle::main().bundleIdentifier.starts_with(own);
}

std::string displayName(const FamilyApp& app) {
  return Settings::shared()->string("/app/family/" + std::string(app.productKey) + "/displayName");
}

std::string appStoreId(const FamilyApp& app) {
  return Settings::shared()->string("/app/family/" + std::string(app.productKey) + "/appStoreId");
}

// May be null; every helper below checks it.
std::shared_ptr<SystemOpener> opener() { return Presentation::shared().opener(); }

bool canOpen(const std::string& url) {
  auto o = opener();
  return o && o->canOpenURL(url);
}

bool open(const std::string& url) {
  auto o = opener();
  return o && o->openURL(url);
}

// "<bundle identifier>://", or empty when the app is not configured.
std::string launchURL(const FamilyApp& app) {
  const std::string id = bundleIdentifier(app);
  return id.empty() ? std::string() : id + "://";
}

// Empty for kVocara.
std::string legacyURL(const FamilyApp& app) {
  return app.legacyScheme ? std::string(app.legacyScheme) + "://" : std::string();
}

bool canLaunch(const FamilyApp& app) {
  const std::string url = launchURL(app);
  return !url.empty() && canOpen(url);
}

bool canLaunchLegacy(const FamilyApp& app) {
  const std::string url = legacyURL(app);
  return !url.empty() && canOpen(url);
}

// Both fail, with a log line, unless the configured app-store id is all digits.
bool update(const FamilyApp& app) { return LMGlobalClient::updateAppForId(appStoreId(app)); }
bool comment(const FamilyApp& app) { return LMGlobalClient::commentAppForId(appStoreId(app)); }

// Tries the bundle-identifier scheme first, then the legacy one, and falls back to the app-store
// page.
bool launch(const FamilyApp& app) {
  if (canLaunch(app)) return open(launchURL(app));
  if (canLaunchLegacy(app)) return open(legacyURL(app));
  return update(app);
}

// updateURL and validLumioSchemeForURL use this order, and the first match wins.
const std::array<const FamilyApp*, 6>& allApps() {
  static const std::array<const FamilyApp*, 6> apps = {&kLexio, &kGazetta, &kLibra, &kPhrasa, &kAuris, &kVocara};
  return apps;
}

// The identifier is lowered before comparing, while the scheme is compared as parseURL gives it.
bool isOwnScheme(const FamilyApp& app, const std::string& scheme) {
  const std::string id = lowered(bundleIdentifier(app));
  return !id.empty() && scheme == id;
}

bool isLegacyScheme(const FamilyApp& app, const std::string& scheme) {
  return app.legacyScheme && scheme == app.legacyScheme;
}

bool validScheme(const FamilyApp& app, std::string_view url) {
  const auto parts = parseURL(url);
  if (!parts || parts->scheme.empty()) return false;
  return isOwnScheme(app, parts->scheme) || isLegacyScheme(app, parts->scheme);
}

// The path components as the platform gives them: "/" first for an absolute
// path, then each non-empty segment, decoded.
std::vector<std::string> pathComponents(const URLParts& parts) {
  std::vector<std::string> components;
  const std::string& path = parts.path;
  if (path.empty()) return components;
  if (path.front() == '/') components.push_back("/");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(percentDecode(std::string_view(path).substr(start, end - start)));
    start = end + 1;
  }
  return components;
}

// Matches the URL's host against the lowered web, API and legacy web hosts from Settings; unset
// hosts are skipped, and an empty host never matches.
bool validHost(const URLParts& parts) {
  if (parts.host.empty()) return false;
  const auto settings = Settings::shared();
  for (const char* key : {"/service/webHost", "/service/apiHost", "/service/legacyWebHost"}) {
    const std::string host = lowered(settings->string(key));
    if (!host.empty() && host == parts.host) return true;
  }
  return false;
}

// Only "http" counts; the host must still be a configured one.
bool isWeb(const URLParts& parts) { return parts.scheme == "http" && validHost(parts); }

// The URL's text after its scheme's ":" (white space around the URL, which
// the parser ignores, left out).
std::string resourceSpecifier(std::string_view url) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!url.empty() && isSpace(url.front())) url.remove_prefix(1);
  while (!url.empty() && isSpace(url.back())) url.remove_suffix(1);
  // Cuts at the first colon; a URL without one yields an empty string.
  const size_t colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(url.substr(colon + 1));
}

bool openFromURL(const FamilyApp& app, std::string_view url) {
  const auto parts = parseURL(url);
  const std::string id = bundleIdentifier(app);
  std::string scheme = id;
  bool legacyOnly = false;
  if (!canLaunch(app) && canLaunchLegacy(app)) {
    scheme = app.legacyScheme;
    legacyOnly = true;
  }
  std::string target;
  // Only a parsed absolute URL keeps its specifier; otherwise the bare launch URL is opened.
  const std::string specifier = parts && parts->isAbsolute() ? resourceSpecifier(url) : std::string();
  if (!scheme.empty() && !specifier.empty()) {
    target = scheme + ":" + specifier;
  } else {
    target = legacyOnly ? legacyURL(app) : launchURL(app);
  }
  if (!target.empty() && canOpen(target)) return open(target);
  // Falls back to the app-store page when the target cannot be opened.
  return update(app);
}

// ASCII digits only; an empty string is rejected, so an unset app-store id fails.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string withoutInhouse() { return removingInhouse(AppBundle::main().bundleIdentifier); }

}  // namespace

// --- Identity ------------------------------------------------------------------

bool LMGlobalClient::isLumioLexio() { return isRunning(kLexio); }
bool LMGlobalClient::isLumioGazetta() { return isRunning(kGazetta); }
bool LMGlobalClient::isLumioLibra() { return isRunning(kLibra); }
bool LMGlobalClient::isLumioPhrasa() { return isRunning(kPhrasa); }
bool LMGlobalClient::isLumioAuris() { return isRunning(kAuris); }
bool LMGlobalClient::isLumioVocara() { return isRunning(kVocara); }

// The first app whose identifier prefixes the running one wins, so this order decides when more
// than one matches; with none, the result is empty.
std::string LMGlobalClient::appName() {
  for (const FamilyApp* app : {&kGazetta, &kLibra, &kPhrasa, &kAuris, &kLexio, &kVocara}) {
    if (isRunning(*app)) return displayName(*app);
  }
  return {};
}

std::optional<std::string> LMGlobalClient::getAppNameForComment() {
  // The app-code table is keyed by the configured identifiers as they stand,
  // so an internal build's ".inhouse" identifier finds nothing.
  const std::string running = AppBundle::main().bundleIdentifier;
  // An empty identifier would otherwise match any product whose identifier is unset.
  if (running.empty()) return std::nullopt;
  for (const LumAppFamilyMember& member : lumAppFamily()) {
    if (bundleIdentifierForProduct(member.productKey) == running) return std::string(member.appCode);
  }
  return std::nullopt;
}

std::optional<std::string> LMGlobalClient::appIconImage() {
  for (const FamilyApp* app : {&kGazetta, &kLibra, &kPhrasa, &kAuris, &kLexio, &kVocara}) {
    if (isRunning(*app)) return std::string(app->iconImage);
  }
  return std::nullopt;
}

// --- Sibling apps ------------------------------------------------------------------

bool LMGlobalClient::canLauchLumioLexio() { return canLaunch(kLexio); }
bool LMGlobalClient::canLauchLumioGazetta() { return canLaunch(kGazetta); }
bool LMGlobalClient::canLauchLumioLibra() { return canLaunch(kLibra); }
bool LMGlobalClient::canLauchLumioPhrasa() { return canLaunch(kPhrasa); }
bool LMGlobalClient::canLauchLumioAuris() { return canLaunch(kAuris); }
bool LMGlobalClient::canLauchLumioVocara() { return canLaunch(kVocara); }

bool LMGlobalClient::canLauchDeprecatedLumioLexio() { return canLaunchLegacy(kLexio); }
bool LMGlobalClient::canLauchDeprecatedLumioGazetta() { return canLaunchLegacy(kGazetta); }
bool LMGlobalClient::canLauchDeprecatedLumioLibra() { return canLaunchLegacy(kLibra); }
bool LMGlobalClient::canLauchDeprecatedLumioPhrasa() { return canLaunchLegacy(kPhrasa); }
bool LMGlobalClient::canLauchDeprecatedLumioAuris() { return canLaunchLegacy(kAuris); }

bool LMGlobalClient::launchLumioLexio() { return launch(kLexio); }
bool LMGlobalClient::launchLumioGazetta() { return launch(kGazetta); }
bool LMGlobalClient::launchLumioLibra() { return launch(kLibra); }
bool LMGlobalClient::launchLumioPhrasa() { return launch(kPhrasa); }
bool LMGlobalClient::launchLumioAuris() { return launch(kAuris); }
bool LMGlobalClient::launchLumioVocara() { return launch(kVocara); }

// Prefers either app's bundle scheme before either legacy scheme, then falls back to kGazetta's
// store page.
bool LMGlobalClient::launchLibraOrGazetta() {
  if (canLaunch(kGazetta)) return open(launchURL(kGazetta));
  if (canLaunch(kLibra)) return open(launchURL(kLibra));
  if (canLaunchLegacy(kGazetta)) return open(legacyURL(kGazetta));
  if (canLaunchLegacy(kLibra)) return open(legacyURL(kLibra));
  return update(kGazetta);
}

namespace {

// Exact, case-sensitive names; "folium" selects kLibra, and an unknown name gives nullptr.
const FamilyApp* appForName(std::string_view name) {
  if (name == "lexio") return &kLexio;
  if (name == "gazetta") return &kGazetta;
  if (name == "folium") return &kLibra;
  if (name == "phrasa") return &kPhrasa;
  if (name == "auris") return &kAuris;
  if (name == "vocara") return &kVocara;
  return nullptr;
}

}  // namespace

// Checks only that the name is known, not that the app is installed.
bool LMGlobalClient::canOpenAppFromName(std::string_view name) { return appForName(name) != nullptr; }

// Unlike launch(), there is no legacy-scheme fallback here.
bool LMGlobalClient::openAppFromName(std::string_view name) {
  const FamilyApp* app = appForName(name);
  if (!app) return false;
  if (canLaunch(*app)) return open(launchURL(*app));
  return update(*app);
}

bool LMGlobalClient::updateLumioLexio() { return update(kLexio); }
bool LMGlobalClient::updateLumioGazetta() { return update(kGazetta); }
bool LMGlobalClient::updateLumioLibra() { return update(kLibra); }
bool LMGlobalClient::updateLumioPhrasa() { return update(kPhrasa); }
bool LMGlobalClient::updateLumioAuris() { return update(kAuris); }
bool LMGlobalClient::updateLumioVocara() { return update(kVocara); }

bool LMGlobalClient::commentLumioLexio() { return comment(kLexio); }
bool LMGlobalClient::commentLumioGazetta() { return comment(kGazetta); }
bool LMGlobalClient::commentLumioLibra() { return comment(kLibra); }
bool LMGlobalClient::commentLumioPhrasa() { return comment(kPhrasa); }
bool LMGlobalClient::commentLumioAuris() { return comment(kAuris); }
bool LMGlobalClient::commentLumioVocara() { return comment(kVocara); }

// The first running app in this order gets its store page; false when none is running.
bool LMGlobalClient::updateCurrentApp() {
  for (const FamilyApp* app : {&kLexio, &kGazetta, &kAuris, &kPhrasa, &kLibra, &kVocara}) {
    if (isRunning(*app)) return update(*app);
  }
  return false;
}

// The app whose own or legacy scheme matches the URL gets its store page; false for any other
// scheme.
bool LMGlobalClient::updateURL(std::string_view url) {
  const auto parts = parseURL(url);
  if (!parts || parts->scheme.empty()) return false;
  for (const FamilyApp* app : allApps()) {
    if (isOwnScheme(*app, parts->scheme) || isLegacyScheme(*app, parts->scheme)) return update(*app);
  }
  return false;
}

bool LMGlobalClient::updateAppForId(std::string_view appStoreId) {
  if (!allDigits(appStoreId)) {
    Log::line("updateAppForId: no app-store identifier");
    return false;
  }
  auto o = opener();
  return o && o->openAppStoreProductPage(appStoreId);
}

bool LMGlobalClient::commentAppForId(std::string_view appStoreId) {
  if (!allDigits(appStoreId)) {
    Log::line("commentAppForId: no app-store identifier");
    return false;
  }
  auto o = opener();
  return o && o->openAppStoreReviewPage(appStoreId);
}

// --- Links ----------------------------------------------------------------------------

bool LMGlobalClient::validLumioHostForURL(std::string_view url) {
  const auto parts = parseURL(url);
  return parts && validHost(*parts);
}

// openURL checks in the same order, so a link several apps accept goes to the first.
bool LMGlobalClient::canOpenURL(std::string_view url) {
  return canOpenLexioFromURL(url) || canOpenGazettaFromURL(url) || canOpenLibraFromURL(url) ||
         canOpenPhrasaFromURL(url) || canOpenVocaraFromURL(url);
}

bool LMGlobalClient::openURL(std::string_view url) {
  if (canOpenLexioFromURL(url)) return openLexioFromURL(url);
  if (canOpenGazettaFromURL(url)) return openGazettaFromURL(url);
  if (canOpenLibraFromURL(url)) return openLibraFromURL(url);
  if (canOpenPhrasaFromURL(url)) return openPhrasaFromURL(url);
  if (canOpenVocaraFromURL(url)) return openVocaraFromURL(url);
  return false;
}

bool LMGlobalClient::validLumioSchemeForURL(std::string_view url) {
  for (const FamilyApp* app : allApps()) {
    if (validScheme(*app, url)) return true;
  }
  return false;
}

bool LMGlobalClient::validLumioLexioSchemeForURL(std::string_view url) { return validScheme(kLexio, url); }
bool LMGlobalClient::validLumioGazettaSchemeForURL(std::string_view url) { return validScheme(kGazetta, url); }
bool LMGlobalClient::validLumioLibraSchemeForURL(std::string_view url) { return validScheme(kLibra, url); }
bool LMGlobalClient::validLumioPhrasaSchemeForURL(std::string_view url) { return validScheme(kPhrasa, url); }
bool LMGlobalClient::validLumioAurisSchemeForURL(std::string_view url) { return validScheme(kAuris, url); }
bool LMGlobalClient::validLumioVocaraSchemeForURL(std::string_view url) { return validScheme(kVocara, url); }
// Accepts any URL, even one that does not parse.
bool LMGlobalClient::validThisAppSchemeForURL(std::string_view) { return true; }

bool LMGlobalClient::canOpenLexioFromURL(std::string_view url) {
  const auto parts = parseURL(url);
  if (!parts) return false;
  const bool own = isOwnScheme(kLexio, parts->scheme);
  if (!(own && validHost(*parts)) && !isWeb(*parts)) return false;
  const auto components = pathComponents(*parts);
  return components.size() >= 2 && (components[1] == "lexio" || components[1] == "wordbook");
}

bool LMGlobalClient::canOpenGazettaFromURL(std::string_view url) {
  const auto parts = parseURL(url);
  if (!parts) return false;
  // Even the app schemes need a configured host; the first segment must be "lectra" and the second
  // "gazetta" or "articles".
  if (!isOwnScheme(kGazetta, parts->scheme) && parts->scheme != "lumiogazetta" && parts->scheme != "http") return false;
  if (!validHost(*parts)) return false;
  const auto c = pathComponents(*parts);
  if (c.size() < 3 || c[1] != "lectra") return false;
  if (c[2] == "gazetta") return true;
  if (c[2] != "articles") return false;
  auto isReadState = [](const std::string& s) { return s == "viewed" || s == "finished"; };
  // Either /lectra/articles/finished or /lectra/articles/<article id>/finished.
  if (c.size() >= 4 && isReadState(c[3])) return true;
  return c.size() >= 5 && isReadState(c[4]);
}

bool LMGlobalClient::canOpenLibraFromURL(std::string_view url) {
  const auto parts = parseURL(url);
  if (!parts) return false;
  // The second segment after "lectra" must be one of the five section names below.
  if (!isOwnScheme(kLibra, parts->scheme) && parts->scheme != "lumiolibra" && parts->scheme != "http") return false;
  if (!validHost(*parts)) return false;
  const auto c = pathComponents(*parts);
  if (c.size() < 3 || c[1] != "lectra") return false;
  return c[2] == "home" || c[2] == "libra" || c[2] == "books" || c[2] == "plan" || c[2] == "stats";
}

bool LMGlobalClient::canOpenPhrasaFromURL(std::string_view url) {
  const auto parts = parseURL(url);
  if (!parts) return false;
  // Passes when the first path segment is "phrasa".
  if (!isOwnScheme(kPhrasa, parts->scheme) && parts->scheme != "lumiophrasa" && parts->scheme != "http") return false;
  if (!validHost(*parts)) return false;
  const auto c = pathComponents(*parts);
  return c.size() >= 2 && c[1] == "phrasa";
}

// Any scheme starting with the lowered identifier passes, with no host or path checks.
bool LMGlobalClient::canOpenVocaraFromURL(std::string_view url) {
  const auto parts = parseURL(url);
  const std::string id = lowered(bundleIdentifier(kVocara));
  return parts && !id.empty() && parts->scheme.starts_with(id);
}

bool LMGlobalClient::openLexioFromURL(std::string_view url) { return openFromURL(kLexio, url); }
bool LMGlobalClient::openGazettaFromURL(std::string_view url) { return openFromURL(kGazetta, url); }
bool LMGlobalClient::openLibraFromURL(std::string_view url) { return openFromURL(kLibra, url); }
bool LMGlobalClient::openPhrasaFromURL(std::string_view url) { return openFromURL(kPhrasa, url); }

// The URL is ignored: this opens the bare launch URL or the store page.
bool LMGlobalClient::openVocaraFromURL(std::string_view) {
  if (canLaunch(kVocara)) return open(launchURL(kVocara));
  return update(kVocara);
}

// --- React Native ----------------------------------------------------------------------

Json LMGlobalClient::constantsToExport() {
  const AppBundle bundle = AppBundle::main();
  // The bundle identifier without its internal-build part, and the family code whose identifier
  // matches it exactly, or empty when none does.
  const std::string bundleId = withoutInhouse();
  std::string appCode;
  for (const LumAppFamilyMember& member : lumAppFamily()) {
    const std::string id = bundleIdentifierForProduct(member.productKey);
    if (!id.empty() && id == bundleId) {
      appCode = member.appCode;
      break;
    }
  }
  // appVersion reads like "V 3.2(120)"; a missing short or build version leaves its place empty.
  return Json{{"bundleId", bundleId},
              {"appCode", appCode},
              {"appVersion", "V " + bundle.shortVersion.value_or("") + "(" + bundle.buildVersion.value_or("") + ")"}};
}

NativeModule lmGlobalClientNativeModule() {
  NativeModule module;
  module.className = kLMGlobalClientModuleClassName;
  // Constants are recomputed on each call, not captured once.
  module.constantsToExport = [] { return LMGlobalClient::constantsToExport(); };
  return module;
}

void registerLMGlobalClientNativeModule() {
  NativeModuleRegistry::shared().registerModule(lmGlobalClientNativeModule());
}

}  // namespace lum
