/*
 * Tests LMDate's relative and calendar descriptions, its readers for service date strings, and its
 * device-zone queries. DeviceScene holds the device zone in settings and "now" in a shared
 * ManualClock. Each case therefore sets both with placeDevice and setNow before calling the static
 * LMDate functions, which then use them. Expected instants are built with test::utc from
 * std::chrono alone.
 */
#include "lum/date/lm_date.h"

#include <gtest/gtest.h>

#include "plan/device_scene.h"

namespace lum {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::utc;

// Adds nothing to DeviceScene. The tests use its placeDevice, setNow and clock_.
class LMDateTest : public test::DeviceScene {};

// timesAgoDescription truncates to whole units. 59.999 s is still under a minute and 86399 s is 23
// hours. A month counts as 30 days and a year as 360 days, so 359 days gives 11 months and 1090
// days gives 3 years.
TEST_F(LMDateTest, TimesAgoCountsWholeUnitsOfThePast) {
  setNow(utc(2018, 3, 1, 12));
  struct Case {
    WallTime::duration ago;
    const char* expected;
  } cases[] = {
      {-days(3), "刚刚"},  // the future
      {seconds(0), "刚刚"},
      {seconds(59), "刚刚"},
      {seconds(59) + milliseconds(999), "刚刚"},
      {seconds(60), "1分钟前"},
      {seconds(3599), "59分钟前"},
      {seconds(3600), "1小时前"},
      {seconds(86399), "23小时前"},
      {days(1), "1天前"},  // 1440 minutes
      {days(30) - seconds(60), "29天前"},
      {days(30), "1月前"},
      {days(359), "11月前"},
      {days(360), "1年前"},
      {days(3 * 360 + 10), "3年前"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // ago is taken from the clock's now, so each case is a date that far in the past. The negative
    // -days(3) puts the date three days ahead.
    EXPECT_EQ(LMDate::timesAgoDescription(clock_->wallNow() - c.ago), c.expected);
  }
}

// 15:30 UTC is 00:30 the next day in Tokyo and 10:30 the same day in New
// York, so one instant is "yesterday" in one zone and "today" in the other.
TEST_F(LMDateTest, NormalDescriptionNamesTodayAndYesterdayInTheDeviceZone) {
  // "Now" stays the same instant while each row moves the device zone, so the local day of both
  // now and the date change with it.
  setNow(utc(2018, 3, 1, 15, 30));
  // For Tokyo, 15:00 UTC is 00:00 on 2 March, today, shown as the time alone. 14:50 UTC is 23:50
  // on 1 March, yesterday, shown with a prefix. 2018-02-28 14:00 UTC is 23:00 on 28 February, two
  // local days back, shown with the full date. A date on the following local day also gets the
  // full date.
  struct Case {
    const char* zone;
    WallTime date;
    const char* expected;
  } cases[] = {
      {"Asia/Tokyo", utc(2018, 3, 1, 15, 0), "00:00"},
      {"Asia/Tokyo", utc(2018, 3, 1, 14, 50), "昨天 23:50"},
      {"Asia/Tokyo", utc(2018, 2, 28, 15, 0), "昨天 00:00"},
      {"Asia/Tokyo", utc(2018, 2, 28, 14, 0), "2018年2月28日 23:00"},
      {"Asia/Tokyo", utc(2017, 3, 5, 0, 5), "2017年3月5日 09:05"},
      {"America/New_York", utc(2018, 3, 1, 14, 50), "09:50"},
      {"America/New_York", utc(2018, 3, 1, 5, 0), "00:00"},
      {"America/New_York", utc(2018, 3, 1, 4, 59), "昨天 23:59"},
      {"America/New_York", utc(2018, 2, 28, 4, 59), "2018年2月27日 23:59"},
      {"America/New_York", utc(2018, 3, 2, 9, 0), "2018年3月2日 04:00"},  // tomorrow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.expected);
    // Placing the device inside the loop replaces the settings for each row before the description
    // is made.
    placeDevice(c.zone);
    EXPECT_EQ(LMDate::normalDescription(c.date), c.expected);
  }
}

// Today and yesterday at the edges of days, on and after New York's
// 23-hour day (2018-03-11).
TEST_F(LMDateTest, TodayAndYesterdayChangeAtLocalMidnight) {
  // In New York, 2018-03-11 runs from 05:00 UTC (midnight at UTC-5) to 04:00 UTC on the 12th
  // (midnight at UTC-4), a 23-hour day. Yesterday, 2018-03-10, runs from 05:00 UTC on the 10th to
  // 05:00 UTC on the 11th. The rows probe one nanosecond or one second either side of these
  // bounds.
  placeDevice("America/New_York");
  struct Case {
    WallTime now;
    WallTime date;
    bool today;
    bool yesterday;
  } cases[] = {
      {utc(2018, 3, 11, 5), utc(2018, 3, 11, 5), true, false},
      {utc(2018, 3, 11, 5), utc(2018, 3, 11, 5) - std::chrono::nanoseconds(1), false, true},
      {utc(2018, 3, 11, 5), utc(2018, 3, 10, 5), false, true},
      {utc(2018, 3, 11, 5), utc(2018, 3, 10, 4, 59, 59), false, false},
      {utc(2018, 3, 12, 3, 59, 59), utc(2018, 3, 11, 5), true, false},
      {utc(2018, 3, 12, 4), utc(2018, 3, 12, 3, 59, 59), false, true},
      {utc(2018, 3, 12, 4), utc(2018, 3, 11, 5), false, true},
      {utc(2018, 3, 12, 4), utc(2018, 3, 11, 4, 59, 59), false, false},
      {utc(2018, 3, 12, 4), utc(2018, 3, 13, 4), false, false},  // tomorrow
  };
  for (const auto& c : cases) {
    // Both checks use the clock's now, so it is moved before each pair of calls.
    setNow(c.now);
    EXPECT_EQ(LMDate::lum_isDateToday(c.date), c.today);
    EXPECT_EQ(LMDate::lum_isDateYesterday(c.date), c.yesterday);
  }
  // The same instants seen from Tokyo, where 2018-03-11 05:00 UTC is 14:00.
  placeDevice("Asia/Tokyo");
  // In Tokyo (UTC+9), local 2018-03-11 began at 2018-03-10 15:00 UTC. So that instant counts as
  // today and the second before it counts as yesterday.
  setNow(utc(2018, 3, 11, 5));
  EXPECT_TRUE(LMDate::lum_isDateToday(utc(2018, 3, 10, 15)));
  EXPECT_TRUE(LMDate::lum_isDateYesterday(utc(2018, 3, 10, 14, 59, 59)));
}

// Service dates are read as UTC. The same text gives the same instant with the device in Tokyo or
// New York. 02:30 on New York's spring-forward day, which does not exist there locally, still
// reads as 02:30 UTC.
TEST_F(LMDateTest, ReadsServiceDatesInUTCWhateverTheDeviceZone) {
  placeDevice("Asia/Tokyo");
  EXPECT_EQ(LMDate::lm_dateFromStringFormatDate("2018-03-01"), utc(2018, 3, 1));
  EXPECT_EQ(LMDate::lm_dateFromStringFormatDateAndTime("2018-03-11T02:30:00"), utc(2018, 3, 11, 2, 30));
  placeDevice("America/New_York");
  EXPECT_EQ(LMDate::lm_dateFromStringFormatDateAndTime("2018-03-11T02:30:00"), utc(2018, 3, 11, 2, 30));
  // The date-only reader refuses empty text, trailing characters, single-digit fields and a time
  // part.
  for (const char* bad : {"", "2018-03-01 ", "2018-3-1x", "2018-03-01T00:00:00"}) {
    EXPECT_FALSE(LMDate::lm_dateFromStringFormatDate(bad).has_value()) << bad;
  }
  // The date-and-time reader needs the T separator and seconds, and refuses a trailing zone
  // designator.
  for (const char* bad : {"", "2018-03-01", "2018-03-01T10:20:30Z", "2018-03-01 10:20:30", "2018-03-01T10:20"}) {
    EXPECT_FALSE(LMDate::lm_dateFromStringFormatDateAndTime(bad).has_value()) << bad;
  }
}

// Writes in UTC even with the device in Tokyo, so 2018-02-28 16:05 UTC stays on 28 February. A
// nullopt format gives yyyy-MM-dd text. A nullopt locale writes the English month name, and de_DE
// changes only that name.
TEST_F(LMDateTest, DescriptionWithFormatWritesInUTC) {
  placeDevice("Asia/Tokyo");
  WallTime date = utc(2018, 2, 28, 16, 5);  // 01:05 on 1 March in Tokyo
  EXPECT_EQ(LMDate::descriptionWithFormat(date, std::nullopt), "2018-02-28");
  EXPECT_EQ(LMDate::descriptionWithFormat(date, "yyyy/MM/dd HH:mm"), "2018/02/28 16:05");
  EXPECT_EQ(LMDate::descriptionWithFormat(date, "d MMMM", std::nullopt), "28 February");
  EXPECT_EQ(LMDate::descriptionWithFormat(date, std::nullopt, std::nullopt), "2018-02-28");
  EXPECT_EQ(LMDate::descriptionWithFormat(date, "d MMMM", "de_DE"), "28 Februar");
}

// getTimeZoneNumber is the device offset at the clock's now, in whole hours truncated toward zero.
// So +5:30 and +5:45 give 5 and -3:30 gives -3. New York gives -5 in January and -4 in July.
// isLocalTimeBeijingTime is true for the two +8 rows and false for every other row here.
TEST_F(LMDateTest, TimeZoneNumberIsWholeHoursTowardZero) {
  struct Case {
    const char* zone;
    WallTime now;
    int hours;
    bool beijing;
  } cases[] = {
      {"Asia/Shanghai", utc(2018, 3, 1), 8, true},
      {"Asia/Taipei", utc(2018, 3, 1), 8, true},
      {"Asia/Tokyo", utc(2018, 3, 1), 9, false},
      {"Asia/Kolkata", utc(2018, 3, 1), 5, false},     // +5:30
      {"Asia/Kathmandu", utc(2018, 3, 1), 5, false},   // +5:45
      {"America/St_Johns", utc(2018, 1, 1), -3, false},  // -3:30
      {"America/New_York", utc(2018, 1, 1), -5, false},
      {"America/New_York", utc(2018, 7, 1), -4, false},
      {"UTC", utc(2018, 3, 1), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // Zone and clock are both set before each pair of calls, because the answer depends on the
    // zone's offset at that moment.
    placeDevice(c.zone);
    setNow(c.now);
    EXPECT_EQ(LMDate::getTimeZoneNumber(), c.hours);
    EXPECT_EQ(LMDate::isLocalTimeBeijingTime(), c.beijing);
  }
}

}  // namespace
}  // namespace lum
