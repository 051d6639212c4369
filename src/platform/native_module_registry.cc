/*
 * Keeps a process-wide map from exported name to NativeModule under one mutex, and dispatches
 * calls to a module's methods by name. Lookups copy what they need (the constants function, a
 * method's invoke function) out under the lock and run it after releasing it, so module code never
 * runs with the registry lock held. Each call hands the method a ResponseSender wrapping the
 * caller's callback: the first invocation delivers, and later ones are logged and dropped. A
 * singleton reset empties the map.
 */
#include "lum/platform/native_module_registry.h"

#include <atomic>

#include "lum/platform/log.h"
#include "lum/platform/settings.h"

namespace lum {

// Shared by every copy of one sender, so the once-only flag holds across copies.
struct ResponseSender::State {
  std::function<void(const Json&)> deliver;
  std::atomic<bool> used{false};
};

ResponseSender::ResponseSender(std::function<void(const Json&)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void ResponseSender::operator()(const Json& arguments) const {
  if (!state_) return;
  // exchange sets the flag and returns its prior value in one step, so of two racing calls exactly
  // one delivers.
  if (state_->used.exchange(true)) {
    Log::line("native module callback called more than once; later calls are ignored");
    return;
  }
  // A non-array payload is wrapped, so 5 is delivered as [5]; an array goes through unchanged.
  if (state_->deliver) state_->deliver(arguments.is_array() ? arguments : Json::array({arguments}));
}

NativeModuleRegistry& NativeModuleRegistry::shared() {
  // Created on first use; the reset hook registered here empties its modules.
  static auto* registry = [] {
    auto* created = new NativeModuleRegistry;
    // startLumFoundation() registers the library's modules again after a reset.
    registerSingletonReset([created] { created->removeAllModules(); });
    return created;
  }();
  return *registry;
}

void NativeModuleRegistry::removeAllModules() {
  std::map<std::string, NativeModule> previous;  // released outside the lock
  MutexLock lock(mu_);
  previous.swap(modules_);
}

void NativeModuleRegistry::registerModule(NativeModule module) {
  MutexLock lock(mu_);
  std::string name = module.exportedName();
  // A module whose exported name is already registered replaces the earlier one.
  modules_[name] = std::move(module);
}

std::vector<std::string> NativeModuleRegistry::moduleNames() const {
  MutexLock lock(mu_);
  std::vector<std::string> names;
  // std::map iterates in key order, so the names come out sorted.
  for (const auto& [name, _] : modules_) names.push_back(name);
  return names;
}

std::optional<NativeModule> NativeModuleRegistry::module(const std::string& exportedName) const {
  MutexLock lock(mu_);
  auto it = modules_.find(exportedName);
  if (it == modules_.end()) return std::nullopt;
  return it->second;
}

Json NativeModuleRegistry::constants(const std::string& exportedName) const {
  std::function<Json()> constants;
  {
    MutexLock lock(mu_);
    auto it = modules_.find(exportedName);
    // An unknown module, or one without a constants function, yields an empty object.
    if (it == modules_.end() || !it->second.constantsToExport) return Json::object();
    constants = it->second.constantsToExport;
  }
  // Runs outside the lock; any result that is not an object is replaced by an empty object.
  Json value = constants();
  return value.is_object() ? value : Json::object();
}

std::optional<Error> NativeModuleRegistry::call(const std::string& moduleName, const std::string& method,
                                                const Json& arguments, std::function<void(const Json&)> callback) {
  // Failures are returned to the caller and never reach the callback.
  if (!arguments.is_array())
    return Error::make(kNativeModuleErrorDomain, kNativeModuleBadArguments, "arguments must be an array");
  std::function<void(const Json&, ResponseSender)> invoke;
  {
    MutexLock lock(mu_);
    auto it = modules_.find(moduleName);
    if (it == modules_.end())
      return Error::make(kNativeModuleErrorDomain, kNativeModuleUnknownModule, "no native module " + moduleName);
    // Linear scan: the first method whose jsName matches is used.
    for (const auto& m : it->second.methods) {
      if (m.jsName() == method) {
        invoke = m.invoke;
        break;
      }
    }
  }
  if (!invoke)
    return Error::make(kNativeModuleErrorDomain, kNativeModuleUnknownMethod,
                       "native module " + moduleName + " has no method " + method);
  // Runs on the calling thread outside the lock; a null return only means the method was invoked,
  // and its response comes whenever it calls the sender.
  invoke(arguments, ResponseSender(std::move(callback)));
  return std::nullopt;
}

}  // namespace lum
