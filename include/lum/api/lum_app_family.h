// The apps of the family and the three vocabularies that name them: the
// product key, the app key sent as "X-Appname", and the app code.
//
// Per-app configuration lives in the settings under "/app/family/<product
// key>": "bundleIdentifier", and later "appStoreId" and "displayName".
//
// Thread safety: pure functions over constant tables and the shared settings.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lum {

struct LumAppFamilyMember {
  const char* productKey;
  const char* appKey;   // the "X-Appname" value
  const char* appCode;  // exported to pages, used as comment app name
};

// Vocabulary, news reading, book, sentence, listening, speaking.
const std::array<LumAppFamilyMember, 6>& lumAppFamily();

// The bundle identifier configured for a product key, or the empty string.
std::string bundleIdentifierForProduct(std::string_view productKey);

// `identifier` with every ".inhouse" removed (the internal build's marker).
std::string removingInhouse(std::string identifier);

// Every space replaced by "_".
std::string replacingSpaces(std::string text);

}  // namespace lum
