// Dates are read and written in list cells (time-ago and calendar texts) and
// on every session-date check, so formatters are cached per thread. These
// compare the cached path with building an ICU formatter per call.
#include <benchmark/benchmark.h>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

#include "lum/date/date_format.h"
#include "lum/date/lm_date.h"
#include "lum/model/plan/lm_session_date.h"

namespace {

const lum::WallTime kInstant{std::chrono::seconds(1519862400)};  // 2018-03-01T00:00:00Z

void BM_ParseDayCached(benchmark::State& state) {
  lum::DateZone zone = lum::DateZone::namedOrDevice("Asia/Tokyo");
  for (auto _ : state) benchmark::DoNotOptimize(lum::parseDate("2018-03-01", "yyyy-MM-dd", zone));
}
BENCHMARK(BM_ParseDayCached)->Threads(1)->Threads(2);

void BM_FormatDayCached(benchmark::State& state) {
  lum::DateZone zone = lum::DateZone::namedOrDevice("Asia/Tokyo");
  for (auto _ : state) benchmark::DoNotOptimize(lum::formatDate(kInstant, "yyyy-MM-dd HH:mm", zone));
}
BENCHMARK(BM_FormatDayCached)->Threads(1)->Threads(2);

// What each call would cost without the cache: a strict en_US_POSIX
// Gregorian formatter built, used once and dropped.
void BM_ParseDayFreshFormatter(benchmark::State& state) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8("2018-03-01");
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale("en_US_POSIX");
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("yyyy-MM-dd"), locale, status);
    format.adoptCalendar(new icu::GregorianCalendar(icu::TimeZone::createTimeZone("Asia/Tokyo"), locale, status));
    format.setLenient(false);
    icu::ParsePosition position(0);
    benchmark::DoNotOptimize(format.parse(text, position));
  }
}
BENCHMARK(BM_ParseDayFreshFormatter);

void BM_SessionDateForBeijing(benchmark::State& state) {
  lum::LMSessionDate record;
  record.timezone = "Asia/Tokyo";
  for (auto _ : state) benchmark::DoNotOptimize(record.sessionDateForBeijing("2018-03-01"));
}
BENCHMARK(BM_SessionDateForBeijing);

void BM_NormalDescription(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lum::LMDate::normalDescription(kInstant));
}
BENCHMARK(BM_NormalDescription);

void BM_TimesAgoDescription(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lum::LMDate::timesAgoDescription(kInstant));
}
BENCHMARK(BM_TimesAgoDescription);

}  // namespace

BENCHMARK_MAIN();
