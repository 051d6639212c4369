/*
 * Pins down the identity the API layer presents: the user-agent string built from app and device
 * settings, the base and webview URLs, the version-field and device-name rules behind that string,
 * and the default header list with its optional app-name entry. Each test installs a settings tree
 * through ScopedSettings, built by baseSettings and then edited, before it calls defaultConfig or
 * appName. A last test checks that the app-version model maps a release record and serializes it
 * back.
 */
#include "lum/api/lum_api_config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "lum/platform/app_info.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

using test::baseSettings;
using test::ScopedSettings;

TEST(LumAPIConfigTest, IdentityStringLetterForLetter) {
  ScopedSettings settings(baseSettings("/tmp/unused"));
  LumAPIConfig config = LumAPIConfig::defaultConfig();
  // The whole string is compared, so a change to field order, separators or any one field's format
  // breaks this test. With base settings the version field carries both the short version 2.1 and
  // build 345, because the two differ.
  EXPECT_EQ(config.userAgent,
            "lumAgent/1.1 iOS/9.3.2 com.lumio.lexio/2.1_rv:345 channel/0 Apple/iPhone_6 Frontend/1.2 api/2.3");
  EXPECT_EQ(config.baseURL(), "https://api.lumio.test");
  EXPECT_EQ(config.webviewURL(), "https://www.lumio.test");
}

TEST(LumAPIConfigTest, InhouseBuildSpacesAndJailbreak) {
  Json root = baseSettings("/tmp/unused");
  // Equal short and build versions collapse to a bare "3.0" with no _rv suffix, the space in "10
  // beta" becomes an underscore, the inhouse suffix is dropped from the bundle in the agent, and
  // channel reads 1 where the base settings give 0.
  root["app"]["bundleIdentifier"] = "com.lumio.lexio.inhouse";
  root["app"]["shortVersion"] = "3.0";
  root["app"]["buildVersion"] = "3.0";
  root["device"]["machine"] = "iPhone8,2";
  root["device"]["systemVersion"] = "10 beta";
  root["device"]["jailbroken"] = true;
  ScopedSettings settings(root);
  const std::string ua = LumAPIConfig::defaultConfig().userAgent;
  // Machine "iPhone8,2" becomes the device name with its spaces turned into underscores, as in
  // iPhone_6s_plus.
  EXPECT_EQ(ua, "lumAgent/1.1 iOS/10_beta com.lumio.lexio/3.0 channel/1 Apple/iPhone_6s_plus Frontend/1.2 api/2.3");
  // Exactly the six separating spaces.
  EXPECT_EQ(std::count(ua.begin(), ua.end(), ' '), 6);
  EXPECT_EQ(LumBundleIdUtil::appName(), "lexio");
}

TEST(LumAPIConfigTest, VersionFieldRules) {
  struct Case {
    std::optional<std::string> shortVersion, build;
    std::string expected;
  } cases[] = {
      {"3.0", "3.0", "3.0"},
      {"3.0", "118", "3.0_rv:118"},
      {"3.0", std::nullopt, "3.0"},
      {std::nullopt, "118", "118"},
      {std::nullopt, std::nullopt, ""},
      {"3.0 beta", "7", "3.0_beta_rv:7"},
  };
  // When both versions exist and differ, the field is short_rv:build. When they are equal or the
  // build is missing, the short version stands alone. With only a build, the build is used. Spaces
  // become underscores, so "3.0 beta" with "7" gives "3.0_beta_rv:7".
  for (const auto& c : cases) EXPECT_EQ(identityVersionField(c.shortVersion, c.build), c.expected);
}

TEST(LumAPIConfigTest, DeviceNames) {
  // Known machine identifiers map to model names. An unknown phone identifier comes back
  // unchanged, and "x86_64" yields the model string passed as the second argument.
  EXPECT_EQ(deviceName("iPhone7,1", "iPhone"), "iPhone 6 plus");
  EXPECT_EQ(deviceName("iPad6,8", "iPad"), "iPad Pro");
  EXPECT_EQ(deviceName("iPhone3,3", "iPhone"), "Verizon iPhone 4");
  EXPECT_EQ(deviceName("iPhone10,3", "iPhone"), "iPhone10,3");  // unknown but a phone
  EXPECT_EQ(deviceName("x86_64", "iPhone Simulator"), "iPhone Simulator");
}

TEST(LumAPIConfigTest, DefaultHeadersAndAppKeys) {
  struct Case {
    const char* bundle;
    std::optional<std::string> appKey;
  } cases[] = {
      {"com.lumio.libra", "folium"},
      {"com.lumio.libra.inhouse", "folium"},
      {"com.lumio.gazetta", "gazetta"},
      {"com.example.other", std::nullopt},
      {"", std::nullopt},  // falls back to the numeric identifier, which matches nothing
  };
  for (const auto& c : cases) {
    Json root = baseSettings("/tmp/unused");
    root["app"]["bundleIdentifier"] = c.bundle;
    ScopedSettings settings(root);
    EXPECT_EQ(LumBundleIdUtil::appName(), c.appKey) << c.bundle;
    // Headers are positional: index 1 is the API version, 2 is a Referer equal to the base URL,
    // and 3 is an empty CSRF token. A fifth X-Appname entry appears only when appName yields a
    // key, and the inhouse libra bundle gets the same key as the plain one. Index 0 is not
    // checked.
    auto headers = LumAPIConfig::defaultConfig().defaultHeaders();
    ASSERT_GE(headers.size(), 4u);
    EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"X-API-VERSION", "2.3"}));
    EXPECT_EQ(headers[2], (std::pair<std::string, std::string>{"Referer", "https://api.lumio.test"}));
    EXPECT_EQ(headers[3], (std::pair<std::string, std::string>{"X-CSRFToken", ""}));
    if (c.appKey) {
      ASSERT_EQ(headers.size(), 5u);
      EXPECT_EQ(headers[4], (std::pair<std::string, std::string>{"X-Appname", *c.appKey}));
    } else {
      EXPECT_EQ(headers.size(), 4u);
    }
  }
}

}  // namespace
}  // namespace lum

#include "lum/model/app/lm_app_version.h"

namespace lum {
namespace {

TEST(LMAppVersionTest, MapsTheReleaseRecord) {
  auto result = LMAppVersion::modelWithJSON(
      R"({"id": "3", "status": 1, "changelog": "修复", "default_download_url": "https://x", "version": "2.2"})");
  // The string id "3" comes back as the number 3 in json(), so the model converts the id instead
  // of keeping the raw text.
  const LMAppVersion* v = result.model();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->status, 1);
  EXPECT_EQ(v->version, "2.2");
  EXPECT_EQ(v->json(), (Json{{"id", 3}, {"status", 1}, {"changelog", "修复"},
                             {"default_download_url", "https://x"}, {"version", "2.2"}}));
}

}  // namespace
}  // namespace lum
