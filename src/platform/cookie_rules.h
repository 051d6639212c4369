// The matching and date rules of RFC 6265 shared by cookie parsing and the
// cookie store. Internal to the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/clock.h"

namespace lum {
struct HTTPCookie;
}

namespace lum::cookie_rules {

// A cookie the store may keep and send: a name, a domain, and no character
// in name, value, domain or path that would end or split a Cookie header
// (control characters; ";" or "=" in the name; ";" in the value).
bool isStorableCookie(const HTTPCookie& cookie);

// Section 5.1.3: `host` equals `domain`, or ends with "." + `domain` and is
// not an IP address. Both lowercased, `domain` without a leading dot.
bool domainMatch(std::string_view host, std::string_view domain);

// Section 5.1.4.
bool pathMatch(std::string_view requestPath, std::string_view cookiePath);

// Section 5.1.4: the folder of the request path ("/a/b/c" -> "/a/b", "/a" -> "/").
std::string defaultPath(std::string_view requestPath);

// True for domains under which anyone may register names: every single-label
// domain ("com", "test", "localhost") and a short list of well-known
// second-level registries ("com.cn", "co.uk", ...). No public-suffix list
// ships with the library, so deeper suffixes are not recognised.
bool isPublicSuffix(std::string_view domain);

// Section 5.1.1: the cookie-date algorithm that reads every format servers
// send (RFC 1123, RFC 850, asctime and their variants). Seconds since 1970 in
// UTC, or nothing when the text is no date.
std::optional<int64_t> parseCookieDate(std::string_view text);

// "2025-03-01T08:00:00Z", with optional fraction and "+08:00"/"+0800" offset;
// no zone means UTC. A date alone means its midnight in UTC.
std::optional<int64_t> parseISO8601(std::string_view text);

// True when `text` holds a control character other than tab, which must not
// travel in a header.
bool hasControlCharacter(std::string_view text);

// A wall time `seconds` after 1970, clamped to the range the clock can hold.
WallTime wallTimeFromSeconds(int64_t seconds);
// `now` plus `seconds`, clamped likewise.
WallTime addSecondsClamped(WallTime now, int64_t seconds);

int64_t millisecondsSince1970(WallTime time);

std::string toLowerASCII(std::string_view text);

}  // namespace lum::cookie_rules
