// The start-up entry: the registry holds every native module of the library
// and every factory slot with a library default reads it, before anything
// else has run; a reset empties both and the next start fills them again.
#include "lum/service/lum_startup.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/platform/native_module_registry.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/ui/global.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

const std::vector<std::string> kLibraryModules = {"Global", "LMGlobalClient", "LMThemeManager", "LumAPIClient",
                                                  "RNCookieManagerIOS"};

class LumStartupTest : public ::testing::Test {
 protected:
  // The fixture starts the library; each case begins from a reset instead.
  LumStartupTest() { resetSingletons(); }

  test::TempDir dir_;
  test::ScopedSettings settings_{test::baseSettings(dir_.path().string())};
};

TEST_F(LumStartupTest, RegistersEveryModuleBeforeAnythingElse) {
  resetSingletons();
  ASSERT_TRUE(NativeModuleRegistry::shared().moduleNames().empty());
  startLumFoundation();
  EXPECT_EQ(NativeModuleRegistry::shared().moduleNames(), kLibraryModules);
  startLumFoundation();  // a second call changes nothing
  EXPECT_EQ(NativeModuleRegistry::shared().moduleNames(), kLibraryModules);

  resetSingletons();
  EXPECT_TRUE(NativeModuleRegistry::shared().moduleNames().empty());
  startLumFoundation();  // starts again after a reset
  EXPECT_EQ(NativeModuleRegistry::shared().moduleNames(), kLibraryModules);
}

TEST_F(LumStartupTest, ConcurrentStartsAllSeeTheModules) {
  resetSingletons();
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> seen(4);
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      startLumFoundation();
      seen[i] = NativeModuleRegistry::shared().moduleNames();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& names : seen) EXPECT_EQ(names, kLibraryModules);
}

TEST_F(LumStartupTest, GlobalClientExportsTheRunningAppsIdentity) {
  startLumFoundation();
  Json constants = NativeModuleRegistry::shared().constants("LMGlobalClient");
  EXPECT_EQ(constants, (Json{{"bundleId", "com.lumio.lexio"}, {"appCode", "lexio"}, {"appVersion", "V 2.1(345)"}}));

  // An internal build exports its identifier without ".inhouse" and still
  // finds its app code.
  Json root = test::baseSettings(dir_.path().string());
  root["app"]["bundleIdentifier"] = "com.lumio.libra.inhouse";
  Settings::install(std::make_shared<const Settings>(root));
  constants = NativeModuleRegistry::shared().constants("LMGlobalClient");
  EXPECT_EQ(constants["bundleId"], "com.lumio.libra");
  EXPECT_EQ(constants["appCode"], "lectra");

  root["app"]["bundleIdentifier"] = "org.example.other";
  Settings::install(std::make_shared<const Settings>(root));
  constants = NativeModuleRegistry::shared().constants("LMGlobalClient");
  EXPECT_EQ(constants["bundleId"], "org.example.other");
  EXPECT_EQ(constants["appCode"], "");
}

// Every slot with a library default reads it when empty, also after the host
// set and then cleared it; the API client's module needs no client to exist.
TEST_F(LumStartupTest, FactorySlotsReadTheirDefaultsOnceStarted) {
  LMSingletonFactory& factory = LMSingletonFactory::defaultFactory();
  EXPECT_EQ(factory.apiClient<LumAPIClient>(), nullptr) << "nothing before the start";
  startLumFoundation();
  EXPECT_EQ(factory.apiClient<LumAPIClient>(), LumAPIClient::sharedClient());
  EXPECT_EQ(factory.memory(), LMMemory::shared());

  auto host = std::make_shared<LumAPIClient>(LumNetworking::shared());
  factory.setApiClient<LumAPIClient>(host);
  EXPECT_EQ(factory.apiClient<LumAPIClient>(), host);
  factory.setApiClient<LumAPIClient>(nullptr);
  EXPECT_EQ(factory.apiClient<LumAPIClient>(), LumAPIClient::sharedClient());
  auto memory = std::make_shared<LMMemory>();
  factory.setMemory(memory);
  factory.setMemory(nullptr);
  EXPECT_EQ(factory.memory(), LMMemory::shared());

  EXPECT_EQ(factory.LMGlobal<Global>(), Global::sharedGlobal());
  auto display = std::make_shared<Global>();
  factory.setLMGlobal<Global>(display);
  EXPECT_EQ(factory.LMGlobal<Global>(), display);
  factory.setLMGlobal<Global>(nullptr);
  EXPECT_EQ(factory.LMGlobal<Global>(), Global::sharedGlobal());
}

}  // namespace
}  // namespace lum
