/*
 * Holds the fixed six-member app family table, looks up each product's bundle identifier in shared
 * settings, and provides two string normalisers used when identifiers are compared or sent.
 */
#include "lum/api/lum_app_family.h"

#include "lum/platform/settings.h"

namespace lum {

const std::array<LumAppFamilyMember, 6>& lumAppFamily() {
  static const std::array<LumAppFamilyMember, 6> kFamily = {{
      {"lexio", "lexio", "lexio"},
      {"gazetta", "gazetta", "gazetta"},
      {"libra", "folium", "lectra"},
      {"phrasa", "phrasa", "phrasa"},
      {"auris", "auris", "auris"},
      {"vocara", "vocara", "vocara"},
  }};
  return kFamily;
}

std::string bundleIdentifierForProduct(std::string_view productKey) {
  return Settings::shared()->string("/app/family/" + std::string(productKey) + "/bundleIdentifier");
}

std::string removingInhouse(std::string identifier) {
  static constexpr std::string_view kMarker = ".inhouse";
  // The search restarts at the same index because erasing shifts the following text into place.
  // For example, "a.inhouse.inhouse" becomes "a.inhouse" and then "a".
  for (size_t at = identifier.find(kMarker); at != std::string::npos; at = identifier.find(kMarker, at))
    identifier.erase(at, kMarker.size());
  return identifier;
}

std::string replacingSpaces(std::string text) {
  for (char& c : text)
    if (c == ' ') c = '_';
  return text;
}

}  // namespace lum
