// The API client as a React Native module: class name "LumAPIClient", empty
// module name (so pages reach it as "LumAPIClient"), two exported methods:
//
//   "rct_loadUser:(RCTResponseSenderBlock)callack"
//       loads the signed-in user; the callback gets [username], or
//       [error description].
//   "rct_loginWithName:(NSString *)name password:(NSString *)password
//    callack:(RCTResponseSenderBlock)callack"
//       signs in with no token; the callback gets [0] after a successful
//       sign-in, or [error description]. Arguments that are not two texts
//       give [description of error -1000] without a request.
//
// Both run on the shared client; the callback is called exactly once, with
// exactly one element, on the main queue (at once, on the caller's thread,
// for bad arguments). The password never reaches a log line.
//
// startLumFoundation() registers the module; the shared client is built on
// the first call, not at registration.
#pragma once

#include "lum/platform/native_module_registry.h"

namespace lum {

inline constexpr const char* kLumAPIClientModuleClassName = "LumAPIClient";

// The module description above.
NativeModule lumAPIClientNativeModule();
// Registers it on NativeModuleRegistry::shared() (replacing an earlier one).
void registerLumAPIClientNativeModule();

}  // namespace lum
