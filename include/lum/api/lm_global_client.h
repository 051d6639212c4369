// The app family at run time: which app of the family is running, what it is
// called, and its app code for book comments.
//
// Per-app values are configuration, read from the shared settings at each
// call: "/app/family/<product key>/bundleIdentifier" and
// "/app/family/<product key>/displayName" (the short Chinese display name).
// The running app's identifier is "/app/bundleIdentifier".
//
// It is also a React Native module (class name "LMGlobalClient", empty
// module name, no methods) exporting three constants, read at each request:
//   "bundleId"   the bundle identifier with ".inhouse" removed, or ""
//   "appCode"    the app code of that identifier, or ""
//   "appVersion" "V <short version>(<build version>)"
// startLumFoundation() registers it.
//
// Thread safety: class functions over the shared settings; callable from any
// thread. Nothing is persisted.
#pragma once

#include <optional>
#include <string>

#include "lum/platform/native_module_registry.h"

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

inline constexpr const char* kLMGlobalClientModuleClassName = "LMGlobalClient";

// The module description above.
NativeModule lmGlobalClientNativeModule();
// Registers it on NativeModuleRegistry::shared() (replacing an earlier one).
void registerLMGlobalClientNativeModule();

}  // namespace lum
