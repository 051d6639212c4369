#include "lum/api/lm_global_client.h"

#include <string_view>

#include "lum/api/lum_app_family.h"
#include "lum/platform/app_info.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

bool isRunning(std::string_view productKey) {
  const std::string own = bundleIdentifierForProduct(productKey);
  return !own.empty() && AppBundle::main().bundleIdentifier.starts_with(own);
}

std::string displayName(std::string_view productKey) {
  return Settings::shared()->string("/app/family/" + std::string(productKey) + "/displayName");
}

}  // namespace

bool LMGlobalClient::isLumioLexio() { return isRunning("lexio"); }
bool LMGlobalClient::isLumioGazetta() { return isRunning("gazetta"); }
bool LMGlobalClient::isLumioLibra() { return isRunning("libra"); }
bool LMGlobalClient::isLumioPhrasa() { return isRunning("phrasa"); }
bool LMGlobalClient::isLumioAuris() { return isRunning("auris"); }
bool LMGlobalClient::isLumioVocara() { return isRunning("vocara"); }

std::string LMGlobalClient::appName() {
  for (std::string_view product : {"gazetta", "libra", "phrasa", "auris", "lexio", "vocara"}) {
    if (isRunning(product)) return displayName(product);
  }
  return {};
}

std::optional<std::string> LMGlobalClient::getAppNameForComment() {
  // The app-code table is keyed by the configured identifiers as they stand,
  // so an internal build's ".inhouse" identifier finds nothing.
  const std::string running = AppBundle::main().bundleIdentifier;
  if (running.empty()) return std::nullopt;
  for (const LumAppFamilyMember& member : lumAppFamily()) {
    if (bundleIdentifierForProduct(member.productKey) == running) return std::string(member.appCode);
  }
  return std::nullopt;
}

NativeModule lmGlobalClientNativeModule() {
  NativeModule module;
  module.className = kLMGlobalClientModuleClassName;
  module.constantsToExport = [] {
    const AppBundle bundle = AppBundle::main();
    const std::string bundleId = removingInhouse(bundle.bundleIdentifier);
    std::string appCode;
    if (!bundleId.empty()) {
      for (const LumAppFamilyMember& member : lumAppFamily()) {
        if (bundleIdentifierForProduct(member.productKey) == bundleId) appCode = member.appCode;
      }
    }
    return Json{{"bundleId", bundleId},
                {"appCode", appCode},
                {"appVersion", "V " + bundle.shortVersion.value_or("") + "(" + bundle.buildVersion.value_or("") + ")"}};
  };
  return module;
}

void registerLMGlobalClientNativeModule() { NativeModuleRegistry::shared().registerModule(lmGlobalClientNativeModule()); }

}  // namespace lum
