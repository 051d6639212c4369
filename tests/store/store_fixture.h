// A fresh user info store for each test: settings with the data directory in
// a temporary folder, a manual clock, the device in Tokyo, and a recorder of
// the store's notifications with the thread each arrived on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lum/platform/clock.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/mutex.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/time_zone.h"
#include "lum/service/lum_startup.h"
#include "lum/store/lm_user_info_store.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum::test {

// 2023-11-14 23:59:00 in Tokyo (14:59:00 UTC).
inline const WallTime kTokyoOneMinuteToMidnight{std::chrono::seconds(1'699'973'940)};

struct Delivery {
  std::string name;
  bool onMainThread = false;
  Json userInfo;
};

class NotificationRecorder {
 public:
  NotificationRecorder()
      : observer_(NotificationCenter::defaultCenter(), "", [this](const Notification& n) {
          MutexLock lock(mu_);
          deliveries_.push_back({n.name, MainQueue::isMainThread(), n.userInfo});
        }) {}

  std::vector<Delivery> deliveries() const {
    MutexLock lock(mu_);
    return deliveries_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Delivery& d : deliveries()) out.push_back(d.name);
    return out;
  }
  void clear() {
    MutexLock lock(mu_);
    deliveries_.clear();
  }

 private:
  mutable Mutex mu_;
  std::vector<Delivery> deliveries_ LUM_GUARDED_BY(mu_);
  ScopedObserver observer_;
};

inline LMUser makeUser(int64_t id, std::string username) {
  LMUser user;
  user.user_id = id;
  user.username = std::move(username);
  user.nickname = "nick" + std::to_string(id);
  user.user_id_str = "lum" + std::to_string(id);
  return user;
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() { Clock::setShared(clock_); }
  ~StoreTest() override {
    MainQueue::shared()->drain();
    Clock::setShared(nullptr);
  }

  std::string defaultsPath() const { return temp_.file("data/defaults/standard.defaults"); }
  // Everything in memory is dropped, as at a restart of the app.
  void restart() {
    MainQueue::shared()->drain();
    resetSingletons();
    Settings::install(std::make_shared<const Settings>(baseSettings(temp_.file("data"))));
    startLumFoundation();
    setDeviceTimeZoneProvider([] { return std::string("Asia/Tokyo"); });
  }
  void signIn(int64_t id) {
    ASSERT_TRUE(LMUserInfoStore::storeUser(makeUser(id, "user" + std::to_string(id)), true));
  }

  TempDir temp_;
  ScopedSettings settings_{baseSettings(temp_.file("data"))};
  ScopedDeviceTimeZone zone_{"Asia/Tokyo"};
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kTokyoOneMinuteToMidnight);
  NotificationRecorder recorder_;
};

}  // namespace lum::test
