/*
 * Checks LMSessionDate, a record read from a service reply, against a device zone the test can set
 * through DeviceScene. It covers turning the record's study day into the matching day in Beijing
 * and taking the day part of its local time. It also covers deciding, through a SessionDateStore,
 * whether the stored day must be set up again. MemorySessionDateStore counts every write and can
 * refuse one, so tests see how often save reaches the store and how it answers a refusal. The last
 * tests cover the shared default store and how the JSON keys map to fields.
 */
#include "lum/model/plan/lm_session_date.h"

#include <gtest/gtest.h>

#include "lum/store/lm_user_info_store.h"

#include "lum/plan/session_date_store.h"
#include "lum/platform/log.h"
#include "plan/device_scene.h"

namespace lum {
namespace {

// A session date store in memory that can refuse writes.
class MemorySessionDateStore : public SessionDateStore {
 public:
  std::optional<std::string> getSessionDate() const override { return stored; }
  bool setSessionDate(const std::string& day) override {
    // The write is counted before refuse is checked, so a refused write still shows in writes.
    ++writes;
    if (refuse) return false;
    stored = day;
    return true;
  }

  std::optional<std::string> stored;
  bool refuse = false;
  int writes = 0;
};

// Only the day and zone are set; local_time, token and channels stay empty.
LMSessionDate sessionDate(std::optional<std::string> day, std::optional<std::string> zone) {
  LMSessionDate record;
  record.session_date = std::move(day);
  record.timezone = std::move(zone);
  return record;
}

class LMSessionDateTest : public test::DeviceScene {};

// The start of the user's day, as a day in Beijing. The device zone matters
// only when the record names no known zone.
TEST_F(LMSessionDateTest, BeijingDayOfTheUsersDay) {
  struct Case {
    const char* device;
    std::optional<std::string> zone;
    const char* day;
    std::optional<std::string> expected;
  } cases[] = {
      {"America/New_York", "Asia/Tokyo", "2018-03-01", "2018-02-28"},
      {"Asia/Tokyo", "America/New_York", "2018-03-01", "2018-03-01"},
      {"America/New_York", "Asia/Shanghai", "2018-03-01", "2018-03-01"},
      {"America/New_York", "UTC", "2018-03-01", "2018-03-01"},
      {"America/New_York", "Asia/Kolkata", "2018-03-01", "2018-03-01"},
      {"America/New_York", "Asia/Seoul", "2018-03-01", "2018-02-28"},
      {"America/New_York", "Pacific/Auckland", "2018-03-01", "2018-02-28"},
      {"America/New_York", "Asia/Tokyo", "2018-01-01", "2017-12-31"},
      {"America/New_York", "Asia/Tokyo", "2016-03-01", "2016-02-29"},
      // Days that begin or pass a daylight-saving change.
      {"Asia/Tokyo", "America/New_York", "2018-03-11", "2018-03-11"},
      {"Asia/Tokyo", "America/New_York", "2018-11-04", "2018-11-04"},
      {"Asia/Tokyo", "America/Sao_Paulo", "2018-11-04", "2018-11-04"},
      // No known zone: the day is read in the device's zone.
      {"Asia/Tokyo", "Mars/Olympus_Mons", "2018-03-01", "2018-02-28"},
      {"America/New_York", "Mars/Olympus_Mons", "2018-03-01", "2018-03-01"},
      {"Asia/Tokyo", "", "2018-03-01", "2018-02-28"},
      {"Asia/Tokyo", std::nullopt, "2018-03-01", "2018-02-28"},
      // Text that is not a day.
      {"Asia/Tokyo", "Asia/Tokyo", "2018-02-30", std::nullopt},
      {"Asia/Tokyo", "Asia/Tokyo", "2018-03-01x", std::nullopt},
      {"Asia/Tokyo", "Asia/Tokyo", "2018-03-01 00:00:00", std::nullopt},
      {"Asia/Tokyo", "Asia/Tokyo", "", std::nullopt},
  };
  // The device is placed again for every case because the Beijing day falls back to the device
  // zone when the record's zone is unknown, empty or missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.day) + " in " + c.zone.value_or("(none)") + ", device " + c.device);
    placeDevice(c.device);
    // The day comes in as an argument while the record supplies only the zone. Example: a Tokyo
    // day starts at 2018-03-01 00:00 +09:00, which is 2018-02-28 15:00 UTC and 23:00 in Beijing,
    // so the answer is 2018-02-28. A New York day starts at 05:00 UTC, 13:00 in Beijing, so it
    // stays 2018-03-01; Tokyo's 2016-03-01 maps back to the leap day 2016-02-29.
    EXPECT_EQ(sessionDate(std::nullopt, c.zone).sessionDateForBeijing(c.day), c.expected);
  }
}

TEST_F(LMSessionDateTest, DateStringOfLocalIsTheDayOfTheLocalTime) {
  struct Case {
    const char* device;
    std::optional<std::string> localTime;
    std::optional<std::string> expected;
  } cases[] = {
      {"Asia/Tokyo", "2018-03-01 23:59:59", "2018-03-01"},
      {"America/New_York", "2018-03-01 23:59:59", "2018-03-01"},
      {"America/New_York", "2018-03-01 00:00:00", "2018-03-01"},
      // The hour New York skips still belongs to its day.
      {"America/New_York", "2018-03-11 02:30:00", "2018-03-11"},
      {"America/New_York", "2018-11-04 01:30:00", "2018-11-04"},
      {"Asia/Tokyo", std::nullopt, std::nullopt},
      {"Asia/Tokyo", "2018-03-01", std::nullopt},
      {"Asia/Tokyo", "2018-03-01 23:59:59 ", std::nullopt},
      {"Asia/Tokyo", "2018-03-01T23:59:59", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localTime.value_or("(none)") + " on a device in " + c.device);
    placeDevice(c.device);
    LMSessionDate record;
    record.local_time = c.localTime;
    // The date part is taken as written, whatever the device zone, even for 02:30 on 2018-03-11.
    // Only a date, one space and a time are accepted; a trailing space, a T or a bare date give
    // nullopt.
    EXPECT_EQ(record.dateStringOfLocal(), c.expected);
  }
}

TEST_F(LMSessionDateTest, InitIsNeededUntilTheBeijingDayIsStored) {
  placeDevice("America/New_York");
  MemorySessionDateStore store;
  LMSessionDate tokyo = sessionDate("2018-03-01", "Asia/Tokyo");

  EXPECT_TRUE(tokyo.isInitNeeded(store));  // a fresh account
  // save writes the Beijing day, not the record's own day, so Tokyo's 2018-03-01 is stored as
  // 2018-02-28.
  EXPECT_TRUE(tokyo.save(store));
  EXPECT_EQ(store.stored, "2018-02-28");
  // isInitNeeded is false only once the stored day equals the record's Beijing day; each check
  // below changes one side of that comparison.
  EXPECT_FALSE(tokyo.isInitNeeded(store));

  // The next study day, and a stored day that is empty or stale.
  EXPECT_TRUE(sessionDate("2018-03-02", "Asia/Tokyo").isInitNeeded(store));
  store.stored = "";
  EXPECT_TRUE(tokyo.isInitNeeded(store));
  store.stored = "2018-03-01";  // the user's day, not the Beijing day
  EXPECT_TRUE(tokyo.isInitNeeded(store));

  // Without a day from the service there is nothing to set or save.
  store.stored.reset();
  // A record whose day is missing, impossible or empty neither asks for setup nor writes anything.
  for (const LMSessionDate& none : {sessionDate(std::nullopt, "Asia/Tokyo"), sessionDate("2018-02-30", "Asia/Tokyo"),
                                    sessionDate("", "Asia/Tokyo")}) {
    EXPECT_FALSE(none.isInitNeeded(store));
    EXPECT_FALSE(none.save(store));
  }
  // The only write is the first save; none of the three records without a day reached
  // setSessionDate.
  EXPECT_EQ(store.writes, 1);
  EXPECT_FALSE(store.stored.has_value());

  store.refuse = true;
  // A refused write makes save answer false.
  EXPECT_FALSE(tokyo.save(store));
}

TEST_F(LMSessionDateTest, TheStoredDayDoesNotDependOnTheDeviceZone) {
  MemorySessionDateStore store;
  LMSessionDate tokyo = sessionDate("2018-03-01", "Asia/Tokyo");
  placeDevice("America/New_York");
  // The stored day follows the record's zone, so moving the device to Tokyo or UTC afterwards
  // still finds the same Beijing day.
  ASSERT_TRUE(tokyo.save(store));
  placeDevice("Asia/Tokyo");
  EXPECT_FALSE(tokyo.isInitNeeded(store));
  placeDevice("UTC");
  EXPECT_FALSE(tokyo.isInitNeeded(store));
}

TEST_F(LMSessionDateTest, OperationsWithoutAStoreUseTheSharedOne) {
  placeDevice("Asia/Tokyo");
  LMSessionDate newYork = sessionDate("2018-03-01", "America/New_York");
  // By default the day lives in the user info store, per signed-in account.
  EXPECT_TRUE(newYork.isInitNeeded());
  EXPECT_FALSE(newYork.save());  // nobody is signed in
  // Once an account is signed in the save goes through. New York's 2018-03-01 begins at 13:00
  // Beijing time, so the stored day is the same text.
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(42));
  EXPECT_TRUE(newYork.save());
  EXPECT_EQ(LMUserInfoStore::getSessionDate(), "2018-03-01");
  EXPECT_FALSE(newYork.isInitNeeded());

