#include "lum/api/lm_global_client.h"

#include <gtest/gtest.h>

#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

class LMGlobalClientTest : public ::testing::Test {
 protected:
  void runAs(const std::string& bundleIdentifier) {
    Json root = test::baseSettings(dir_.path().string());
    root["app"]["bundleIdentifier"] = bundleIdentifier;
    root["app"]["family"]["gazetta"]["displayName"] = "新闻";
    root["app"]["family"]["libra"]["displayName"] = "读书";
    root["app"]["family"]["lexio"]["displayName"] = "单词";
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
    std::optional<std::string> commentName;
  };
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
    EXPECT_EQ(LMGlobalClient::isLumioPhrasa(), c.bundle == "com.lumio.phrasa");
    EXPECT_FALSE(LMGlobalClient::isLumioAuris());
    EXPECT_FALSE(LMGlobalClient::isLumioVocara());
    EXPECT_EQ(LMGlobalClient::appName(), c.name);
    EXPECT_EQ(LMGlobalClient::getAppNameForComment(), c.commentName);
  }
}

TEST_F(LMGlobalClientTest, AnUnconfiguredAppNeverMatches) {
  Json root = test::baseSettings(dir_.path().string());
  root["app"]["family"]["vocara"]["bundleIdentifier"] = "";
  settings_ = std::make_unique<test::ScopedSettings>(root);
  EXPECT_TRUE(LMGlobalClient::isLumioLexio());
  EXPECT_FALSE(LMGlobalClient::isLumioVocara());
}

}  // namespace
}  // namespace lum
