#include "lum/date/date_format.h"

#include <unicode/basictz.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>

#include "lum/platform/time_zone.h"
#include "date/icu_date_cache.h"
#include "lum/platform/log.h"

namespace lum {
namespace {

using date_detail::IcuDateCache;

constexpr const char* kUTC = "UTC";

struct ResolvedZone {
  std::string id;
  const icu::BasicTimeZone* zone = nullptr;
};

// The device zone, or UTC when neither the device setting nor ICU's default
// names a zone ICU knows (a host without zone data).
ResolvedZone resolveDevice(IcuDateCache& cache) {
  std::string id = deviceTimeZoneId();
  if (const icu::BasicTimeZone* zone = cache.zone(id)) return {std::move(id), zone};
  thread_local std::string reported;  // one line per thread and name, not one per date
  if (id != reported) {
    Log::line("device time zone \"", id, "\" is not a known zone; using UTC");
    reported = id;
  }
  return {kUTC, cache.zone(kUTC)};
}

ResolvedZone resolve(const DateZone& zone, IcuDateCache& cache) {
  const std::string& id = zone.requestedId();
  if (!id.empty()) {
    if (const icu::BasicTimeZone* known = cache.zone(id)) return {id, known};
  }
  return resolveDevice(cache);
}

// UDate (milliseconds since 1970, a double) and WallTime (nanoseconds in 64
// bits) meet within WallTime's range only.
constexpr double kMinMillis =
    static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(WallTime::duration::min()).count());
constexpr double kMaxMillis =
    static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(WallTime::duration::max()).count());

std::optional<WallTime> wallTimeFromUDate(UDate millis) {
  if (!std::isfinite(millis) || millis < kMinMillis || millis > kMaxMillis) return std::nullopt;
  auto whole = std::chrono::milliseconds(static_cast<int64_t>(std::floor(millis)));
  return WallTime(std::chrono::duration_cast<WallTime::duration>(whole));
}

UDate udateFromWallTime(WallTime date) {
  return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string DateZone::resolvedId() const {
  return resolve(*this, IcuDateCache::forThisThread()).id;
}

bool isKnownTimeZoneId(std::string_view id) {
  return IcuDateCache::forThisThread().zone(id) != nullptr;
}

std::optional<WallTime> parseDate(std::string_view text, std::string_view pattern, const DateZone& zone) {
  if (text.empty()) return std::nullopt;
  IcuDateCache& cache = IcuDateCache::forThisThread();
  // Fields are read as a wall time in UTC, which has no gaps, so that strict
  // reading checks the fields alone; the zone's offset is applied after.
  const date_detail::Formatter* reader = cache.formatter(pattern, kUTC, kPOSIXLocaleIdentifier);
  if (!reader) return std::nullopt;
  icu::UnicodeString utext = unicode(text);
  icu::ParsePosition position(0);
  UDate wall = reader->format->parse(utext, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != utext.length()) return std::nullopt;
  if (reader->readsZone) return wallTimeFromUDate(wall);
  // Even when strict, ICU skips spaces before numbers and takes extra digits
  // ("2018- 03-01", "02018-03-01"); only the text the pattern writes counts.
  icu::UnicodeString written;
  reader->format->format(wall, written);
  if (written != utext) return std::nullopt;

  ResolvedZone target = resolve(zone, cache);
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  UErrorCode status = U_ZERO_ERROR;
  target.zone->getOffsetFromLocal(wall, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, rawOffset, dstOffset, status);
  if (U_FAILURE(status)) return std::nullopt;
  return wallTimeFromUDate(wall - rawOffset - dstOffset);
}

std::optional<std::string> formatDate(WallTime date, std::string_view pattern, const DateZone& zone,
                                      std::string_view localeIdentifier) {
  IcuDateCache& cache = IcuDateCache::forThisThread();
  ResolvedZone target = resolve(zone, cache);
  const date_detail::Formatter* writer = cache.formatter(pattern, target.id, localeIdentifier);
  if (!writer) return std::nullopt;
  icu::UnicodeString out;
  writer->format->format(udateFromWallTime(date), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

int32_t secondsFromGMT(const DateZone& zone, WallTime date) {
  IcuDateCache& cache = IcuDateCache::forThisThread();
  ResolvedZone target = resolve(zone, cache);
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  UErrorCode status = U_ZERO_ERROR;
  target.zone->getOffset(udateFromWallTime(date), false, rawOffset, dstOffset, status);
  if (U_FAILURE(status)) return 0;
  return (rawOffset + dstOffset) / 1000;
}

std::chrono::year_month_day calendarDayOf(WallTime date, const DateZone& zone) {
  auto local = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()) +
               std::chrono::seconds(secondsFromGMT(zone, date));
  return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(local)));
}

}  // namespace lum
