// ICU zones and date formatters, built once per thread and reused.
//
// Building a SimpleDateFormat costs tens of microseconds and a formatter may
// not be used by two threads at once, so each thread keeps its own, keyed by
// pattern, zone and locale. Zone names come from the service, so each table
// is emptied when it grows past a small bound rather than growing forever;
// trimming happens only in forThisThread(), before any pointer is handed out,
// so pointers stay valid for the rest of the caller's operation.
//
// Thread safety: an instance belongs to one thread; never pass its pointers
// to another.
#pragma once

#include <unicode/basictz.h>
#include <unicode/smpdtfmt.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lum::date_detail {

struct Formatter {
  std::unique_ptr<icu::SimpleDateFormat> format;
  // The pattern has a zone field (z, Z, O, v, V, X, x) outside quotes: the
  // text itself then fixes the instant.
  bool readsZone = false;
};

class IcuDateCache {
 public:
  IcuDateCache() = default;
  IcuDateCache(const IcuDateCache&) = delete;
  IcuDateCache& operator=(const IcuDateCache&) = delete;

  static IcuDateCache& forThisThread();

  // The zone named `id`, or nullptr when ICU does not know the name.
  const icu::BasicTimeZone* zone(std::string_view id);

  // A formatter with the Gregorian calendar in the zone named `zoneId`
  // (which must be known), lenient reading off; nullptr when ICU cannot
  // build it.
  const Formatter* formatter(std::string_view pattern, std::string_view zoneId, std::string_view localeId);

  static constexpr size_t kMaxEntries = 64;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  template <class T>
  using Table = std::unordered_map<std::string, T, Hash, std::equal_to<>>;

  void trim();

  // A null entry remembers an unknown name.
  Table<std::unique_ptr<icu::BasicTimeZone>> zones_;
  // A null format remembers a formatter ICU could not build.
  Table<Formatter> formatters_;
  std::string key_;  // reused to build formatter keys without allocating
};

// Whether `pattern` has a zone field outside quoted text.
bool patternReadsZone(std::string_view pattern);

}  // namespace lum::date_detail
