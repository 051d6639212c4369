// The check-in calendar of one year: twelve month answers parsed, then every
// day of the year looked up as the calendar screen does, in the device zone,
// once with the device in Shanghai and once in Los Angeles. The comparison
// looks the days up with keys written by std::chrono and std::snprintf from
// the zone's calendar day, without the date formatter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lum/date/date_format.h"
#include "lum/model/punch/lm_punch_calendar.h"
#include "lum/platform/json.h"
#include "lum/platform/time_zone.h"

namespace {

constexpr int kYear = 2026;

std::vector<std::string> monthAnswers() {
  std::vector<std::string> answers;
  int count = 0;
  for (int month = 1; month <= 12; ++month) {
    lum::Json dates = lum::Json::object();
    const unsigned last = static_cast<unsigned>(
        std::chrono::year_month_day_last(std::chrono::year(kYear) / std::chrono::month(month) / std::chrono::last).day());
    for (unsigned day = 1; day <= last; ++day) {
      if (day % 7 == 3) continue;  // a missed day a week
      char key[16];
      std::snprintf(key, sizeof key, "%04d-%02d-%02u", kYear, month, day);
      dates[key] = {{"id", 1000 + count}, {"num_checkin_days", ++count}};
    }
    answers.push_back(lum::toJsonText(lum::Json{{"dates", dates}, {"user_id", 42}, {"days", std::to_string(count)}}));
  }
  return answers;
}

std::vector<lum::WallTime> yearOfNoons(const char* zone) {
  std::vector<lum::WallTime> days;
  const auto start = *lum::parseDate("2026-01-01 12:00", "yyyy-MM-dd HH:mm", lum::DateZone::namedOrDevice(zone));
  for (int i = 0; i < 365; ++i) days.push_back(start + std::chrono::hours(24 * i));
  return days;
}

void calendarYear(benchmark::State& state, const char* zone) {
  lum::ScopedDeviceTimeZone device(zone);
  const auto answers = monthAnswers();
  const auto days = yearOfNoons(zone);
  for (auto _ : state) {
    std::vector<lum::LMPunchCalendar> months;
    months.reserve(12);
    for (const auto& answer : answers) months.push_back(*lum::LMPunchCalendar::modelWithJSON(std::string_view(answer)).takeModel());
    int64_t found = 0;
    for (const auto& day : days) {
      const int month = static_cast<int>(static_cast<unsigned>(lum::calendarDayOf(day, lum::DateZone::device()).month()));
      found += months[static_cast<size_t>(month - 1)].calendarDateForDate(day) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(days.size()));
}

void BM_CalendarYearShanghai(benchmark::State& state) { calendarYear(state, "Asia/Shanghai"); }
void BM_CalendarYearLosAngeles(benchmark::State& state) { calendarYear(state, "America/Los_Angeles"); }
BENCHMARK(BM_CalendarYearShanghai);
BENCHMARK(BM_CalendarYearLosAngeles);

// The look-ups alone, with the formatter and with keys written by hand.
void lookups(benchmark::State& state, bool viaFormatter) {
  const char* zone = "America/Los_Angeles";
  lum::ScopedDeviceTimeZone device(zone);
  const auto answers = monthAnswers();
  std::vector<lum::LMPunchCalendar> months;
  for (const auto& answer : answers) months.push_back(*lum::LMPunchCalendar::modelWithJSON(std::string_view(answer)).takeModel());
  const auto days = yearOfNoons(zone);
  for (auto _ : state) {
    int64_t found = 0;
    for (const auto& day : days) {
      const auto ymd = lum::calendarDayOf(day, lum::DateZone::device());
      const auto& month = months[static_cast<unsigned>(ymd.month()) - 1];
      if (viaFormatter) {
        found += month.calendarDateForDate(day) != nullptr;
      } else {
        char key[16];
        std::snprintf(key, sizeof key, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()));
        found += month.dates->count(key);
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(days.size()));
}

void BM_DayLookupFormatter(benchmark::State& state) { lookups(state, true); }
void BM_DayLookupChronoKeys(benchmark::State& state) { lookups(state, false); }
BENCHMARK(BM_DayLookupFormatter);
BENCHMARK(BM_DayLookupChronoKeys);

}  // namespace

BENCHMARK_MAIN();
