// The app family at run time: which app of the family is running, what it is
// called, whether a sibling app is installed, how to launch it or open one
// of its pages, and where its app-store pages are. Also the bridge module
// "LMGlobalClient" that tells React Native pages the running app's identity
// (constantsToExport(); startLumFoundation() registers it).
//
// Per-app values are configuration, read from the shared settings at each
// call: "/app/family/<product key>/bundleIdentifier", ".../displayName" (the
// short Chinese display name) and ".../appStoreId". The running app's
// identifier is "/app/bundleIdentifier". The service's hosts are
// "/service/webHost", "/service/apiHost" and "/service/legacyWebHost" (the
// older web host of the vocabulary app).
//
// Each app launches through the scheme of its bundle identifier
// ("com.lumio.lexio://"); the five older apps also answer a legacy scheme
// ("lumio", "lumiogazetta", "lumiolibra", "lumiophrasa", "lumioauris").
// Whether a scheme can be opened, and the opening itself, go through the
// system opener of the shared Presentation (ui/system_opener.h).
//
// Host checks compare the URL's parsed host, exactly and without regard to
// case, with the configured hosts: "www.lumio.test@evil.example" (host
// evil.example) and "www.lumio.test.evil.example" are foreign.
//
// Threads: class functions; the identity and matchers may be called from
// any thread, the launch, update and open operations on the main thread.
// Nothing is persisted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/native_module_registry.h"

namespace lum {

class LMGlobalClient {
 public:
  // --- Identity -----------------------------------------------------------

  // True when the running app's bundle identifier begins with that app's
  // configured identifier, so an internal build (".inhouse") also matches.
  // An app whose identifier is not configured never matches.
  static bool isLumioLexio();
  static bool isLumioGazetta();
  static bool isLumioLibra();
  static bool isLumioPhrasa();
  static bool isLumioAuris();
  static bool isLumioVocara();

  // The running app's short display name, tested in the order news, book,
  // sentence, listening, vocabulary, speaking; empty when none matches.
  static std::string appName();

  // The running app's app code, looked up with its bundle identifier exactly
  // as it is: nothing for an internal build or an app outside the family.
  static std::optional<std::string> getAppNameForComment();

  // The name of the running app's icon image among the library's resources
  // ("lum_app_icon_gazetta", ...), tested in the order news, book, sentence,
  // listening, vocabulary, speaking; nothing when none matches.
  static std::optional<std::string> appIconImage();

  // --- Sibling apps ---------------------------------------------------------

  // Whether the system can open "<bundle identifier>://" of that app.
  static bool canLauchLumioLexio();
  static bool canLauchLumioGazetta();
  static bool canLauchLumioLibra();
  static bool canLauchLumioPhrasa();
  static bool canLauchLumioAuris();
  static bool canLauchLumioVocara();
  // Whether the system can open the legacy scheme URL of that app.
  static bool canLauchDeprecatedLumioLexio();
  static bool canLauchDeprecatedLumioGazetta();
  static bool canLauchDeprecatedLumioLibra();
  static bool canLauchDeprecatedLumioPhrasa();
  static bool canLauchDeprecatedLumioAuris();

  // Opens the app by its bundle-identifier scheme, else its legacy scheme,
  // else its app-store page. True when something was opened.
  static bool launchLumioLexio();
  static bool launchLumioGazetta();
  static bool launchLumioLibra();
  static bool launchLumioPhrasa();
  static bool launchLumioAuris();
  static bool launchLumioVocara();
  // The news app, else the book app (bundle-identifier schemes first), else
  // the news legacy scheme, else the book legacy scheme, else the news app's
  // app-store page.
  static bool launchLibraOrGazetta();

  // True for exactly "lexio", "gazetta", "folium", "phrasa", "auris", "vocara".
  static bool canOpenAppFromName(std::string_view name);
  // Launches the named app by its bundle-identifier scheme, else opens its
  // app-store page (the legacy scheme is not tried); any other name does
  // nothing and answers false.
  static bool openAppFromName(std::string_view name);

