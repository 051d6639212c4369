/*
 * baseSettings() builds the default configuration tree that tests patch. ScopedSettings installs a
 * configuration between two singleton resets and then starts the foundation.
 */
#include "support/settings_fixture.h"

#include "lum/service/lum_startup.h"

namespace lum::test {

Json baseSettings(const std::string& dataDir) {
  return Json{
      {"dataDirectory", dataDir},
      {"service", {{"apiHost", "api.lumio.test"}, {"webHost", "www.lumio.test"}, {"cookieDomain", ".lumio.test"}}},
      {"app",
       {{"bundleIdentifier", "com.lumio.lexio"},
        {"shortVersion", "2.1"},
        {"buildVersion", "345"},
        {"fallbackIdentifier", "1000000001"},
        {"family",
         {{"lexio", {{"bundleIdentifier", "com.lumio.lexio"}}},
          {"gazetta", {{"bundleIdentifier", "com.lumio.gazetta"}}},
          {"libra", {{"bundleIdentifier", "com.lumio.libra"}}},
          {"phrasa", {{"bundleIdentifier", "com.lumio.phrasa"}}},
          {"auris", {{"bundleIdentifier", "com.lumio.auris"}}},
          {"vocara", {{"bundleIdentifier", "com.lumio.vocara"}}}}}}},
      {"device",
       {{"systemVersion", "9.3.2"},
        {"model", "iPhone"},
        {"machine", "iPhone7,2"},
        {"identifierForVendor", "6B29FC40-CA47-1067-B31D-00DD010662DA"},
        {"jailbroken", false}}},
  };
}

ScopedSettings::ScopedSettings(const Json& root) {
  // Resetting first clears any singleton left from an earlier test before the new settings are
  // installed.
  resetSingletons();
  Settings::install(std::make_shared<const Settings>(root));
  startLumFoundation();
}

ScopedSettings::~ScopedSettings() {
  // Singletons are reset before the settings are removed, and installing null leaves no settings
  // in place for the next test.
  resetSingletons();
  Settings::install(nullptr);
}

}  // namespace lum::test
