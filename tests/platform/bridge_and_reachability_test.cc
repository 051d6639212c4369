/*
 * Checks NativeModuleRegistry, which finds a method by the part of its signature before the first
 * colon and answers unknown modules, unknown methods and bad arguments with error codes. It then
 * checks Reachability, whose overrides answer status queries and post a change notification.
 * Finally it checks Promise, which settles once and hands its result to callbacks through the main
 * queue.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lum/platform/main_queue.h"
#include "lum/platform/native_module_registry.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/promise.h"
#include "lum/platform/reachability.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

TEST(NativeModuleRegistryTest, CallsByJavaScriptNameAndCallbackRunsOnce) {
  NativeModuleRegistry registry;
  NativeModule module;
  module.className = "LumAPIClient";
  module.methods.push_back(NativeMethod{
      "rct_loginWithName:(NSString *)name password:(NSString *)password callack:(RCTResponseSenderBlock)callack",
      [](const Json& args, ResponseSender callback) {
        callback(Json::array({args[0].get<std::string>() + "/" + args[1].get<std::string>()}));
        // The registry passes on only the first callback, so this one must not reach received.
        callback(Json::array({"second"}));  // ignored
      }});
  module.constantsToExport = [] { return Json{{"bundleId", "com.lumio.lexio"}}; };
  registry.registerModule(module);

  EXPECT_EQ(registry.moduleNames(), std::vector<std::string>{"LumAPIClient"});
  EXPECT_EQ(registry.module("LumAPIClient")->methods[0].signature, module.methods[0].signature);
  EXPECT_EQ(registry.constants("LumAPIClient")["bundleId"], "com.lumio.lexio");

  std::vector<Json> received;
  // rct_loginWithName matches the signature's part before the first colon, and the JSON arguments
  // arrive in order.
  auto error = registry.call("LumAPIClient", "rct_loginWithName", Json::array({"ann", "pw"}),
                             [&](const Json& a) { received.push_back(a); });
  EXPECT_FALSE(error);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], Json::array({"ann/pw"}));

  // Each error path returns an error with a code without calling the null callback; an object in
  // place of an argument array counts as bad arguments.
  EXPECT_EQ(registry.call("Nope", "x", Json::array(), nullptr)->code, kNativeModuleUnknownModule);
  EXPECT_EQ(registry.call("LumAPIClient", "rct_missing", Json::array(), nullptr)->code, kNativeModuleUnknownMethod);
  EXPECT_EQ(registry.call("LumAPIClient", "rct_loginWithName", Json::object(), nullptr)->code,
            kNativeModuleBadArguments);
}

TEST(ReachabilityTest, OverridesAnswerAndPostChanges) {
  test::ScopedSettings settings(test::baseSettings("/tmp/unused"));
  std::vector<Json> notices;
  ScopedObserver obs(NotificationCenter::defaultCenter(), kLumReachabilityChangedNotification,
                     [&](const Notification& n) { notices.push_back(n.userInfo); });
  // An empty host sets the general answer, which any host without its own override follows.
  Reachability::setOverride("", NetworkStatus::NotReachable);
  EXPECT_FALSE(Reachability::forInternetConnection().isReachable());
  EXPECT_FALSE(Reachability::withHostName("www.example.com").isReachable());  // follows the general answer
  Reachability::setOverride("www.example.com", NetworkStatus::ReachableViaWWAN);
  EXPECT_EQ(Reachability::withHostName("www.example.com").currentReachabilityStatus(), NetworkStatus::ReachableViaWWAN);
  // Each override posted one notice; the host override names its host and gives the status as the
  // number 2.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], (Json{{"host", "www.example.com"}, {"status", 2}}));
}

TEST(PromiseTest, SettlesOnceAndDeliversOnTheMainQueue) {
  Promise<int> promise;
  std::vector<std::string> events;
  promise.then([&](const int& v) { events.push_back("early " + std::to_string(v)); },
               [&](const Error&) { events.push_back("early error"); });
  // The thread's copy settles the same promise, and the reject after fulfil is ignored.
  std::thread([promise]() mutable {
    promise.fulfil(7);
    promise.reject(Error("d", 1));  // ignored
  }).join();
  // Settling off the main thread only queues the callbacks, so nothing runs until the drain below.
  // There the early callback runs before the one added after settling.
  EXPECT_TRUE(events.empty());
  promise.then([&](const int& v) {
    EXPECT_TRUE(MainQueue::isMainThread());
    events.push_back("late " + std::to_string(v));
  });
  MainQueue::shared()->drain();
  EXPECT_EQ(events, (std::vector<std::string>{"early 7", "late 7"}));
  EXPECT_EQ(promise.value(), 7);
  EXPECT_FALSE(promise.error());
}

}  // namespace
}  // namespace lum
