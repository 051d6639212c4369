/*
 * Checks how the factory resolves each slot: an object the host sets takes precedence over the
 * registered default, setting null falls back to that default, and a slot asked for as a type
 * other than the stored one returns null. resetSingletons empties the slots, and the memory slot
 * falls back to the shared instance.
 */
#include "lum/service/lm_singleton_factory.h"

#include <gtest/gtest.h>

#include "lum/platform/settings.h"
#include "lum/service/lum_startup.h"

namespace lum {
namespace {

struct ApiClient {
  virtual ~ApiClient() = default;
  virtual std::string name() const { return "default"; }
};
struct HostApiClient : ApiClient {
  std::string name() const override { return "host"; }
};

class LMSingletonFactoryTest : public ::testing::Test {
 protected:
  // Reset then start gives each test the library defaults; TearDown resets again so a default
  // registered here does not reach later tests.
  void SetUp() override {
    resetSingletons();
    startLumFoundation();
  }
  void TearDown() override { resetSingletons(); }
  LMSingletonFactory& factory_ = LMSingletonFactory::defaultFactory();
};

TEST_F(LMSingletonFactoryTest, InjectedObjectWinsAndNilRestoresTheDefault) {
  // Static so the captureless default lambda below can return it.
  static auto defaultClient = std::make_shared<ApiClient>();
  LMSingletonFactory::registerDefault(LMSingletonFactory::Slot::ApiClient,
                                      [] { return LMFactoryObject::of<ApiClient>(defaultClient); });
  EXPECT_EQ(factory_.apiClient<ApiClient>(), defaultClient);
  auto host = std::make_shared<HostApiClient>();
  factory_.setApiClient<ApiClient>(host);
  ASSERT_NE(factory_.apiClient<ApiClient>(), nullptr);
  EXPECT_EQ(factory_.apiClient<ApiClient>()->name(), "host");
  factory_.setApiClient<ApiClient>(nullptr);
  EXPECT_EQ(factory_.apiClient<ApiClient>(), defaultClient);
  // Registering a null default leaves the slot with nothing to fall back to.
  LMSingletonFactory::registerDefault(LMSingletonFactory::Slot::ApiClient, nullptr);
  EXPECT_EQ(factory_.apiClient<ApiClient>(), nullptr);
}

TEST_F(LMSingletonFactoryTest, SlotsAreIndependentAndTypeChecked) {
  auto global = std::make_shared<std::string>("global");
  factory_.setLMGlobal<std::string>(global);
  EXPECT_EQ(factory_.LMGlobal<std::string>(), global);
  // The slot is filled, but asking as int instead of std::string returns null.
  EXPECT_EQ(factory_.LMGlobal<int>(), nullptr);  // asked as another type
  EXPECT_EQ(factory_.urlHelper<std::string>(), nullptr);
  EXPECT_EQ(factory_.dispatcher<std::string>(), nullptr);
  auto helper = std::make_shared<int>(3);
  factory_.setUrlHelper<int>(helper);
  factory_.setDispatcher<int>(helper);
  EXPECT_EQ(factory_.urlHelper<int>(), helper);
  EXPECT_EQ(factory_.dispatcher<int>(), helper);
  resetSingletons();
  EXPECT_EQ(factory_.LMGlobal<std::string>(), nullptr);
  EXPECT_EQ(factory_.urlHelper<int>(), nullptr);
}

TEST_F(LMSingletonFactoryTest, MemoryDefaultsToTheSharedInstanceAndHostSubclassClears) {
  EXPECT_EQ(factory_.memory(), LMMemory::shared());
  factory_.memory()->clearAllMemory();  // does nothing by default
  struct HostMemory : LMMemory {
    int cleared = 0;
    // clearAllMemory reaches this override once per call.
    void clearMemoryIfNecessary() override { ++cleared; }
  };
  auto host = std::make_shared<HostMemory>();
  factory_.setMemory(host);
  factory_.memory()->clearAllMemory();
  EXPECT_EQ(host->cleared, 1);
  factory_.setMemory(nullptr);
  EXPECT_EQ(factory_.memory(), LMMemory::shared());
}

}  // namespace
}  // namespace lum