  auto store = std::make_shared<MemorySessionDateStore>();
  // Both calls now go to the new, empty store, so setup is needed again even though the user info
  // store still holds the day.
  SessionDateStore::setShared(store);
  EXPECT_TRUE(newYork.isInitNeeded());
  EXPECT_TRUE(newYork.save());
  EXPECT_EQ(store->stored, "2018-03-01");
  EXPECT_FALSE(newYork.isInitNeeded());
  // resetSingletons drops the replacement, so shared() no longer returns the memory store.
  resetSingletons();
  EXPECT_NE(SessionDateStore::shared(), store);
}

TEST_F(LMSessionDateTest, KeyMapReadsTheReplyAndWritesItBack) {
  const char* reply = R"({"channels": ["wechat", {"id": 3}], "local_time": "2018-03-01 08:00:00",
      "session_date": "2018-03-01", "timezone": "Asia/Tokyo", "token": "abc123", "extra": 1})";
  // channels is kept as raw JSON whatever its element types. json() writes only mapped keys, so
  // extra is gone, and parsing that output again gives identical JSON.
  auto result = LMSessionDate::modelWithJSON(std::string_view(reply));
  ASSERT_NE(result.model(), nullptr);
  const LMSessionDate& record = *result.model();
  EXPECT_EQ(record.channels, Json::parse(R"(["wechat", {"id": 3}])"));
  EXPECT_EQ(record.local_time, "2018-03-01 08:00:00");
  EXPECT_EQ(record.session_date, "2018-03-01");
  EXPECT_EQ(record.timezone, "Asia/Tokyo");
  EXPECT_EQ(record.token, "abc123");
  Json stored = record.json();
  EXPECT_FALSE(stored.contains("extra"));
  auto again = LMSessionDate::modelWithJSON(stored);
  ASSERT_NE(again.model(), nullptr);
  EXPECT_EQ(again.model()->json(), stored);
  EXPECT_EQ(again.model()->token, "abc123");

  // Numbers where text is expected still read; missing keys stay unset.
  auto sparse = LMSessionDate::modelWithJSON(std::string_view(R"({"token": 42, "session_date": null})"));
  ASSERT_NE(sparse.model(), nullptr);
  EXPECT_EQ(sparse.model()->token, "42");
  EXPECT_FALSE(sparse.model()->session_date.has_value());
  EXPECT_TRUE(sparse.model()->channels.is_null());
}

}  // namespace
}  // namespace lum
