/*
 * Implements the cookie matching and date rules shared by cookie parsing and the store: ASCII
 * lowercasing, domain and path matching, the default path, a short public-suffix check, two date
 * parsers and clamped wall-time arithmetic. Both date parsers check their fields through
 * civilSeconds, which turns a valid calendar date and time into seconds since 1970 in UTC by way
 * of daysFromCivil. The cookie-date parser splits text on delimiter bytes and fills its time, day,
 * month and year slots, each slot taken by the first token that fits it.
 */
#include "cookie_rules.h"

#include <algorithm>
#include <array>
#include <vector>

#include "lum/platform/url.h"

namespace lum::cookie_rules {
namespace {

// The latest time kept: 2200-01-01, well inside the nanosecond clock's range.
constexpr int64_t kMaxSeconds = 7'258'118'400;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day at its end, and a 400-year era then always
  // spans 146097 days. Worked: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4
  // * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12; civilSeconds checks the month before calling, in the same condition.
unsigned daysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Returns nothing for an impossible date or time, such as 2023-02-29 or 24:00:00; a leap second 60
// is refused too. Worked: 2000-01-01 00:00:01 is 10957 days after 1970, giving 10957 * 86400 + 1 =
// 946684801.
std::optional<int64_t> civilSeconds(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                    unsigned second) {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Tab, space, punctuation and symbols split tokens, but digits, letters and ':' do not, so a time
// such as 10:18:14 stays one token; bytes from 0x7F up are not delimiters either.
bool isDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Reads 1..maxDigits leading digits; the token may go on only with a non-digit.
std::optional<int> leadingNumber(std::string_view token, size_t minDigits, size_t maxDigits, size_t* used = nullptr) {
  // Fails when fewer than minDigits digits lead, or when a digit follows the maxDigits-th;
  // non-digits may trail, and `used` reports how many digits were read. With 1 and 2: "09" gives
  // 9, "9th" gives 9, "123" fails, "x9" fails.
  size_t n = 0;
  int value = 0;
  while (n < token.size() && isDigit(token[n])) {
    if (n == maxDigits) return std::nullopt;
    value = value * 10 + (token[n] - '0');
    ++n;
  }
  if (n < minDigits) return std::nullopt;
  if (used) *used = n;
  return value;
}

// Needs three fields of one or two digits joined by ':' ("8:05:00" passes); bytes after the third
// field's digits are ignored, and the ranges are left to civilSeconds.
bool parseTime(std::string_view token, int& h, int& m, int& s) {
  int fields[3];
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    size_t used = 0;
    auto v = leadingNumber(token.substr(pos), 1, 2, &used);
    if (!v) return false;
    fields[i] = *v;
    pos += used;
    if (i < 2) {
      if (pos >= token.size() || token[pos] != ':') return false;
      ++pos;
    }
  }
  h = fields[0];
  m = fields[1];
  s = fields[2];
  return true;
}

// Matches the first three letters, ignoring case, so "Jun", "JUNE" and "junk" all give 6; 0 means
// no month.
int monthFromToken(std::string_view token) {
  if (token.size() < 3) return 0;
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string prefix = toLowerASCII(token.substr(0, 3));
  for (size_t i = 0; i < kMonths.size(); ++i)
    if (prefix == kMonths[i]) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace

// Only A to Z change; every other byte, non-ASCII ones included, is copied as it is.
std::string toLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool domainMatch(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  if (host.size() <= domain.size() || isIPAddress(host)) return false;
  return host.substr(host.size() - domain.size()) == domain && host[host.size() - domain.size() - 1] == '.';
}

// Example: cookie path "/docs" matches "/docs" and "/docs/web" but not "/docsx". A request path
// shorter than the cookie path fails the prefix comparison, so the index read on the last line
// stays in range.
bool pathMatch(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  if (cookiePath.empty() || requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// An empty or non-absolute path, or one whose only '/' is the first byte, gives "/"; otherwise the
// result is everything before the last '/'.
std::string defaultPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  size_t last = requestPath.rfind('/');
  if (last == 0) return "/";
  return std::string(requestPath.substr(0, last));
}

// An empty domain counts as a suffix. The list comparison is exact and case-sensitive, so "co.uk"
// is a suffix while "example.co.uk" is not.
bool isPublicSuffix(std::string_view domain) {
  if (domain.empty() || domain.find('.') == std::string_view::npos) return true;
  static constexpr std::string_view kSecondLevel[] = {
      "com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "ac.cn",  "com.hk", "com.tw", "org.tw",
      "co.uk",  "org.uk", "ac.uk",  "gov.uk", "co.jp",  "ne.jp",  "or.jp",  "com.au", "net.au",
      "org.au", "co.nz",  "co.kr",  "com.sg", "com.br", "co.in",  "github.io"};
  return std::find(std::begin(kSecondLevel), std::end(kSecondLevel), domain) != std::end(kSecondLevel);
}

// Worked: "Wed, 09 Jun 2021 10:18:14 GMT" splits into Wed, 09, Jun, 2021, 10:18:14 and GMT. Wed
// and GMT fit no slot, 09 becomes the day, Jun the month, 2021 the year (it has too many digits
// for a day, and the day is already taken), and 10:18:14 the time. A token that fits a filled slot
// falls through to the next slot or is dropped.
std::optional<int64_t> parseCookieDate(std::string_view text) {
  bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;

    int h, m, s;
    if (!foundTime && parseTime(token, h, m, s)) {
      foundTime = true;
      hour = h;
      minute = m;
      second = s;
      continue;
    }
    if (!foundDay) {
      if (auto d = leadingNumber(token, 1, 2)) {
        foundDay = true;
        day = *d;
        continue;
      }
    }
    if (!foundMonth) {
      if (int mo = monthFromToken(token)) {
        foundMonth = true;
        month = mo;
        continue;
      }
    }
    if (!foundYear) {
      if (auto y = leadingNumber(token, 2, 4)) {
        foundYear = true;
        year = *y;
        continue;
      }
    }
  }
  if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
  // Two-digit years: 70 to 99 mean 1970 to 1999 and 0 to 69 mean 2000 to 2069, so "21" is 2021.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  // This also rejects three-digit years such as 100, which no mapping above moves.
  if (year < 1601) return std::nullopt;
  return civilSeconds(year, static_cast<unsigned>(month), static_cast<unsigned>(day), static_cast<unsigned>(hour),
                      static_cast<unsigned>(minute), static_cast<unsigned>(second));
}

// The text must start with "YYYY-MM-DD"; reading day digits at offset 8 proves ten bytes exist
// before text[4] and text[7] are read. A time needs hours and minutes; seconds are optional, and
// fraction digits are read but dropped.
std::optional<int64_t> parseISO8601(std::string_view text) {
  auto number = [&](size_t pos, size_t digits) -> std::optional<int> {
    if (pos + digits > text.size()) return std::nullopt;
    int value = 0;
    for (size_t k = 0; k < digits; ++k) {
      if (!isDigit(text[pos + k])) return std::nullopt;
      value = value * 10 + (text[pos + k] - '0');
    }
    return value;
  };
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  size_t pos = 10;
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
    auto h = number(pos + 1, 2), m = number(pos + 4, 2);
    if (!h || !m || text[pos + 3] != ':') return std::nullopt;
    hour = *h;
    minute = *m;
    pos += 6;
    if (pos < text.size() && text[pos] == ':') {
      auto s = number(pos + 1, 2);
      if (!s) return std::nullopt;
      second = *s;
      pos += 3;
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        size_t digits = 0;
        while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
        if (digits == 0) return std::nullopt;
      }
    }
  }
  int64_t offsetSeconds = 0;
  if (pos < text.size()) {
    char sign = text[pos];
    if (sign == 'Z' || sign == 'z') {
      ++pos;
    } else if (sign == '+' || sign == '-') {
      auto oh = number(pos + 1, 2);
      if (!oh) return std::nullopt;
      size_t minutePos = pos + 3;
      if (minutePos < text.size() && text[minutePos] == ':') ++minutePos;
      auto om = number(minutePos, 2);
      if (!om || *oh > 23 || *om > 59) return std::nullopt;
      // The offset is subtracted to reach UTC: "2025-03-01T08:00:00+08:00" gives offsetSeconds
      // 28800 and a result at midnight UTC.
      offsetSeconds = (*oh * 3600 + *om * 60) * (sign == '-' ? -1 : 1);
      pos = minutePos + 2;
    } else {
      return std::nullopt;
    }
  }
  // Any leftover byte, such as a second zone, refuses the whole text.
  if (pos != text.size()) return std::nullopt;
  auto seconds = civilSeconds(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day),
                              static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                              static_cast<unsigned>(second));
  if (!seconds) return std::nullopt;
  return *seconds - offsetSeconds;
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // Tab passes; other bytes below 0x20 and DEL are flagged, while bytes from 0x80 up pass.
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

WallTime wallTimeFromSeconds(int64_t seconds) {
  // Clamping to plus or minus kMaxSeconds keeps the cast to the clock's finer unit from
  // overflowing.
  seconds = std::clamp<int64_t>(seconds, -kMaxSeconds, kMaxSeconds);
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(seconds)));
}

WallTime addSecondsClamped(WallTime now, int64_t seconds) {
  int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Compared as kMaxSeconds - nowSeconds rather than summed, so a huge Max-Age cannot overflow:
  // with now at kMaxSeconds - 10 and seconds 100 the result is kMaxSeconds.
  if (seconds > kMaxSeconds - nowSeconds) return wallTimeFromSeconds(kMaxSeconds);
  return now + std::chrono::seconds(seconds);
}

int64_t millisecondsSince1970(WallTime time) {
  // duration_cast truncates toward zero, dropping any part below a millisecond.
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace lum::cookie_rules
