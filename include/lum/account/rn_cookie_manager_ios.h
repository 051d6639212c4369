// RNCookieManagerIOS: the React Native module through which script pages
// read and write the shared cookie store (HTTPCookieStorage::shared()).
// Exported under its class name; every callback gets an array whose first
// element is null.
//
//   "set:(NSDictionary *)props callback:(RCTResponseSenderBlock)callback"
//       builds a cookie from "name", "value", "domain", "origin", "path",
//       "version" and "expiration" of props and stores it          [null]
//   "setFromResponse:(NSURL *)url value:(NSDictionary *)value callback:(RCTResponseSenderBlock)callback"
//       stores the cookies of the "Set-Cookie" field(s) of the header
//       fields `value` as received from url                         [null]
//   "get:(NSURL *)url callback:(RCTResponseSenderBlock)callback"
//       the cookies a request to url would carry     [null, {name: value}]
//   "clearAll:(RCTResponseSenderBlock)callback"
//       deletes every stored cookie                                 [null]
//   "getAll:(RCTResponseSenderBlock)callback"
//       every stored cookie   [null, {name: {"value", "name", "domain", "path"}}]
//
// "set" logs "SETTING COOKIE" with the properties, the value masked: cookie
// values never reach a log line. Properties that make no valid cookie store
// nothing (with a logged reason) and still answer [null].
//
// Threads: methods run on the calling thread and answer before they return.
// startLumFoundation() registers the module (registerRNCookieManagerIOSNativeModule,
// which replaces an earlier registration).
#pragma once

#include "lum/platform/native_module_registry.h"

namespace lum {

inline constexpr const char* kRNCookieManagerIOSClassName = "RNCookieManagerIOS";

NativeModule rnCookieManagerIOSNativeModule();
void registerRNCookieManagerIOSNativeModule();

}  // namespace lum
