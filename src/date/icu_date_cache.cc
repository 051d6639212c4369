/*
 * Keeps ICU zones and date formatters per thread, looked up by name. forThisThread trims oversized
 * tables before handing out the instance. zone() remembers every lookup, including failures as
 * null entries. formatter() uses zone() to build a strict Gregorian SimpleDateFormat for each
 * locale, zone and pattern, and also remembers failures. patternReadsZone scans a pattern for zone
 * letters outside quoted text.
 */
#include "date/icu_date_cache.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "lum/platform/log.h"

namespace lum::date_detail {

IcuDateCache& IcuDateCache::forThisThread() {
  thread_local IcuDateCache cache;
  cache.trim();
  return cache;
}

void IcuDateCache::trim() {
  // Each table is dropped whole once it has more than 64 entries. This runs only when the instance
  // is fetched, so pointers handed out earlier stay alive until the next fetch.
  if (zones_.size() > kMaxEntries) zones_.clear();
  if (formatters_.size() > kMaxEntries) formatters_.clear();
}

const icu::BasicTimeZone* IcuDateCache::zone(std::string_view id) {
  // The lookup by string_view allocates nothing, through the transparent Hash and equal_to<>.
  if (auto it = zones_.find(id); it != zones_.end()) return it->second.get();
  std::unique_ptr<icu::BasicTimeZone> made;
  if (!id.empty()) {
    std::unique_ptr<icu::TimeZone> created(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())))));
    icu::UnicodeString createdId;
    if (created) created->getID(createdId);
    // ICU answers an unknown name with a copy of its "unknown" zone.
    if (created && createdId != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
      // A zone that is not a BasicTimeZone is treated as unknown; release() passes ownership to
      // made without copying the zone.
      if (auto* basic = dynamic_cast<icu::BasicTimeZone*>(created.get())) {
        created.release();
        made.reset(basic);
      }
    }
  }
  // Known and unknown names are both stored, so ICU is not asked about a failed name again until
  // the table is trimmed.
  return zones_.emplace(std::string(id), std::move(made)).first->second.get();
}

const Formatter* IcuDateCache::formatter(std::string_view pattern, std::string_view zoneId,
                                         std::string_view localeId) {
  // The key joins locale, zone and pattern with newlines, e.g. "en_GB\nUTC\nyyyy-MM-dd".
  key_.assign(localeId).append(1, '\n').append(zoneId).append(1, '\n').append(pattern);
  if (auto it = formatters_.find(std::string_view(key_)); it != formatters_.end()) {
    return it->second.format ? &it->second : nullptr;
  }
  Formatter made;
  const icu::BasicTimeZone* tz = zone(zoneId);
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(std::string(localeId).c_str());
  // An unknown zone or a locale ICU marks bogus skips construction and is cached below as a
  // failure.
  if (!tz || locale.isBogus()) status = U_ILLEGAL_ARGUMENT_ERROR;
  std::unique_ptr<icu::SimpleDateFormat> format;
  std::unique_ptr<icu::GregorianCalendar> calendar;
  if (U_SUCCESS(status)) {
    format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        locale, status);
  }
  // The calendar gets a clone, so the cached zone stays owned by zones_; adoptCalendar then gives
  // the calendar to the format.
  if (U_SUCCESS(status)) calendar = std::make_unique<icu::GregorianCalendar>(tz->clone(), locale, status);
  if (U_SUCCESS(status)) {
    format->adoptCalendar(calendar.release());
    format->setLenient(false);
    made.format = std::move(format);
    made.readsZone = patternReadsZone(pattern);
  } else {
    Log::line("date formatter not built for \"", pattern, "\" in ", zoneId, ", locale ", localeId, ": ",
              u_errorName(status));
  }
  // A failure is stored with a null format, so later calls return nullptr at once and the failure
  // is logged once per key.
  auto& entry = formatters_.emplace(key_, std::move(made)).first->second;
  return entry.format ? &entry : nullptr;
}

bool patternReadsZone(std::string_view pattern) {
  bool quoted = false;
  for (char c : pattern) {
    if (c == '\'') {
      // Example: in "'z' HH" the z sits inside quotes and is skipped, so the result is false; in
      // "HH z" the z is outside quotes and the result is true.
      quoted = !quoted;  // '' inside or outside quotes toggles twice: a literal quote
    } else if (!quoted) {
      switch (c) {
        case 'z': case 'Z': case 'O': case 'v': case 'V': case 'X': case 'x':
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

}  // namespace lum::date_detail
