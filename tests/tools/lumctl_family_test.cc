/*
 * Checks `lumctl family` against a settings file that names an in-house build of one app, a
 * display name for it, a store identifier for another app and one installed scheme. Run with no
 * subcommand, it prints the identity JSON, including which apps can be launched. `launch` prints
 * the URL it would open: the app's scheme when it is installed, or its store page otherwise. It
 * exits 1 when neither exists and 2 for an unknown app code. `link` rewrites a service link onto
 * an installed scheme and refuses other hosts. Every run reads the file that SetUp writes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "lum/platform/json.h"
#include "support/lumctl_run.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

class LumctlFamilyTest : public ::testing::Test {
 protected:
  // The ".inhouse" suffix is present here so the identity below can show that it is dropped from
  // bundleId and appCode.
  void SetUp() override {
    Json root = test::baseSettings(dir_.path().string());
    root["app"]["bundleIdentifier"] = "com.lumio.gazetta.inhouse";
    root["app"]["family"]["gazetta"]["displayName"] = "新闻";
    root["app"]["family"]["libra"]["appStoreId"] = "1003";
    // Only lexio's scheme is installed, so canLaunch is true for lexio and false for libra.
    root["system"]["installedSchemes"] = {"com.lumio.lexio"};
    settingsFile_ = dir_.file("settings.json");
    std::ofstream(settingsFile_) << toJsonText(root);
  }
  std::string lumctl(const std::string& args) const { return "--settings " + settingsFile_ + " family " + args; }

  test::TempDir dir_;
  std::string settingsFile_;
};

TEST_F(LumctlFamilyTest, IdentityLaunchAndLinks) {
  test::ToolRun identity = test::runLumctl(lumctl(""));
  EXPECT_EQ(identity.status, 0);
  const auto parsed = parseJson(identity.out);
  ASSERT_TRUE(parsed) << identity.out;
  EXPECT_EQ((*parsed)["bundleId"], "com.lumio.gazetta");
  EXPECT_EQ((*parsed)["appCode"], "gazetta");
  EXPECT_EQ((*parsed)["appName"], "新闻");
  // commentAppName has no value configured, so it prints as null.
  EXPECT_TRUE((*parsed)["commentAppName"].is_null());
  EXPECT_EQ((*parsed)["canLaunch"]["lexio"], true);
  EXPECT_EQ((*parsed)["canLaunch"]["libra"], false);

  test::ToolRun installed = test::runLumctl(lumctl("launch lexio"));
  EXPECT_EQ(installed.status, 0);
  EXPECT_EQ(installed.out, "ui: open com.lumio.lexio://\n");
  test::ToolRun missing = test::runLumctl(lumctl("launch libra"));
  EXPECT_EQ(missing.status, 0);
  // libra is not installed, so its configured store identifier 1003 goes into the store URL.
  EXPECT_EQ(missing.out, "ui: open https://itunes.apple.com/app/id1003\n");
  // No store identifier configured for the speaking app: nothing opens.
  EXPECT_EQ(test::runLumctl(lumctl("launch vocara")).status, 1);
  // An app code that is not known at all is a usage error.
  EXPECT_EQ(test::runLumctl(lumctl("launch nothing")).status, 2);

  // --installed names the scheme to use, and the link keeps its host and path under that scheme.
  test::ToolRun link = test::runLumctl(lumctl("link http://www.lumio.test/lectra/books/3 --installed lumiolibra"));
  EXPECT_EQ(link.status, 0);
  EXPECT_EQ(link.out, "ui: open lumiolibra://www.lumio.test/lectra/books/3\n");
  // The text before '@' is user info, so the real host is evil.example; the link is refused with
  // status 1.
  test::ToolRun foreign = test::runLumctl(lumctl("link http://www.lumio.test@evil.example/lectra/books/3"));
  EXPECT_EQ(foreign.status, 1);
}

}  // namespace
}  // namespace lum
