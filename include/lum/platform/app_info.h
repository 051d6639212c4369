// Facts about the running app and the device, in place of the phone
// platform's bundle and device objects. Every value comes from the settings
// file ("/app/..." and "/device/..."), so a host, a test or a tool states
// exactly which app of the family it is and on what device it runs.
//
//   "/app/bundleIdentifier"       the running app's bundle identifier
//   "/app/shortVersion"           the marketing version ("2.1")
//   "/app/buildVersion"           the build number ("345")
//   "/device/systemVersion"       the operating-system version ("17.2")
//   "/device/model"               the generic model ("iPhone")
//   "/device/machine"             the hardware identifier ("iPhone7,2");
//                                 defaults to this machine's uname
//   "/device/identifierForVendor" the vendor identifier (a UUID text)
//   "/device/jailbroken"          whether the device counts as jailbroken
//
// Thread safety: plain values; current() reads the shared settings each call.
#pragma once

#include <optional>
#include <string>

namespace lum {

struct AppBundle {
  std::string bundleIdentifier;
  std::optional<std::string> shortVersion;  // "CFBundleShortVersionString"
  std::optional<std::string> buildVersion;  // "CFBundleVersion"

  static AppBundle main();
};

struct DeviceInfo {
  std::string systemVersion;
  std::string model;
  std::string machine;
  std::string identifierForVendor;
  bool jailbroken = false;

  static DeviceInfo current();
};

// The marketing name of a hardware identifier from the fixed device table.
// An identifier outside the table is returned unchanged when it names an
// iPod, iPad or iPhone; any other (a simulator, a desktop) gives `model`.
std::string deviceName(const std::string& machine, const std::string& model);

}  // namespace lum
