// The registry of native modules that React Native pages call.
//
// A module has a class name, a module name (empty: exported under the class
// name), exported methods known by their signature text kept verbatim
// ("rct_loadUser:(RCTResponseSenderBlock)callack"), and constants. The
// JavaScript name of a method is its signature up to the first ':'.
// A call carries a JSON array of arguments; a callback argument is passed to
// the method as a ResponseSender, which forwards at most one JSON array to
// the page (a second call is ignored and logged).
//
// The library's own modules are registered by startLumFoundation()
// (lum_startup.h); resetSingletons() empties the shared registry.
//
// Thread safety: registration and calls may come from any thread. Methods run
// on the calling thread; a method that does screen work moves it to the main
// queue itself.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/platform/mutex.h"

namespace lum {

// Forwards one JSON array to the page; the first call wins.
class ResponseSender {
 public:
  ResponseSender() = default;
  explicit ResponseSender(std::function<void(const Json&)> deliver);
  void operator()(const Json& arguments) const;
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct NativeMethod {
  std::string signature;
  // Called with the page's arguments (a JSON array) and the callback.
  std::function<void(const Json& arguments, ResponseSender callback)> invoke;

  std::string jsName() const { return signature.substr(0, signature.find(':')); }
};

struct NativeModule {
  std::string className;
  std::string moduleName;  // empty: exported under className
  std::vector<NativeMethod> methods;
  std::function<Json()> constantsToExport;  // may be empty

  const std::string& exportedName() const { return moduleName.empty() ? className : moduleName; }
};

inline constexpr const char* kNativeModuleErrorDomain = "com.lumio.error.bridge";
enum NativeModuleErrorCode : int64_t {
  kNativeModuleUnknownModule = 1,
  kNativeModuleUnknownMethod = 2,
  kNativeModuleBadArguments = 3,  // the arguments are not a JSON array
};

class NativeModuleRegistry {
 public:
  static NativeModuleRegistry& shared();

  NativeModuleRegistry() = default;
  NativeModuleRegistry(const NativeModuleRegistry&) = delete;
  NativeModuleRegistry& operator=(const NativeModuleRegistry&) = delete;

  // Registers or replaces the module under its exported name.
  void registerModule(NativeModule module);
  void removeAllModules();
  std::vector<std::string> moduleNames() const;
  std::optional<NativeModule> module(const std::string& exportedName) const;
  // The module's constants, or an empty object.
  Json constants(const std::string& exportedName) const;
  // Invokes `method` (its JavaScript name) of `moduleName`. Errors describe
  // an unknown module or method or arguments that are not an array; then
  // the callback is not called.
  std::optional<Error> call(const std::string& moduleName, const std::string& method, const Json& arguments,
                            std::function<void(const Json&)> callback);

 private:
  mutable Mutex mu_;
  std::map<std::string, NativeModule> modules_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