  // The app-store product page of that app.
  static bool updateLumioLexio();
  static bool updateLumioGazetta();
  static bool updateLumioLibra();
  static bool updateLumioPhrasa();
  static bool updateLumioAuris();
  static bool updateLumioVocara();
  // The app-store review page of that app.
  static bool commentLumioLexio();
  static bool commentLumioGazetta();
  static bool commentLumioLibra();
  static bool commentLumioPhrasa();
  static bool commentLumioAuris();
  static bool commentLumioVocara();
  // The running app's product page (the first identifier prefix that matches,
  // in the order vocabulary, news, listening, sentence, book, speaking);
  // nothing for another app.
  static bool updateCurrentApp();
  // The product page of the app owning `url`'s scheme (bundle-identifier or
  // legacy scheme; the speaking app by its bundle-identifier scheme only).
  static bool updateURL(std::string_view url);
  // "/app/id<id>" and the review page on the app-store host. An id that is
  // not all digits opens nothing.
  static bool updateAppForId(std::string_view appStoreId);
  static bool commentAppForId(std::string_view appStoreId);

  // --- Links --------------------------------------------------------------

  // True when the URL's host is the web host, the REST host or the legacy
  // vocabulary web host.
  static bool validLumioHostForURL(std::string_view url);
  // The vocabulary, news, book, sentence and speaking matchers in that order.
  static bool canOpenURL(std::string_view url);
  // Opens the URL in the app of the first matcher that takes it.
  static bool openURL(std::string_view url);

  // True when the URL's scheme belongs to any app of the family.
  static bool validLumioSchemeForURL(std::string_view url);
  static bool validLumioLexioSchemeForURL(std::string_view url);
  static bool validLumioGazettaSchemeForURL(std::string_view url);
  static bool validLumioLibraSchemeForURL(std::string_view url);
  static bool validLumioPhrasaSchemeForURL(std::string_view url);
  static bool validLumioAurisSchemeForURL(std::string_view url);
  static bool validLumioVocaraSchemeForURL(std::string_view url);
  // Always true.
  static bool validThisAppSchemeForURL(std::string_view url);

  // Path components count the leading "/" as component 0 (empty components
  // are skipped, each decoded). "Web" is the scheme "http" on a service host.
  // Vocabulary: the app's own scheme (on a service host) or web; component 1
  // is "lexio" or "wordbook".
  static bool canOpenLexioFromURL(std::string_view url);
  // News: the app's own scheme, "lumiogazetta" or "http", on a service host;
  // component 1 "lectra"; component 2 "gazetta", or component 2 "articles"
  // and then "viewed" or "finished" either as component 3
  // (/lectra/articles/finished) or as component 4 after an article id
  // (/lectra/articles/<id>/finished).
  static bool canOpenGazettaFromURL(std::string_view url);
  // Book: the app's own scheme, "lumiolibra" or "http", on a service host;
  // component 1 "lectra"; component 2 one of "home", "libra", "books",
  // "plan", "stats".
  static bool canOpenLibraFromURL(std::string_view url);
  // Sentence: the app's own scheme, "lumiophrasa" or "http", on a service
  // host; component 1 "phrasa".
  static bool canOpenPhrasaFromURL(std::string_view url);
  // Speaking: the scheme begins with the speaking app's bundle identifier.
  static bool canOpenVocaraFromURL(std::string_view url);

  // Opens the URL's page in that app: the app's scheme (its bundle
  // identifier when that launches, else its legacy scheme when that does,
  // else the bundle identifier), ":" and the URL's text after its scheme's
  // ":"; when it cannot be opened, the app's app-store page.
  static bool openLexioFromURL(std::string_view url);
  static bool openGazettaFromURL(std::string_view url);
  static bool openLibraFromURL(std::string_view url);
  static bool openPhrasaFromURL(std::string_view url);
  // Launches the speaking app, else its app-store page.
  static bool openVocaraFromURL(std::string_view url);

  // --- React Native ---------------------------------------------------------

  // "bundleId" (the running identifier without ".inhouse", or ""),
  // "appCode" (its app code, or "") and "appVersion" ("V <short>(<build>)"),
  // read at each request.
  static Json constantsToExport();
};

inline constexpr const char* kLMGlobalClientModuleClassName = "LMGlobalClient";

// The bridge module: class name "LMGlobalClient", empty module name, no
// methods, the constants above.
NativeModule lmGlobalClientNativeModule();
// Registers it on NativeModuleRegistry::shared() (replacing an earlier one);
// startLumFoundation() calls it.
void registerLMGlobalClientNativeModule();

}  // namespace lum
