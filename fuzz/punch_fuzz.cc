// Check-in input: the "X-API-TOKEN" header as the service reads it, and the
// check-in answers (qualification, calendar, make-up days, notes). The first
// byte picks: odd, the rest is a header; even, the rest is an answer's JSON.
// Checks that a header that parses is exactly the text its parts write, and
// that a calendar keeps only days with a record.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/model/punch/lm_punch_calendar.h"
#include "lum/model/punch/lm_punch_note.h"
#include "lum/model/punch/lm_punch_qualification.h"
#include "lum/platform/encoding.h"
#include "lum/platform/json.h"
#include "lum/punch/lm_punch_token.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "punch_fuzz: %s\n", what);
    std::abort();
  }
}

void header(std::string_view text) {
  auto parts = lum::LMPunchToken::parseHeader(text);
  if (!parts) return;
  std::string written = "i:" + parts->appId + ":" + lum::base64Encode(parts->iv);
  if (parts->cipher) written += ":" + *parts->cipher;
  check(written == text, "a parsed header writes back differently");
  (void)lum::LMPunchToken::decrypt(*parts);
}

void answer(std::string_view text) {
  auto json = lum::parseJson(text);
  if (!json) return;
  if (auto calendar = lum::LMPunchCalendar::modelWithJSON(*json).takeModel()) {
    if (calendar->dates) {
      for (const auto& [day, record] : *calendar->dates) {
        const lum::Json& raw = (*json)["dates"][day];
        check(raw.is_object() && !raw.empty(), "an empty day entered the calendar");
      }
    }
    (void)calendar->punchDaysThisMonth();
  }
  if (auto q = lum::LMPunchQualification::modelWithJSON(*json).takeModel()) (void)q->learningInfoString();
  auto notes = lum::LMPunchNote::modelWithJSON(*json);
  if (auto list = notes.takeArray()) {
    for (const auto& note : *list) (void)note.punchInfoWithFontSize(12);
    (void)lum::LMPunchNote::removeDuplicated(*list, *list);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lum::fuzz::setUp();
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) header(rest);
  else answer(rest);
  return 0;
}
