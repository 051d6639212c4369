// The app family at run time: which app of the family is running, what it is
// called, and its app code for book comments.
//
// Per-app values are configuration, read from the shared settings at each
// call: "/app/family/<product key>/bundleIdentifier" and
// "/app/family/<product key>/displayName" (the short Chinese display name).
// The running app's identifier is "/app/bundleIdentifier".
//
// Thread safety: class functions over the shared settings; callable from any
// thread. Nothing is persisted.
#pragma once

#include <optional>
#include <string>

namespace lum {

class LMGlobalClient {
 public:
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
};

}  // namespace lum
