// Date texts of community records. Every case runs with the device in Tokyo
// (UTC+9) and in New York (UTC-5 before 11 March 2018): the service's texts
// are read in the device's zone, so the same text is another instant, and
// another "today", in each.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "lum/model/community/lc_message.h"
#include "lum/model/community/lc_message_reply.h"
#include "lum/model/community/lc_post.h"
#include "lum/model/community/lc_team.h"
#include "lum/model/community/lc_team_notification.h"
#include "lum/model/community/lc_thread.h"
#include "plan/device_scene.h"

namespace lum {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using test::utc;

struct Zone {
  const char* id;
  int offsetHours;  // from UTC, in the months these tests use
};
constexpr Zone kZones[] = {{"Asia/Tokyo", 9}, {"America/New_York", -5}};

// "yyyy-MM-ddTHH:mm:ss" of `instant` at a fixed offset, with std::chrono
// alone so that the code under test does not check itself.
std::string localText(WallTime instant, int offsetHours) {
  using namespace std::chrono;
  auto local = floor<seconds>(instant) + hours(offsetHours);
  auto day = floor<days>(local);
  year_month_day ymd(day);
  hh_mm_ss time(local - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

class CommunityDatesTest : public test::DeviceScene {};

TEST_F(CommunityDatesTest, ConversationTimeAgoAtItsBoundaries) {
  const WallTime now = utc(2018, 3, 1, 12);
  setNow(now);
  struct Case {
    WallTime::duration ago;
    const char* expected;
  } cases[] = {
      {seconds(0), "刚刚"},
      {seconds(59), "刚刚"},
      {seconds(60), "1分钟前"},
      {minutes(59), "59分钟前"},
      {minutes(60), "1小时前"},
      {minutes(1439), "23小时前"},
      {hours(24), "1天前"},
      {hours(24 * 30), "1月前"},
      {hours(24 * 360), "1年前"},
      {-hours(2), "刚刚"},  // a clock ahead of the device's
  };
  for (const Zone& zone : kZones) {
    placeDevice(zone.id);
    for (const Case& c : cases) {
      LCMessage message;
      message.update_at = localText(now - c.ago, zone.offsetHours);
      SCOPED_TRACE(std::string(zone.id) + " " + *message.update_at);
      EXPECT_EQ(message.getUpdateTime(), c.expected);
    }
  }
}

// Now is 00:30 on 2 March in Tokyo and 10:30 on 1 March in New York.
TEST_F(CommunityDatesTest, ReplyCalendarTextNamesTodayAndYesterday) {
  setNow(utc(2018, 3, 1, 15, 30));
  struct Case {
    const char* zone;
    const char* create_at;
    const char* expected;
  } cases[] = {
      {"Asia/Tokyo", "2018-03-02T00:10:00", "00:10"},
      {"Asia/Tokyo", "2018-03-01T23:59:59", "昨天 23:59"},
      {"Asia/Tokyo", "2018-03-01T00:00:00", "昨天 00:00"},
      {"Asia/Tokyo", "2018-02-28T23:59:00", "2018年2月28日 23:59"},
      {"Asia/Tokyo", "2017-03-05T09:05:00", "2017年3月5日 09:05"},
      {"America/New_York", "2018-03-02T00:10:00", "2018年3月2日 00:10"},  // tomorrow there
      {"America/New_York", "2018-03-01T00:00:00", "00:00"},
      {"America/New_York", "2018-02-28T23:59:00", "昨天 23:59"},
      {"America/New_York", "2017-12-31T08:00:00", "2017年12月31日 08:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.create_at);
    placeDevice(c.zone);
    LCMessageReply reply;
    reply.create_at = c.create_at;
    EXPECT_EQ(reply.getTimeForCreateTime(), c.expected);
  }
}

TEST_F(CommunityDatesTest, ThreadLastPostTimeByDayAndYear) {
  struct Case {
    WallTime now;
    const char* zone;
    std::optional<std::string> latest;
    std::optional<std::string> expected;
  } cases[] = {
      // 00:30 on 2 March in Tokyo, 10:30 on 1 March in New York.
      {utc(2018, 3, 1, 15, 30), "Asia/Tokyo", "2018-03-02T00:05:00Z", "00:05"},
      {utc(2018, 3, 1, 15, 30), "Asia/Tokyo", "2018-03-01T23:50:00Z", "3/1"},
      {utc(2018, 3, 1, 15, 30), "America/New_York", "2018-03-01T23:50:00Z", "23:50"},
      {utc(2018, 3, 1, 15, 30), "America/New_York", "2018-01-05T08:00:00Z", "1/5"},
      {utc(2018, 3, 1, 15, 30), "America/New_York", "2017-01-01T00:00:00Z", "2017/1/1"},
      // 09:30 on 1 January 2018 in Tokyo, 19:30 on 31 December 2017 in New York.
      {utc(2018, 1, 1, 0, 30), "Asia/Tokyo", "2017-12-31T10:00:00Z", "2017/12/31"},
      {utc(2018, 1, 1, 0, 30), "America/New_York", "2017-12-31T10:00:00Z", "10:00"},
      {utc(2018, 1, 1, 0, 30), "Asia/Tokyo", "2017-01-01T08:00:00Z", "2017/1/1"},
      {utc(2018, 1, 1, 0, 30), "America/New_York", "2017-01-01T08:00:00Z", "1/1"},
      // Nothing to show.
      {utc(2018, 3, 1, 15, 30), "Asia/Tokyo", std::nullopt, std::nullopt},
      {utc(2018, 3, 1, 15, 30), "Asia/Tokyo", "", std::nullopt},
      {utc(2018, 3, 1, 15, 30), "Asia/Tokyo", "2018-03-01T23:50:00", std::nullopt},   // the Z is required
      {utc(2018, 3, 1, 15, 30), "Asia/Tokyo", "2018-02-30T10:00:00Z", std::nullopt},  // no such day
      {utc(2018, 3, 1, 15, 30), "Asia/Tokyo", "2018-03-01 23:50:00Z", std::nullopt},
      {utc(2018, 3, 1, 15, 30), "Asia/Tokyo", "2018-03-01T23:50:00Z+09:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.latest.value_or("(none)"));
    setNow(c.now);
    placeDevice(c.zone);
    LCThread thread;
    thread.latest_post_time = c.latest;
    EXPECT_EQ(thread.lastPostTime(), c.expected);
  }
}

// The trailing Z is a letter, not UTC: the same text is nine hours earlier
// in Tokyo than in UTC and five hours later in New York.
TEST_F(CommunityDatesTest, ATrailingZIsReadInTheDeviceZone) {
  for (const Zone& zone : kZones) {
    SCOPED_TRACE(zone.id);
    placeDevice(zone.id);
    LCTeamNotification notice;
    notice.create_at = "2018-03-01T12:30:00Z";
    EXPECT_EQ(notice.createDate(), utc(2018, 3, 1, 12, 30) - hours(zone.offsetHours));
    notice.create_at = "2018-03-01T12:30:00";
    EXPECT_FALSE(notice.createDate());

    LCMessageReply reply;
    reply.create_at = "2018-03-01T12:30:00";
    EXPECT_EQ(reply.createDate(), utc(2018, 3, 1, 12, 30) - hours(zone.offsetHours));
    reply.create_at = "2018-03-01T12:30:00Z";  // a zoneless text has nothing after the seconds
    EXPECT_FALSE(reply.createDate());
  }
}

// Team and post dates write back the wall time they read, in any zone.
TEST_F(CommunityDatesTest, TeamAndPostDates) {
  for (const Zone& zone : kZones) {
    SCOPED_TRACE(zone.id);
    placeDevice(zone.id);
    LCTeam team;
    team.create_time = "2018-03-01T09:05:00Z";
    EXPECT_EQ(team.creatDate(), "2018/03/01");
    EXPECT_EQ(team.creatTime(), "3月1日, 09:05");
    team.create_time = "2017-12-31T23:59:59Z";
    EXPECT_EQ(team.creatDate(), "2017/12/31");
    EXPECT_EQ(team.creatTime(), "12月31日, 23:59");

    struct PostCase {
      std::optional<std::string> time;
      std::optional<std::string> date;
      std::optional<std::string> text;
    } posts[] = {
        {"2018-03-01T09:05:00", "2018/03/01", "3月1日, 09:05"},  // exactly 19 characters
        // Only the first 19 characters count: fractions and zones are ignored.
        {"2018-03-01T09:05:00.123456Z", "2018/03/01", "3月1日, 09:05"},
        {"2018-03-01T09:05:00+08:00", "2018/03/01", "3月1日, 09:05"},
        {"2018-03-01T09:05:0", std::nullopt, std::nullopt},  // 18 characters
        {"2018-03-01", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"2018-13-01T09:05:00.000", std::nullopt, std::nullopt},
        {"2018-03-01 09:05:00.000", std::nullopt, std::nullopt},
    };
    for (const PostCase& p : posts) {
      SCOPED_TRACE(p.time.value_or("(none)"));
      LCPost post;
      post.time = p.time;
      EXPECT_EQ(post.postDate(), p.date);
      EXPECT_EQ(post.postTime(), p.text);
    }
  }
}

TEST_F(CommunityDatesTest, UnreadableTextsGiveNoDerivedText) {
  setNow(utc(2018, 3, 1, 12));
  for (std::optional<std::string> text :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("yesterday"),
        std::optional<std::string>("2018-03-01"), std::optional<std::string>("2018-02-29T10:00:00"),
        std::optional<std::string>("2018-03-01T24:00:00"), std::optional<std::string>("2018-03-01T10:00:00 ")}) {
    SCOPED_TRACE(text.value_or("(none)"));
    LCMessage message;
    message.update_at = text;
    EXPECT_FALSE(message.getUpdateTime());
    LCMessageReply reply;
    reply.create_at = text;
    EXPECT_FALSE(reply.createDate());
    EXPECT_FALSE(reply.getTimeForCreateTime());
    LCTeam team;
    team.create_time = text ? std::optional<std::string>(*text + "Z") : std::nullopt;
    EXPECT_FALSE(team.creatDate());
    EXPECT_FALSE(team.creatTime());
  }
}

}  // namespace
}  // namespace lum

namespace lum {
namespace {

// List cells are filled from several threads at once: each gets the texts a
// single thread gets.
TEST_F(CommunityDatesTest, TextsAreTheSameFromManyThreads) {
  setNow(utc(2018, 3, 1, 15, 30));
  placeDevice("Asia/Tokyo");
  std::vector<LCThread> threads(40);
  std::vector<LCMessage> messages(40);
  std::vector<LCPost> posts(40);
  for (size_t i = 0; i < threads.size(); ++i) {
    WallTime when = utc(2018, 3, 1, 15, 30) - std::chrono::minutes(static_cast<int>(i * i * 97));
    threads[i].latest_post_time = localText(when, 9) + "Z";
    messages[i].update_at = localText(when, 9);
    posts[i].body = "_quote " + std::to_string(i) + "_...\r\n\r\nbody " + std::to_string(i);
  }
  auto texts = [&] {
    std::vector<std::optional<std::string>> out;
    for (size_t i = 0; i < threads.size(); ++i) {
      out.push_back(threads[i].lastPostTime());
      out.push_back(messages[i].getUpdateTime());
      out.push_back(posts[i].repliedBody());
    }
    return out;
  };
  const std::vector<std::optional<std::string>> expected = texts();
  EXPECT_EQ(expected[2], "body 0");
  std::vector<std::vector<std::optional<std::string>>> results(4);
  std::vector<std::thread> workers;
  for (auto& result : results) workers.emplace_back([&result, &texts] { result = texts(); });
  for (std::thread& worker : workers) worker.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace lum
