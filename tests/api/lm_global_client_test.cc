/*
 * Tests LMGlobalClient's static identity, launching, store-page and link-matching helpers against
 * settings built for each case. Each fixture builds settings from test::baseSettings in a
 * temporary directory and installs them through a ScopedSettings, so every helper reads the
 * identity, store ids and installed schemes of the last install. The open tests also install a
 * recording presentation, whose opener keeps each URL a helper passes to the system; the
 * assertions compare those lists. Settings have to be installed before each call, because every
 * helper reads the current scope.
 */
#include "lum/api/lm_global_client.h"

#include <gtest/gtest.h>

#include "lum/model/app/lm_user_agent.h"
#include "lum/platform/native_module_registry.h"
#include "lum/ui/recording_presenters.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

class LMGlobalClientTest : public ::testing::Test {
 protected:
  // Makes the given bundle identifier the running app and gives display names to three family
  // members only; the others, such as phrasa, get an empty appName.
  void runAs(const std::string& bundleIdentifier) {
    Json root = test::baseSettings(dir_.path().string());
    root["app"]["bundleIdentifier"] = bundleIdentifier;
    root["app"]["family"]["gazetta"]["displayName"] = "新闻";
    root["app"]["family"]["libra"]["displayName"] = "读书";
    root["app"]["family"]["lexio"]["displayName"] = "单词";
    // The previous scope is destroyed before the new one is built, so two ScopedSettings never
    // exist at once; the fixture starts with none.
    settings_.reset();
    settings_ = std::make_unique<test::ScopedSettings>(root);
  }
  test::TempDir dir_;
  std::unique_ptr<test::ScopedSettings> settings_;
};

