/*
 * Tests reading and writing wall times through parseDate and formatDate with a DateZone, plus the
 * local-day, offset and zone-name helpers. Every test runs on DeviceScene, which holds the device
 * zone in installed settings. placeDevice must come before any DateZone::device or namedOrDevice
 * fallback that should follow that zone. Expected instants come from test::utc, which uses
 * std::chrono alone, so each case states a UTC instant independently of the code under test. The
 * last two tests push many distinct zones through the same calls and then run them on several
 * threads at once.
 */
#include "lum/date/date_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plan/device_scene.h"

namespace lum {
namespace {

using test::utc;

// Adds nothing of its own. Every test gets DeviceScene's SetUp, which places the device in UTC and
// shares a ManualClock, and its TearDown, which removes both.
class DateFormatTest : public test::DeviceScene {};

// Wall times read in a zone, across midnight and both daylight-saving changes
// of New York, with the device in Tokyo for names that fall back to it.
TEST_F(DateFormatTest, ReadsWallTimesInTheGivenZone) {
  // Tokyo is UTC+9 with no daylight saving. So the empty zone, the unknown name and the wrongly
  // cased name, which all fall back to the device, read 2018-03-01 00:00 as 2018-02-28 15:00 UTC.
  placeDevice("Asia/Tokyo");
  // Each case reads text with a pattern in one zone and expects the UTC instant of that local wall
  // time. For example, New York in March 2018 is UTC-5 until the 11th, so local midnight on the
  // 1st is 05:00 UTC. In the skipped hour, 02:30 is taken as 02:30 at UTC-5, giving 07:30 UTC. In
  // the doubled hour, 01:30 is taken as its first, UTC-4 occurrence, giving 05:30 UTC.
  struct Case {
    const char* text;
    const char* pattern;
    const char* zone;  // "" : the device
    WallTime expected;
  } cases[] = {
      {"2018-03-01", "yyyy-MM-dd", "Asia/Tokyo", utc(2018, 2, 28, 15)},
      {"2018-03-01", "yyyy-MM-dd", "America/New_York", utc(2018, 3, 1, 5)},
      {"2018-03-01", "yyyy-MM-dd", "UTC", utc(2018, 3, 1)},
      {"2018-03-01", "yyyy-MM-dd", "GMT+08:00", utc(2018, 2, 28, 16)},
      {"2018-03-01", "yyyy-MM-dd", "", utc(2018, 2, 28, 15)},
      {"2018-03-01", "yyyy-MM-dd", "Mars/Olympus_Mons", utc(2018, 2, 28, 15)},
      {"2018-03-01", "yyyy-MM-dd", "asia/tokyo", utc(2018, 2, 28, 15)},  // names are case-sensitive
      {"2018-03-01 23:59:59", "yyyy-MM-dd HH:mm:ss", "America/New_York", utc(2018, 3, 2, 4, 59, 59)},
      // New York springs forward at 02:00 on 2018-03-11: 02:00-02:59 do not exist.
      {"2018-03-11", "yyyy-MM-dd", "America/New_York", utc(2018, 3, 11, 5)},
      {"2018-03-11 01:59:59", "yyyy-MM-dd HH:mm:ss", "America/New_York", utc(2018, 3, 11, 6, 59, 59)},
      {"2018-03-11 02:30:00", "yyyy-MM-dd HH:mm:ss", "America/New_York", utc(2018, 3, 11, 7, 30)},
      {"2018-03-11 03:00:00", "yyyy-MM-dd HH:mm:ss", "America/New_York", utc(2018, 3, 11, 7)},
      {"2018-03-12", "yyyy-MM-dd", "America/New_York", utc(2018, 3, 12, 4)},
      // ... and falls back at 02:00 on 2018-11-04: 01:00-01:59 happen twice.
      {"2018-11-04", "yyyy-MM-dd", "America/New_York", utc(2018, 11, 4, 4)},
      {"2018-11-04 01:30:00", "yyyy-MM-dd HH:mm:ss", "America/New_York", utc(2018, 11, 4, 5, 30)},
      {"2018-11-04 02:00:00", "yyyy-MM-dd HH:mm:ss", "America/New_York", utc(2018, 11, 4, 7)},
      // Sao Paulo sprang forward at midnight: 2018-11-04 began at 01:00 (UTC-2).
      {"2018-11-04", "yyyy-MM-dd", "America/Sao_Paulo", utc(2018, 11, 4, 3)},
      // A quoted Z is a literal; an unquoted zone field fixes the instant itself.
      {"2018-03-01T00:00:00Z", "yyyy-MM-dd'T'HH:mm:ss'Z'", "America/New_York", utc(2018, 3, 1, 5)},
      {"2018-03-01T00:00:00+0900", "yyyy-MM-dd'T'HH:mm:ssZ", "America/New_York", utc(2018, 2, 28, 15)},
      {"2016-02-29", "yyyy-MM-dd", "UTC", utc(2016, 2, 29)},
  };
  // The zone string goes through namedOrDevice each time. So the same loop covers names that
  // resolve to a zone and names that fall back to the device.
  for (const auto& c : cases) {
    // The trace labels a failure with its text and zone, so one failing row can be found among the
    // others.
    SCOPED_TRACE(std::string(c.text) + " in " + c.zone);
    std::optional<WallTime> read = parseDate(c.text, c.pattern, DateZone::namedOrDevice(c.zone));
    // ASSERT returns from the whole test on the first refused text. The dereference below
    // therefore never meets an empty optional, and later rows are then not run.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.expected);
  }
}

// Each row must give no value at all, never a wrong instant. The rows include extra or missing
// characters, impossible dates such as 2018-02-30 or 2017-02-29 (2017 is not a leap year), month 0
// or 13, hour 24 or minute 60, and years a WallTime cannot hold.
TEST_F(DateFormatTest, RefusesTextThatIsNotAWholeDate) {
  struct Case {
    const char* text;
    const char* pattern;
  } cases[] = {
      {"", "yyyy-MM-dd"},
      {"2018-03-01x", "yyyy-MM-dd"},
      {"2018-03-01 ", "yyyy-MM-dd"},
      {"2018-03-01\n", "yyyy-MM-dd"},
      {"2018-03-01 00:00:00", "yyyy-MM-dd"},
      {"2018-03-01T00:00:00", "yyyy-MM-dd"},
      {"2018-02-30", "yyyy-MM-dd"},
      {"2017-02-29", "yyyy-MM-dd"},
      {"2018-13-01", "yyyy-MM-dd"},
      {"2018-00-10", "yyyy-MM-dd"},
      {"2018/03/01", "yyyy-MM-dd"},
      {"20180301", "yyyy-MM-dd"},
      {"+2018-03-01", "yyyy-MM-dd"},
      // ICU alone would take these: spaces before numbers, extra digits, other digits.
      {" 2018-03-01", "yyyy-MM-dd"},
      {"2018- 03-01", "yyyy-MM-dd"},
      {"02018-03-01", "yyyy-MM-dd"},
      {"2018-03-001", "yyyy-MM-dd"},
      {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x91\xef\xbc\x98-03-01", "yyyy-MM-dd"},  // fullwidth 2018
      {"2018-03-01  10:00:00", "yyyy-MM-dd HH:mm:ss"},
      {"2018-03-01 10: 00:00", "yyyy-MM-dd HH:mm:ss"},
      {"March 1, 2018", "yyyy-MM-dd"},
      {"2018-03-01", "yyyy-MM-dd HH:mm:ss"},
      {"2018-03-01 24:00:00", "yyyy-MM-dd HH:mm:ss"},
      {"2018-03-01 12:60:00", "yyyy-MM-dd HH:mm:ss"},
      {"2018-03-01T10:20:30Z", "yyyy-MM-dd'T'HH:mm:ss"},
      // Outside what a WallTime holds (about 1677 to 2262).
      {"0001-01-01", "yyyy-MM-dd"},
      {"18-03-01", "yyyy-MM-dd"},
      {"9999-12-31", "yyyy-MM-dd"},
  };
  for (const auto& c : cases) {
    // The text is quoted in the trace so rows that differ only by a space or a newline can be told
    // apart.
    SCOPED_TRACE(std::string("\"") + c.text + "\" as " + c.pattern);
    // A fixed UTC zone keeps refusal apart from any device or zone lookup. Only the text and the
    // pattern decide the result.
    EXPECT_FALSE(parseDate(c.text, c.pattern, DateZone::utc()).has_value());
  }
}

// One instant, 2018-02-28 16:05:09 UTC, is written in several zones and locales. Tokyo (UTC+9)
// gives 01:05:09 on 1 March and New York (UTC-5 in February) gives 11:05:09 on 28 February.
TEST_F(DateFormatTest, WritesInTheGivenZoneAndLocaleOnTheGregorianCalendar) {
  // With the device in New York, the empty zone row must match the explicit New York row, 11:05.
  placeDevice("America/New_York");
  WallTime instant = utc(2018, 2, 28, 16, 5, 9);
  struct Case {
    const char* zone;
    const char* pattern;
    const char* locale;
    const char* expected;
  } cases[] = {
      {"Asia/Tokyo", "yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "2018-03-01 01:05:09"},
      {"America/New_York", "yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "2018-02-28 11:05:09"},
      {"", "yyyy-MM-dd HH:mm", "en_US_POSIX", "2018-02-28 11:05"},
      {"UTC", "yyyy-MM-dd'T'HH:mm:ss'Z'", "en_US_POSIX", "2018-02-28T16:05:09Z"},
      {"UTC", "d MMMM yyyy", "en_GB", "28 February 2018"},
      {"UTC", "d MMMM yyyy", "fr_FR", "28 février 2018"},
      // Locales whose own calendar is not Gregorian still write Gregorian years.
      {"UTC", "yyyy", "th_TH", "2018"},
      {"UTC", "yyyy", "ja_JP@calendar=japanese", "2018"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.zone + ", " + c.locale);
    // The locale is passed to each call, so English, French and the non-Gregorian locales are
    // checked without touching the device settings.
    EXPECT_EQ(formatDate(instant, c.pattern, DateZone::namedOrDevice(c.zone), c.locale), c.expected);
  }
}

// A DateZone::device() made after placeDevice follows the new settings. Tokyo reads 2018-03-01 as
// 15:00 UTC the day before and New York as 05:00 UTC the same day. The instant 2018-02-28 15:00
// UTC writes as 1 March in Tokyo (00:00 local) but 28 February in New York (10:00 local).
TEST_F(DateFormatTest, TheDeviceZoneIsReadAtEachCall) {
  placeDevice("Asia/Tokyo");
  EXPECT_EQ(parseDate("2018-03-01", "yyyy-MM-dd", DateZone::device()), utc(2018, 2, 28, 15));
  EXPECT_EQ(formatDate(utc(2018, 2, 28, 15), "yyyy-MM-dd", DateZone::device()), "2018-03-01");
  // resolvedId reports the zone the device setting resolved to, the name placed just above.
  EXPECT_EQ(DateZone::device().resolvedId(), "Asia/Tokyo");
  placeDevice("America/New_York");
  EXPECT_EQ(parseDate("2018-03-01", "yyyy-MM-dd", DateZone::device()), utc(2018, 3, 1, 5));
  EXPECT_EQ(formatDate(utc(2018, 2, 28, 15), "yyyy-MM-dd", DateZone::device()), "2018-02-28");
  // A device zone nobody knows reads as UTC rather than failing every date.
  placeDevice("Nowhere/Special");
  // The expected value is midnight UTC itself, a zero offset.
  EXPECT_EQ(parseDate("2018-03-01", "yyyy-MM-dd", DateZone::device()), utc(2018, 3, 1));
}

// calendarDayOf gives the local date of an instant and secondsFromGMT the zone's offset at that
// instant. The paired rows sit one second either side of a local midnight or a daylight-saving
// change. For Kolkata, 18:30 UTC plus 19800 seconds (5 h 30 min) is 00:00 on 2 March.
TEST_F(DateFormatTest, CalendarDaysAndOffsetsFollowTheZone) {
  struct Case {
    const char* zone;
    WallTime at;
    std::chrono::year_month_day day;
    // Seconds east of GMT, so New York is negative.
    int32_t offset;
  } cases[] = {
      {"Asia/Tokyo", utc(2018, 2, 28, 14, 59, 59), std::chrono::year(2018) / 2 / 28, 9 * 3600},
      {"Asia/Tokyo", utc(2018, 2, 28, 15), std::chrono::year(2018) / 3 / 1, 9 * 3600},
      {"America/New_York", utc(2018, 3, 1, 4, 59, 59), std::chrono::year(2018) / 2 / 28, -5 * 3600},
      {"America/New_York", utc(2018, 3, 1, 5), std::chrono::year(2018) / 3 / 1, -5 * 3600},
      {"America/New_York", utc(2018, 3, 11, 6, 59, 59), std::chrono::year(2018) / 3 / 11, -5 * 3600},
      {"America/New_York", utc(2018, 3, 11, 7), std::chrono::year(2018) / 3 / 11, -4 * 3600},
      {"America/New_York", utc(2018, 3, 12, 3, 59, 59), std::chrono::year(2018) / 3 / 11, -4 * 3600},
      {"Asia/Kolkata", utc(2018, 3, 1, 18, 30), std::chrono::year(2018) / 3 / 2, 19800},
      {"UTC", utc(2018, 12, 31, 23, 59, 59), std::chrono::year(2018) / 12 / 31, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // One zone object is used for both calls, so the day and the offset come from the same
    // resolution.
    DateZone zone = DateZone::namedOrDevice(c.zone);
    EXPECT_EQ(calendarDayOf(c.at, zone), c.day);
    EXPECT_EQ(secondsFromGMT(zone, c.at), c.offset);
  }
}

// Link names such as US/Eastern and offset names such as GMT+8 count as known. The empty name and
// names with no zone data do not.
TEST_F(DateFormatTest, KnowsZoneNames) {
  EXPECT_TRUE(isKnownTimeZoneId("Asia/Shanghai"));
  EXPECT_TRUE(isKnownTimeZoneId("US/Eastern"));
  EXPECT_TRUE(isKnownTimeZoneId("GMT+8"));
  EXPECT_FALSE(isKnownTimeZoneId(""));
  EXPECT_FALSE(isKnownTimeZoneId("Etc/Unknown"));
  EXPECT_FALSE(isKnownTimeZoneId("Asia/Atlantis"));
}

// More zones than the per-thread cache keeps: every answer stays right while
// the tables are emptied and rebuilt.
TEST_F(DateFormatTest, ManyZonesOutgrowTheCacheWithoutHarm) {
  // Each round uses a new offset name from GMT+00:01 up to GMT+03:20, so 200 distinct zones pass
  // through the same calls.
  for (int minutes = 1; minutes <= 200; ++minutes) {
    char id[32];
    // The %02d fields pad both parts. For example, 125 minutes gives GMT+02:05.
    std::snprintf(id, sizeof id, "GMT+%02d:%02d", minutes / 60, minutes % 60);
    SCOPED_TRACE(id);
    DateZone zone = DateZone::namedOrDevice(id);
    // Local midnight in a zone ahead of UTC by m minutes is m minutes before midnight UTC.
    WallTime midnight = utc(2018, 3, 1) - std::chrono::minutes(minutes);
    EXPECT_EQ(parseDate("2018-03-01", "yyyy-MM-dd", zone), midnight);
    // Writing that instant back must give local midnight again, so reading and writing agree for
    // every zone in turn.
    EXPECT_EQ(formatDate(midnight, "yyyy-MM-dd HH:mm", zone), "2018-03-01 00:00");
    // A failed lookup is mixed into every round alongside the known zones.
    EXPECT_FALSE(isKnownTimeZoneId(std::string("Unknown/") + id));
  }
}

// Four threads each make 200 rounds of parse-and-format. Thread t starts at zone index t and steps
// through all four with (t + i) % 4, so each thread starts on a different zone.
TEST_F(DateFormatTest, ThreadsReadAndWriteAtOnce) {
  const char* zones[] = {"Asia/Tokyo", "America/New_York", "UTC", "Asia/Shanghai"};
  // Each entry is local midnight of 2018-03-01 in the zone at the same index. For example,
  // Shanghai at UTC+8 gives 16:00 UTC the day before.
  const WallTime expected[] = {utc(2018, 2, 28, 15), utc(2018, 3, 1, 5), utc(2018, 3, 1), utc(2018, 2, 28, 16)};
  // An atomic counter lets every thread record a wrong answer without a data race. The single
  // check after the joins reports the total.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value so each thread keeps its own index. The arrays and the counter are
    // shared by reference and stay alive because every thread is joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        int z = (t + i) % 4;
        DateZone zone = DateZone::namedOrDevice(zones[z]);
        if (parseDate("2018-03-01", "yyyy-MM-dd", zone) != expected[z]) ++wrong;
        if (formatDate(expected[z], "yyyy-MM-dd HH:mm:ss", zone) != "2018-03-01 00:00:00") ++wrong;
      }
    });
  }
  // All threads must finish before the counter is read, or late wrong answers would be missed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace lum
