// Uses the installed library the way a host app does: its settings, the
// start-up call (every native module and factory default registered before
// anything else runs), its identity string and its localized strings, both
// from the compiled-in resource folder and from the installed one named by
// the package.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "lum/api/lum_api_config.h"
#include "lum/platform/native_module_registry.h"
#include "lum/platform/resources.h"
#include "lum/platform/settings.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/service/lum_startup.h"
#include "lum/ui/global.h"

namespace {

int check(bool ok, const char* what) {
  if (!ok) std::cerr << "lum_package_host: " << what << " failed\n";
  return ok ? 0 : 1;
}

}  // namespace

int main() {
  using namespace lum;
  int failures = 0;
  const Json app = {{"app", {{"bundleIdentifier", "com.lumio.lexio"}, {"shortVersion", "2.1"}, {"buildVersion", "7"}}},
                    {"service", {{"apiHost", "api.lumio.test"}, {"webHost", "www.lumio.test"}}}};

  Settings::install(std::make_shared<const Settings>(app));
  startLumFoundation();
  // Straight after the start-up, before any other call: the linker must not
  // have dropped a module from the static archive.
  const std::vector<std::string> modules = NativeModuleRegistry::shared().moduleNames();
  failures += check(modules == std::vector<std::string>{"Global", "LMGlobalClient", "LMThemeManager", "LumAPIClient",
                                                        "RNCookieManagerIOS"},
                    "the native modules after start-up");
  failures += check(LMSingletonFactory::defaultFactory().memory() != nullptr, "the memory default");
  failures += check(LMSingletonFactory::defaultFactory().LMGlobal<Global>() == Global::sharedGlobal(),
                    "the display helper default");

  const LumAPIConfig config = LumAPIConfig::defaultConfig();
  failures += check(config.baseURL() == "https://api.lumio.test", "the configuration");
  failures += check(config.userAgent.find("2.1_rv:7") != std::string::npos, "the identity string");
  const std::string byDefault = LMResourceHelper::localizedString("applet_disable_cancel", "missing");
  failures += check(byDefault == "取消", "the default resource folder");

  resetSingletons();
  Json installed = app;
  installed["resourceDirectory"] = LUM_PACKAGE_RESOURCE_DIR;
  Settings::install(std::make_shared<const Settings>(installed));
  failures += check(LMResourceHelper::resourceDirectory() == LUM_PACKAGE_RESOURCE_DIR, "the resource setting");
  failures += check(LMResourceHelper::localizedString("applet_disable_cancel", "missing") == "取消",
                    "the installed resource folder");
  if (failures == 0) std::cout << "lum_package_host: ok (" << config.userAgent << ")\n";
  return failures == 0 ? 0 : 1;
}
