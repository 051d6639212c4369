/*
 * Reads app and device facts from the shared Settings under JSON pointers such as
 * "/app/shortVersion" and "/device/machine", and turns a hardware identifier into a display name.
 * AppBundle::main and DeviceInfo::current each fetch Settings::shared() and fill their fields from
 * it. The device's machine falls back to uname when settings leave it empty. deviceName looks the
 * identifier up in a fixed table that is built once, on first use.
 */
#include "lum/platform/app_info.h"

#include <sys/utsname.h>

#include <string_view>
#include <unordered_map>
#include <utility>

#include "lum/platform/settings.h"

namespace lum {
namespace {

// A number is accepted too and rendered as its JSON text, so a version stored as 2 reads back as
// "2". Any other kind of value, or a missing key, gives nullopt.
std::optional<std::string> optionalString(const Settings& s, std::string_view pointer) {
  const Json* v = s.find(pointer);
  if (v && v->is_string()) return v->get<std::string>();
  if (v && v->is_number()) return toJsonText(*v);
  return std::nullopt;
}

std::string unameMachine() {
  struct utsname info {};
  // If uname fails, the machine stays an empty string.
  if (::uname(&info) != 0) return {};
  return info.machine;
}

// Hardware identifiers to marketing names, in table order. "iPhone3,3" stands
// twice; as in a dictionary built in this order, the later name wins.
const std::unordered_map<std::string, std::string>& deviceTable() {
  // The lambda runs once, on the first call; the map it builds is never freed.
  static const auto* table = [] {
    static const std::pair<const char*, const char*> kEntries[] = {
        {"iPod1,1", "iPod Touch"},
        {"iPod2,1", "iPod Touch 2"},
        {"iPod3,1", "iPod Touch 3"},
        {"iPod4,1", "iPod Touch 4"},
        {"iPod5,1", "iPod Touch 5"},
        {"iPhone1,1", "iPhone"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,3", "iPhone 4"},
        {"iPhone3,3", "Verizon iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5 (GSM)"},
        {"iPhone5,2", "iPhone 5 (GSM+CDMA)"},
        {"iPhone5,3", "iPhone 5c (GSM)"},
        {"iPhone5,4", "iPhone 5c (GSM+CDMA)"},
        {"iPhone6,1", "iPhone 5s (GSM)"},
        {"iPhone6,2", "iPhone 5s (GSM+CDMA)"},
        {"iPhone7,2", "iPhone 6"},
        {"iPhone7,1", "iPhone 6 plus"},
        {"iPhone8,1", "iPhone 6s"},
        {"iPhone8,2", "iPhone 6s plus"},
        {"iPad1,1", "iPad"},
        {"iPad1,2", "iPad 3G"},
        {"iPad2,1", "iPad 2 (WiFi)"},
        {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},
        {"iPad2,4", "iPad 2 (WiFi)"},
        {"iPad2,5", "iPad Mini (WiFi)"},
        {"iPad2,6", "iPad Mini (GSM)"},
        {"iPad2,7", "iPad Mini (GSM+CDMA)"},
        {"iPad3,1", "iPad 3 (WiFi)"},
        {"iPad3,2", "iPad 3 (GSM+CDMA)"},
        {"iPad3,3", "iPad 3 (GSM)"},
        {"iPad3,4", "iPad 4 (WiFi)"},
        {"iPad3,5", "iPad 4 (GSM)"},
        {"iPad3,6", "iPad 4 (GSM+CDMA)"},
        {"iPad4,1", "iPad Air (WiFi)"},
        {"iPad4,2", "iPad Air (Cellular)"},
        {"iPad4,3", "iPad Air"},
        {"iPad4,4", "iPad Mini 2 (WiFi)"},
        {"iPad4,5", "iPad Mini 2 (Cellular)"},
        {"iPad4,6", "iPad Mini 2"},
        {"iPad4,7", "iPad Mini 3"},
        {"iPad4,8", "iPad Mini 3"},
        {"iPad4,9", "iPad Mini 3"},
        {"iPad5,1", "iPad Mini 4 (WiFi)"},
        {"iPad5,2", "iPad Mini 5 (LTE)"},
        {"iPad5,3", "iPad Air 2"},
        {"iPad5,4", "iPad Air 2"},
        {"iPad6,8", "iPad Pro"},
    };
    auto* t = new std::unordered_map<std::string, std::string>;
    // operator[] overwrites, which is why the later "iPhone3,3" entry wins.
    for (const auto& [id, name] : kEntries) (*t)[id] = name;
    return t;
  }();
  return *table;
}

}  // namespace

AppBundle AppBundle::main() {
  auto s = Settings::shared();
  AppBundle b;
  b.bundleIdentifier = s->string("/app/bundleIdentifier");
  b.shortVersion = optionalString(*s, "/app/shortVersion");
  b.buildVersion = optionalString(*s, "/app/buildVersion");
  return b;
}

DeviceInfo DeviceInfo::current() {
  auto s = Settings::shared();
  DeviceInfo d;
  d.systemVersion = s->string("/device/systemVersion");
  d.model = s->string("/device/model");
  d.machine = s->string("/device/machine");
  // The setting takes precedence; uname is asked only when the setting is empty.
  if (d.machine.empty()) d.machine = unameMachine();
  d.identifierForVendor = s->string("/device/identifierForVendor");
  d.jailbroken = s->boolean("/device/jailbroken");
  return d;
}

// A known identifier gives its table name. An unknown one that still contains a family name, such
// as "iPhone9,1", comes back unchanged. Anything else, such as "x86_64", falls back to model.
std::string deviceName(const std::string& machine, const std::string& model) {
  const auto& table = deviceTable();
  if (auto it = table.find(machine); it != table.end()) return it->second;
  // This is a substring search, so the family name may appear anywhere in machine.
  for (const char* family : {"iPod", "iPad", "iPhone"})
    if (machine.find(family) != std::string::npos) return machine;
  return model;
}

}  // namespace lum