TEST_F(LMGlobalClientTest, IdentityOfTheRunningApp) {
  struct Case {
    std::string bundle;
    bool lexio, gazetta, libra;
    std::string name;
    // An empty optional means the app has no comment name; the libra row expects "lectra" here,
    // not its own key.
    std::optional<std::string> commentName;
  };
  // The ".inhouse" row expects the suffixed bundle to still count as gazetta and keep its display
  // name, while losing the comment name.
  const Case cases[] = {
      {"com.lumio.lexio", true, false, false, "单词", "lexio"},
      {"com.lumio.libra", false, false, true, "读书", "lectra"},
      // An internal build is still the news app, but has no comment app name.
      {"com.lumio.gazetta.inhouse", false, true, false, "新闻", std::nullopt},
      {"com.lumio.phrasa", false, false, false, "", "phrasa"},  // no display name configured
      {"com.other.app", false, false, false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    runAs(c.bundle);
    EXPECT_EQ(LMGlobalClient::isLumioLexio(), c.lexio);
    EXPECT_EQ(LMGlobalClient::isLumioGazetta(), c.gazetta);
    EXPECT_EQ(LMGlobalClient::isLumioLibra(), c.libra);
    // Only the phrasa bundle should report phrasa, so the expectation is derived from the bundle
    // instead of stored in each row.
    EXPECT_EQ(LMGlobalClient::isLumioPhrasa(), c.bundle == "com.lumio.phrasa");
    // No row runs as auris or vocara, so both checks stay false throughout.
    EXPECT_FALSE(LMGlobalClient::isLumioAuris());
    EXPECT_FALSE(LMGlobalClient::isLumioVocara());
    EXPECT_EQ(LMGlobalClient::appName(), c.name);
    EXPECT_EQ(LMGlobalClient::getAppNameForComment(), c.commentName);
  }
}

TEST_F(LMGlobalClientTest, AnUnconfiguredAppNeverMatches) {
  Json root = test::baseSettings(dir_.path().string());
  // runAs is not used, so no running bundleIdentifier is written and the base settings decide it
  // (lexio, per the next check); vocara's blank bundleIdentifier must not be treated as a match.
  root["app"]["family"]["vocara"]["bundleIdentifier"] = "";
  settings_ = std::make_unique<test::ScopedSettings>(root);
  EXPECT_TRUE(LMGlobalClient::isLumioLexio());
  EXPECT_FALSE(LMGlobalClient::isLumioVocara());
}

TEST_F(LMGlobalClientTest, AppIconOfTheRunningApp) {
  // An ".inhouse" build gets the same icon as its release bundle, and an app outside the family
  // gets none.
  runAs("com.lumio.libra.inhouse");
  EXPECT_EQ(LMGlobalClient::appIconImage(), "lum_app_icon_libra");
  runAs("com.lumio.vocara");
  EXPECT_EQ(LMGlobalClient::appIconImage(), "lum_app_icon_vocara");
  runAs("com.other.app");
  EXPECT_EQ(LMGlobalClient::appIconImage(), std::nullopt);
}

// Sibling apps, links and store pages, with the system opener recording what
// was opened and the settings saying which schemes are installed.
class LMGlobalClientOpenTest : public ::testing::Test {
 protected:
  // Each test starts with no schemes installed, running as lexio.
  void SetUp() override { install({}); }

  void install(const std::vector<std::string>& schemes, const std::string& running = "com.lumio.lexio") {
    Json root = test::baseSettings(dir_.path().string());
    root["app"]["bundleIdentifier"] = running;
    root["service"]["legacyWebHost"] = "old.lumio.test";
    // Store ids follow key order: lexio 1001, gazetta 1002, libra 1003, phrasa 1004, auris 1005,
    // vocara 1006; every store(...) expectation below depends on this order.
    int id = 1001;
    for (const char* key : {"lexio", "gazetta", "libra", "phrasa", "auris", "vocara"})
      root["app"]["family"][key]["appStoreId"] = std::to_string(id++);
    root["system"]["installedSchemes"] = schemes;
    settings_.reset();
    settings_ = std::make_unique<test::ScopedSettings>(root);
    // A new recorder comes with every install, so opened() lists only the URLs opened since the
    // last install.
    ui_ = installRecordingPresentation();
  }

  // The URLs opened, in order.
  std::vector<std::string> opened() const {
    std::vector<std::string> urls;
    // Keeps just the URL of each recorded opening.
    for (const auto& o : ui_.opener->opened()) urls.push_back(o.url);
    return urls;
  }

  // Expected store page for an id, e.g. store(1003) ends in "/app/id1003".
  static std::string store(int id) { return "https://itunes.apple.com/app/id" + std::to_string(id); }

  test::TempDir dir_;
  std::unique_ptr<test::ScopedSettings> settings_;
  RecordingPresentation ui_;
};

TEST_F(LMGlobalClientOpenTest, LaunchingTriesTheBundleSchemeThenTheLegacySchemeThenTheStore) {
  struct Case {
    std::vector<std::string> installed;
    bool (*launch)();
    std::string expected;
  };
  // Each row installs only its listed schemes and expects exactly one URL. The lexio rows trace
  // the order: with both schemes the bundle scheme wins, with only "lumio" the legacy scheme is
  // used, and with none the store page id1001 opens. An upper-case installed scheme still matches,
  // and the URL opened is lower case.
  const Case cases[] = {
      {{"com.lumio.lexio", "lumio"}, &LMGlobalClient::launchLumioLexio, "com.lumio.lexio://"},
      {{"lumio"}, &LMGlobalClient::launchLumioLexio, "lumio://"},
      {{}, &LMGlobalClient::launchLumioLexio, store(1001)},
      {{"lumioauris"}, &LMGlobalClient::launchLumioAuris, "lumioauris://"},
      {{"COM.LUMIO.PHRASA"}, &LMGlobalClient::launchLumioPhrasa, "com.lumio.phrasa://"},
      // The speaking app has no legacy scheme.
      {{"lumiovocara"}, &LMGlobalClient::launchLumioVocara, store(1006)},
      {{"com.lumio.vocara"}, &LMGlobalClient::launchLumioVocara, "com.lumio.vocara://"},
      // News first, then books, bundle schemes before legacy ones.
      {{"com.lumio.libra", "lumiogazetta"}, &LMGlobalClient::launchLibraOrGazetta, "com.lumio.libra://"},
      {{"lumiogazetta", "lumiolibra"}, &LMGlobalClient::launchLibraOrGazetta, "lumiogazetta://"},
      {{"lumiolibra"}, &LMGlobalClient::launchLibraOrGazetta, "lumiolibra://"},
      {{}, &LMGlobalClient::launchLibraOrGazetta, store(1002)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    install(c.installed);
    // Launching reports success even when it falls back to the store page.
    EXPECT_TRUE(c.launch());
    EXPECT_EQ(opened(), std::vector<std::string>{c.expected});
  }
  // With only the legacy "lumio" scheme installed, the bundle-scheme check fails and the legacy
  // check passes; gazetta's legacy check fails because its scheme is absent.
  install({"lumio"});
  EXPECT_FALSE(LMGlobalClient::canLauchLumioLexio());
  EXPECT_TRUE(LMGlobalClient::canLauchDeprecatedLumioLexio());
  EXPECT_FALSE(LMGlobalClient::canLauchDeprecatedLumioGazetta());
}

TEST_F(LMGlobalClientOpenTest, OpeningByNameSkipsTheLegacyScheme) {
  // With nothing installed, "folium" can still be opened, while "libra" and "lectra" are not
  // accepted as names.
  EXPECT_TRUE(LMGlobalClient::canOpenAppFromName("folium"));
  EXPECT_FALSE(LMGlobalClient::canOpenAppFromName("libra"));
  EXPECT_FALSE(LMGlobalClient::canOpenAppFromName("lectra"));

  // "folium" still goes to store id1003 even though libra's legacy scheme is installed, because
  // opening by name skips legacy schemes; auris opens through its bundle scheme and "libra" opens
  // nothing.
  install({"lumiolibra", "com.lumio.auris"});
  EXPECT_TRUE(LMGlobalClient::openAppFromName("folium"));
  EXPECT_TRUE(LMGlobalClient::openAppFromName("auris"));
  EXPECT_FALSE(LMGlobalClient::openAppFromName("libra"));
  EXPECT_EQ(opened(), (std::vector<std::string>{store(1003), "com.lumio.auris://"}));
}

TEST_F(LMGlobalClientOpenTest, StorePages) {
  // Running as the in-house auris build, updateCurrentApp opens auris's store page, id1005.
  install({}, "com.lumio.auris.inhouse");
  EXPECT_TRUE(LMGlobalClient::updateCurrentApp());
  // updateURL picks the store page by scheme alone and ignores the rest of the URL: lumiolibra
  // gives 1003, com.lumio.vocara gives 1006, and "lumiovocara" is not accepted.
  EXPECT_TRUE(LMGlobalClient::updateURL("lumiolibra://x/y"));
  EXPECT_TRUE(LMGlobalClient::updateURL("com.lumio.vocara://"));
  EXPECT_FALSE(LMGlobalClient::updateURL("lumiovocara://"));
  // The comment page is the review listing URL carrying phrasa's id 1004.
  EXPECT_TRUE(LMGlobalClient::commentLumioPhrasa());
  // An id with path characters and an empty id are both refused and open nothing, which is why
  // only four URLs are recorded.
  EXPECT_FALSE(LMGlobalClient::updateAppForId("12/../34"));
  EXPECT_FALSE(LMGlobalClient::commentAppForId(""));
  EXPECT_EQ(opened(), (std::vector<std::string>{
                          store(1005), store(1003), store(1006),
                          "https://itunes.apple.com/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=1004"
                          "&pageNumber=0&sortOrdering=1&type=Purple+Software&mt=8"}));

  // An app outside the family has no store page to update, so nothing opens.
  install({}, "com.other.app");
  EXPECT_FALSE(LMGlobalClient::updateCurrentApp());
  EXPECT_TRUE(opened().empty());
}

TEST_F(LMGlobalClientOpenTest, LinkMatchers) {
  enum App { None, Lexio, Gazetta, Libra, Phrasa, Vocara };
  struct Case {
    const char* url;
    App app;
  };
  // Each URL should match at most one app, and canOpenURL is true exactly when one matches. Hosts
  // compare case-insensitively and include the configured legacy host; a userinfo prefix, a
  // lookalike suffix domain or the host appearing only in the path all fail. Paths match whole
  // segments, so "/lexicon" is not "/lexio". Gazetta article links must end in finished or viewed,
  // with or without an id and trailing slash. Vocara links match on the scheme alone, in-house
  // scheme included.
  const Case cases[] = {
      {"http://www.lumio.test/lexio/word", Lexio},
      {"http://WWW.Lumio.TEST/wordbook", Lexio},
      {"http://old.lumio.test/lexio/x", Lexio},
      {"com.lumio.lexio://www.lumio.test/lexio", Lexio},
      {"com.lumio.lexio://evil.example/lexio", None},  // the app's own scheme still needs a service host
      {"lumio://www.lumio.test/lexio", None},
      {"https://www.lumio.test/lexio/word", None},  // "web" is plain http
      {"http://www.lumio.test@evil.example/lexio/x", None},
      {"http://www.lumio.test.evil.example/lexio/x", None},
      {"http://evil.example/www.lumio.test/lexio", None},
      {"http://www.lumio.test/lexicon", None},
      {"http://www.lumio.test/lectra/gazetta", Gazetta},
      {"lumiogazetta://api.lumio.test/lectra/gazetta/7", Gazetta},
      {"http://www.lumio.test/lectra/articles/finished", Gazetta},
      {"http://www.lumio.test/lectra/articles/viewed", Gazetta},
      {"http://www.lumio.test/lectra/articles/123/finished", Gazetta},
      {"http://www.lumio.test/lectra/articles/123/viewed/", Gazetta},
      {"http://www.lumio.test/lectra/articles/123", None},
      {"http://www.lumio.test/lectra/articles/123/read", None},
      {"http://www.lumio.test/lectra/books/9", Libra},
      {"lumiolibra://www.lumio.test/lectra/stats", Libra},
      {"http://www.lumio.test/lectra/shop", None},
      {"http://www.lumio.test/phrasa", Phrasa},
      {"com.lumio.phrasa://www.lumio.test/phrasa/1", Phrasa},
      {"com.lumio.vocara://anything", Vocara},
      {"com.lumio.vocara.inhouse://anything", Vocara},
      {"not a url", None},
      {"", None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(LMGlobalClient::canOpenLexioFromURL(c.url), c.app == Lexio);
    EXPECT_EQ(LMGlobalClient::canOpenGazettaFromURL(c.url), c.app == Gazetta);
    EXPECT_EQ(LMGlobalClient::canOpenLibraFromURL(c.url), c.app == Libra);
    EXPECT_EQ(LMGlobalClient::canOpenPhrasaFromURL(c.url), c.app == Phrasa);
    EXPECT_EQ(LMGlobalClient::canOpenVocaraFromURL(c.url), c.app == Vocara);
    EXPECT_EQ(LMGlobalClient::canOpenURL(c.url), c.app != None);
  }
}

TEST_F(LMGlobalClientOpenTest, HostAndSchemeChecks) {
  // www and api hosts pass in any case, as does the legacy host with a port; the bare domain,
  // userinfo, lookalike suffixes and relative URLs fail.
  EXPECT_TRUE(LMGlobalClient::validLumioHostForURL("https://www.lumio.test/x"));
  EXPECT_TRUE(LMGlobalClient::validLumioHostForURL("https://API.lumio.test"));
  EXPECT_TRUE(LMGlobalClient::validLumioHostForURL("http://old.lumio.test:8080/"));
  EXPECT_FALSE(LMGlobalClient::validLumioHostForURL("https://www.lumio.test@evil.example/"));
  EXPECT_FALSE(LMGlobalClient::validLumioHostForURL("https://www.lumio.test.evil.example/"));
  EXPECT_FALSE(LMGlobalClient::validLumioHostForURL("https://lumio.test/"));
  EXPECT_FALSE(LMGlobalClient::validLumioHostForURL("/relative/path"));

  // Family schemes pass in any case, in bundle or legacy form, except that vocara has no legacy
  // scheme; the per-app checks accept only their own app's schemes.
  EXPECT_TRUE(LMGlobalClient::validLumioSchemeForURL("com.lumio.gazetta://x"));
  EXPECT_TRUE(LMGlobalClient::validLumioSchemeForURL("COM.LUMIO.LEXIO://x"));
  EXPECT_TRUE(LMGlobalClient::validLumioSchemeForURL("lumioauris://"));
  EXPECT_FALSE(LMGlobalClient::validLumioSchemeForURL("lumiovocara://"));
  EXPECT_FALSE(LMGlobalClient::validLumioSchemeForURL("https://www.lumio.test/"));
  EXPECT_TRUE(LMGlobalClient::validLumioLibraSchemeForURL("lumiolibra://a"));
  EXPECT_FALSE(LMGlobalClient::validLumioLibraSchemeForURL("lumiogazetta://a"));
  EXPECT_TRUE(LMGlobalClient::validLumioVocaraSchemeForURL("com.lumio.vocara://a"));
  EXPECT_TRUE(LMGlobalClient::validThisAppSchemeForURL("anything"));
}

TEST_F(LMGlobalClientOpenTest, OpeningALinkInItsApp) {
  // A /lectra/plan web link opens in libra through its installed bundle scheme, with host and path
  // kept; a link outside the service is refused and opens nothing.
  install({"com.lumio.libra"});
  EXPECT_TRUE(LMGlobalClient::openURL("http://www.lumio.test/lectra/plan/2"));
  EXPECT_EQ(opened(), std::vector<std::string>{"com.lumio.libra://www.lumio.test/lectra/plan/2"});
  EXPECT_FALSE(LMGlobalClient::openURL("https://elsewhere.example/lexio"));
  install({"com.lumio.vocara"});
  // Vocara is opened at its bare scheme; the "lesson/3" part is not passed on.
  EXPECT_TRUE(LMGlobalClient::openURL("com.lumio.vocara://lesson/3"));
  EXPECT_EQ(opened(), std::vector<std::string>{"com.lumio.vocara://"});
}

TEST_F(LMGlobalClientOpenTest, OpeningALinkTargets) {
  struct Case {
    std::vector<std::string> installed;
    bool (*open)(std::string_view);
    const char* url;
    std::string expected;
  };
  // The rows show how the target is built: the http scheme is replaced by the best installed
  // scheme while host, path and the percent-escaped query stay; surrounding spaces are trimmed; a
  // legacy input scheme becomes the installed bundle scheme; unparseable input opens the bare
  // scheme; with nothing installed the store page opens.
  const Case cases[] = {
      {{"com.lumio.lexio", "lumio"}, &LMGlobalClient::openLexioFromURL, "http://www.lumio.test/lexio/word?w=a%20b",
       "com.lumio.lexio://www.lumio.test/lexio/word?w=a%20b"},
      {{"lumio"}, &LMGlobalClient::openLexioFromURL, "http://www.lumio.test/lexio/word", "lumio://www.lumio.test/lexio/word"},
      {{}, &LMGlobalClient::openLexioFromURL, "http://www.lumio.test/lexio/word", store(1001)},
      {{"lumiogazetta"}, &LMGlobalClient::openGazettaFromURL, "  http://www.lumio.test/lectra/gazetta  ",
       "lumiogazetta://www.lumio.test/lectra/gazetta"},
      {{"com.lumio.libra"}, &LMGlobalClient::openLibraFromURL, "lumiolibra://www.lumio.test/lectra/home",
       "com.lumio.libra://www.lumio.test/lectra/home"},
      {{"com.lumio.phrasa"}, &LMGlobalClient::openPhrasaFromURL, "not a url", "com.lumio.phrasa://"},
      {{}, &LMGlobalClient::openVocaraFromURL, "com.lumio.vocara://x", store(1006)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    install(c.installed);
    EXPECT_TRUE(c.open(c.url));
    EXPECT_EQ(opened(), std::vector<std::string>{c.expected});
  }
}

TEST_F(LMGlobalClientOpenTest, BridgeModuleExportsTheRunningIdentity) {
  // The exported bundleId drops the ".inhouse" suffix and appCode names the family member; the
  // version text comes from the base settings.
  install({}, "com.lumio.gazetta.inhouse");
  registerLMGlobalClientNativeModule();
  const Json constants = NativeModuleRegistry::shared().constants("LMGlobalClient");
  EXPECT_EQ(constants, (Json{{"bundleId", "com.lumio.gazetta"}, {"appCode", "gazetta"}, {"appVersion", "V 2.1(345)"}}));
  install({}, "com.other.app");
  // An app outside the family exports an empty appCode.
  EXPECT_EQ(LMGlobalClient::constantsToExport()["appCode"], "");
}

TEST_F(LMGlobalClientOpenTest, UserAgentOpensItsApp) {
  // A web agent has a fixed display name, is unavailable, and opens nothing either on the device
  // or in the store.
  LMUserAgent web;
  web.product_name = "web";
  web.name = "Web";
  EXPECT_EQ(web.displayName(), "网页版");
  EXPECT_FALSE(web.isAvailable());
  EXPECT_FALSE(web.canOpenAgentFromDevice());
  EXPECT_FALSE(web.openAgentFromDevice());
  EXPECT_FALSE(web.openAgentFromAppStore());
  EXPECT_TRUE(opened().empty());

  install({"com.lumio.auris"});
  LMUserAgent auris;
  auris.product_name = "auris";
  // With auris's bundle scheme installed, the device route opens that scheme and the store route
  // opens id1005, one URL each, in that order.
  EXPECT_TRUE(auris.canOpenAgentFromDevice());
  EXPECT_TRUE(auris.openAgentFromDevice());
  EXPECT_TRUE(auris.openAgentFromAppStore());
  EXPECT_EQ(opened(), (std::vector<std::string>{"com.lumio.auris://", store(1005)}));
  LMUserAgent libra;
  libra.product_name = "libra";
  // Libra's scheme is not installed here, so the device route is unavailable.
  EXPECT_FALSE(libra.canOpenAgentFromDevice());
}

}  // namespace
}  // namespace lum
