// Community lists show a date text in every cell: the time-ago text of each
// conversation and the calendar text of each reply. These time one screen of
// 100 records with the library's cached formatters against building an ICU
// SimpleDateFormat for every read and write.
#include <benchmark/benchmark.h>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lum/date/lm_date.h"
#include "lum/model/community/lc_message.h"
#include "lum/model/community/lc_message_reply.h"
#include "lum/model/community/lc_thread.h"
#include "lum/platform/clock.h"
#include "lum/platform/time_zone.h"

namespace {

// Records in one screen of a list.
constexpr int kRecords = 100;
// UTC+8 all year, which is why dateTexts can shift by a fixed eight hours.
constexpr const char* kZone = "Asia/Shanghai";
const lum::WallTime kNow{std::chrono::seconds(1519907400)};  // 2018-03-01T12:30:00Z

// Texts from a few seconds to two years before now, written in the device
// zone (UTC+8): a realistic mix of "刚刚", minutes, hours, days and years,
// today, yesterday and older days.
std::vector<std::string> dateTexts(const char* suffix) {
  std::vector<std::string> texts;
  for (int i = 0; i < kRecords; ++i) {
    // Age grows as 63·i³ + 17 seconds: i = 0 is 17 s, i = 10 is 63,017 s (about 17.5 h), and i =
    // 99 is 61,128,854 s (about 707 days).
    auto ago = std::chrono::seconds(static_cast<int64_t>(i) * i * i * 63 + 17);
    // Adds eight hours to turn the UTC instant into Shanghai wall time before splitting it into
    // day and time of day.
    auto local = std::chrono::floor<std::chrono::seconds>(kNow - ago) + std::chrono::hours(8);
    auto day = std::chrono::floor<std::chrono::days>(local);
    std::chrono::year_month_day ymd(day);
    std::chrono::hh_mm_ss time(local - day);
    char text[40];
    // For i = 0: kNow − 17 s is 12:29:43Z, which gives "2018-03-01T20:29:43" plus the suffix; "Z"
    // is used only for the thread texts.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld%s", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()), suffix);
    texts.emplace_back(text);
  }
  return texts;
}

// Places the device in kZone at kNow for one benchmark.
class Scene {
 public:
  // A ManualClock pins "now" at kNow, so time-ago and today/yesterday results do not depend on
  // when the benchmark runs; the destructor clears the shared clock.
  Scene() : zone_(kZone) { lum::Clock::setShared(std::make_shared<lum::ManualClock>(kNow)); }
  ~Scene() { lum::Clock::setShared(nullptr); }

 private:
  lum::ScopedDeviceTimeZone zone_;
};

// With Threads(2), each thread builds its own Scene and reads the same shared formatters
// concurrently.
void BM_TimeAgo100Cached(benchmark::State& state) {
  Scene scene;
  std::vector<lum::LCMessage> messages(kRecords);
  std::vector<std::string> texts = dateTexts("");
  for (int i = 0; i < kRecords; ++i) messages[i].update_at = texts[i];
  for (auto _ : state) {
    for (const lum::LCMessage& message : messages) benchmark::DoNotOptimize(message.getUpdateTime());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TimeAgo100Cached)->Threads(1)->Threads(2);

void BM_Calendar100Cached(benchmark::State& state) {
  Scene scene;
  std::vector<lum::LCMessageReply> replies(kRecords);
  std::vector<std::string> texts = dateTexts("");
  for (int i = 0; i < kRecords; ++i) replies[i].create_at = texts[i];
  for (auto _ : state) {
    for (const lum::LCMessageReply& reply : replies) benchmark::DoNotOptimize(reply.getTimeForCreateTime());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Calendar100Cached)->Threads(1)->Threads(2);

void BM_ThreadLastPostTime100Cached(benchmark::State& state) {
  Scene scene;
  std::vector<lum::LCThread> threads(kRecords);
  std::vector<std::string> texts = dateTexts("Z");
  for (int i = 0; i < kRecords; ++i) threads[i].latest_post_time = texts[i];
  for (auto _ : state) {
    for (const lum::LCThread& thread : threads) benchmark::DoNotOptimize(thread.lastPostTime());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ThreadLastPostTime100Cached);

// The same work with a strict en_US_POSIX Gregorian formatter built, used
// once and dropped for every read and every write.
std::unique_ptr<icu::SimpleDateFormat> freshFormatter(const char* pattern) {
  // Each call builds a whole formatter (locale, pattern, Gregorian calendar, zone) and drops it
  // when the unique_ptr goes, which is the cost being measured; status is not examined.
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale("en_US_POSIX");
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), locale, status);
  // adoptCalendar takes ownership of the calendar, and the calendar takes ownership of the zone
  // from createTimeZone.
  format->adoptCalendar(new icu::GregorianCalendar(icu::TimeZone::createTimeZone(kZone), locale, status));
  // Strict parsing, matching the cached formatters this is compared against.
  format->setLenient(false);
  return format;
}

// The result is milliseconds since the epoch, read from position 0 of the text.
UDate freshParse(const icu::UnicodeString& text) {
  icu::ParsePosition position(0);
  return freshFormatter("yyyy'-'MM'-'dd'T'HH':'mm':'ss")->parse(text, position);
}

std::string freshFormat(UDate date, const char* pattern) {
  icu::UnicodeString out;
  freshFormatter(pattern)->format(date, out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

// Conversion to UTF-16 is done once, outside the timed loop.
std::vector<icu::UnicodeString> unicodeTexts() {
  std::vector<icu::UnicodeString> texts;
  for (const std::string& text : dateTexts("")) texts.push_back(icu::UnicodeString::fromUTF8(text));
  return texts;
}

void BM_TimeAgo100FreshFormatter(benchmark::State& state) {
  Scene scene;
  std::vector<icu::UnicodeString> texts = unicodeTexts();
  for (auto _ : state) {
    for (const icu::UnicodeString& text : texts) {
      UDate date = freshParse(text);
      // UDate is milliseconds as a double, so it is truncated to an integer count of milliseconds.
      auto when = lum::WallTime(std::chrono::milliseconds(static_cast<int64_t>(date)));
      benchmark::DoNotOptimize(lum::LMDate::timesAgoDescription(when));  // arithmetic only
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TimeAgo100FreshFormatter);

void BM_Calendar100FreshFormatter(benchmark::State& state) {
  Scene scene;
  std::vector<icu::UnicodeString> texts = unicodeTexts();
  // kNow in ICU's unit: 1,519,907,400,000 ms.
  const auto now = static_cast<UDate>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kNow.time_since_epoch()).count());
  for (auto _ : state) {
    for (const icu::UnicodeString& text : texts) {
      UDate date = freshParse(text);
      std::string time = freshFormat(date, "HH:mm");
      std::string day = freshFormat(date, "yyyy-MM-dd");
      std::string result;
      // A record builds four to six fresh formatters: parse, time, day and today, then yesterday
      // if not today, then the long date if older.
      if (day == freshFormat(now, "yyyy-MM-dd")) {
        result = time;
      } else if (day == freshFormat(now - 86400000.0, "yyyy-MM-dd")) {
        result = "昨天 " + time;
      } else {
        // Older days get the year-month-day text in Chinese, with the characters quoted as
        // literals, followed by a space and the time.
        result = freshFormat(date, "yyyy'年'M'月'd'日' ") + time;
      }
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Calendar100FreshFormatter);

}  // namespace

BENCHMARK_MAIN();
