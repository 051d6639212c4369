#include "lum/model/plan/lm_session_date.h"

#include "lum/date/date_format.h"
#include "lum/plan/session_date_store.h"
#include "lum/platform/log.h"

namespace lum {
namespace {

constexpr const char* kDayPattern = "yyyy-MM-dd";

// Stands in when no store is available: nothing stored, nothing storable.
class NoSessionDateStore final : public SessionDateStore {
 public:
  std::optional<std::string> getSessionDate() const override { return std::nullopt; }
  bool setSessionDate(const std::string&) override {
    Log::line("session date not saved: no session date store");
    return false;
  }
};

NoSessionDateStore& noStore() {
  static NoSessionDateStore store;
  return store;
}

std::optional<std::string> beijingDayOf(const LMSessionDate& record) {
  if (!record.session_date) return std::nullopt;
  return record.sessionDateForBeijing(*record.session_date);
}

}  // namespace

std::optional<std::string> LMSessionDate::sessionDateForBeijing(std::string_view day) const {
  // The day is read in the record's zone, with an unset zone passed as empty text; the start of a
  // day five hours behind UTC is 13:00 that same day in Beijing, while in UTC+14 it is 18:00 the
  // previous day.
  std::optional<WallTime> start = parseDate(day, kDayPattern, DateZone::namedOrDevice(timezone.value_or("")));
  if (!start) return std::nullopt;
  return formatDate(*start, kDayPattern, DateZone::namedOrDevice(kBeijingTimeZoneId));
}

std::optional<std::string> LMSessionDate::dateStringOfLocal() const {
  if (!local_time) return std::nullopt;
  std::optional<WallTime> time = parseDate(*local_time, "yyyy-MM-dd HH:mm:ss", DateZone::device());
  if (!time) return std::nullopt;
  return formatDate(*time, kDayPattern, DateZone::device());
}

bool LMSessionDate::isInitNeeded(const SessionDateStore& store) const {
  std::optional<std::string> beijing = beijingDayOf(*this);
  if (!beijing || beijing->empty()) return false;
  std::optional<std::string> stored = store.getSessionDate();
  // A missing or empty Beijing day never asks for init; a missing, empty or different stored day
  // does.
  return !stored || stored->empty() || *stored != *beijing;
}

bool LMSessionDate::isInitNeeded() const {
  std::shared_ptr<SessionDateStore> store = SessionDateStore::shared();
  return isInitNeeded(store ? *store : noStore());
}

bool LMSessionDate::save(SessionDateStore& store) const {
  std::optional<std::string> beijing = beijingDayOf(*this);
  if (!beijing) return false;
  return store.setSessionDate(*beijing);
}

bool LMSessionDate::save() const {
  std::shared_ptr<SessionDateStore> store = SessionDateStore::shared();
  return save(store ? *store : noStore());
}

}  // namespace lum
