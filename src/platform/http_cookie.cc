// Building cookies: from a Set-Cookie header (RFC 6265 sections 5.2 and 5.3)
// and from a property dictionary (the React Native cookie module).
#include <cmath>
#include <string_view>

#include "cookie_rules.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/url.h"

namespace lum {
namespace {

using namespace cookie_rules;

std::string_view trimWhitespace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts an optional leading minus followed by digits only: "-5" gives -5, while "", "-" and
// "12x" give nullopt.
std::optional<int64_t> parseMaxAge(std::string_view value) {
  if (value.empty()) return std::nullopt;
  bool negative = value.front() == '-';
  std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty()) return std::nullopt;
  int64_t result = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Anything past a century is "far future" anyway; stop before overflow.
    if (result < 1'000'000'000'000) result = result * 10 + (c - '0');
  }
  return negative ? -result : result;
}

std::string normalisedSameSite(std::string_view value) {
  std::string lower = toLowerASCII(value);
  if (lower == "strict") return "Strict";
  if (lower == "lax") return "Lax";
  if (lower == "none") return "None";
  // Matching ignores case and returns the canonical spelling; any other value gives an empty
  // string.
  return {};
}

std::optional<bool> flagValue(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  // Any nonzero number is true; a string must be one of the listed words, with case ignored, and
  // other strings or types give nullopt so callers fall back to their default.
  if (value->is_number()) return value->get<double>() != 0;
  if (value->is_string()) {
    std::string lower = toLowerASCII(value->get<std::string>());
    if (lower == "true" || lower == "yes" || lower == "1") return true;
    if (lower == "false" || lower == "no" || lower == "0" || lower.empty()) return false;
  }
  return std::nullopt;
}

std::optional<WallTime> expirationValue(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) {
    double seconds = value->get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    // Numbers are seconds; clamping to ±10^12 keeps the cast to int64 in range, and NaN or
    // infinity are refused.
    return wallTimeFromSeconds(static_cast<int64_t>(std::clamp(seconds, -1e12, 1e12)));
  }
  if (!value->is_string()) return std::nullopt;
  std::string text = value->get<std::string>();
  if (auto iso = parseISO8601(text)) return wallTimeFromSeconds(*iso);
  if (auto date = parseCookieDate(text)) return wallTimeFromSeconds(*date);
  return std::nullopt;
}

}  // namespace

// Name and value end up in a Cookie header; characters that would end or
// split it are refused wherever a cookie comes from.
bool cookie_rules::isStorableCookie(const HTTPCookie& cookie) {
  // Each test rejects a cookie a Cookie header could not carry: '=' in the name would move the
  // split between name and value, while a value may hold '='; ';' in either would end the pair.
  if (cookie.name.empty() || cookie.domain.empty() || cookie.domain == ".") return false;
  if (hasControlCharacter(cookie.name) || hasControlCharacter(cookie.value) || hasControlCharacter(cookie.domain) ||
      hasControlCharacter(cookie.path))
    return false;
  if (cookie.name.find_first_of(";=") != std::string::npos) return false;
  if (cookie.value.find(';') != std::string::npos) return false;
  return true;
}

std::optional<HTTPCookie> HTTPCookieStorage::parseSetCookie(const std::string& header, const std::string& url,
                                                            WallTime now) {
  auto request = parseURL(url);
  if (!request || request->host.empty()) return std::nullopt;

  std::string_view rest(header);
  size_t semicolon = rest.find(';');
  std::string_view pair = rest.substr(0, semicolon);
  // The first segment is the name=value pair; without '=' the header is refused, so "id" alone is
  // not a cookie, while "id=" gives an empty value.
  rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
  size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;

  HTTPCookie cookie;
  cookie.name = std::string(trimWhitespace(pair.substr(0, equals)));
  cookie.value = std::string(trimWhitespace(pair.substr(equals + 1)));
  if (cookie.name.empty()) return std::nullopt;

  std::optional<WallTime> expires;
  std::optional<WallTime> maxAge;
  std::string domainAttribute;
  std::string pathAttribute;
  // Attributes are read left to right; a later one of the same name wins.
  while (!rest.empty()) {
    semicolon = rest.find(';');
    std::string_view av = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    size_t eq = av.find('=');
    std::string name = toLowerASCII(trimWhitespace(av.substr(0, eq)));
    // An attribute without '=', such as Secure, gets an empty value; unknown attribute names are
    // skipped.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : trimWhitespace(av.substr(eq + 1));

    if (name == "expires") {
      if (auto seconds = parseCookieDate(value)) expires = wallTimeFromSeconds(*seconds);
    } else if (name == "max-age") {
      if (auto delta = parseMaxAge(value)) {
        // A zero or negative Max-Age stores the time at zero seconds; a positive one is added to
        // now with clamping, e.g. Max-Age=60 gives now plus 60 seconds.
        maxAge = *delta <= 0 ? wallTimeFromSeconds(0) : addSecondsClamped(now, *delta);
      }
    } else if (name == "domain") {
      // An empty Domain attribute is ignored; a leading dot carries no meaning.
      if (!value.empty()) {
        if (value.front() == '.') value.remove_prefix(1);
        domainAttribute = toLowerASCII(value);
      }
    } else if (name == "path") {
      // A Path that is empty or lacks a leading slash is dropped, so the default path from the
      // request URL is used below.
      pathAttribute = value.empty() || value.front() != '/' ? std::string() : std::string(value);
    } else if (name == "secure") {
      cookie.secure = true;
    } else if (name == "httponly") {
      cookie.httpOnly = true;
    } else if (name == "samesite") {
      // An unrecognised SameSite value leaves any earlier valid one in place.
      if (auto sameSite = normalisedSameSite(value); !sameSite.empty()) cookie.sameSite = sameSite;
    }
  }

  const std::string& host = request->host;
  if (!domainAttribute.empty()) {
    if (isIPAddress(host)) {
      // An address has no subdomains: the attribute may only name it exactly.
      if (domainAttribute != host) return std::nullopt;
      domainAttribute.clear();
    } else if (isPublicSuffix(domainAttribute)) {
      // A public suffix is accepted only when it is the host itself, and the cookie then becomes
      // host-only.
      if (domainAttribute != host) return std::nullopt;
      domainAttribute.clear();
    } else if (!domainMatch(host, domainAttribute)) {
      return std::nullopt;
    }
  }
  // A leading dot marks a cookie for the domain and its subdomains; without one the cookie is
  // bound to the request host. E.g. host a.example.com with Domain=.Example.com stores
  // ".example.com".
  cookie.domain = domainAttribute.empty() ? host : "." + domainAttribute;
  cookie.path = pathAttribute.empty() ? defaultPath(request->path) : pathAttribute;
  // Max-Age takes precedence over Expires whichever came first; with neither, the cookie has no
  // expiry.
  cookie.expiresDate = maxAge ? maxAge : expires;
  if (!isStorableCookie(cookie)) return std::nullopt;
  return cookie;
}

std::optional<HTTPCookie> HTTPCookie::fromProperties(const Json& properties) {
  if (!properties.is_object()) return std::nullopt;
  auto name = jsonString(properties, "name");
  auto value = jsonString(properties, "value");
  // The name must be non-empty, while the value only has to be present and may be empty.
  if (!name || name->empty() || !value) return std::nullopt;

  HTTPCookie cookie;
  cookie.name = *name;
  cookie.value = *value;
  // An explicit domain wins and is lowercased; otherwise the host of origin is used; with neither,
  // the cookie is refused.
  if (auto domain = jsonString(properties, "domain"); domain && !domain->empty()) {
    cookie.domain = toLowerASCII(*domain);
  } else if (auto origin = jsonString(properties, "origin"); origin && !origin->empty()) {
    auto url = parseURL(*origin);
    if (!url || url->host.empty()) return std::nullopt;
    cookie.domain = url->host;
  } else {
    return std::nullopt;
  }
  if (auto path = jsonString(properties, "path"); path && !path->empty()) cookie.path = *path;
  if (const Json* version = jsonMember(properties, "version")) {
    if (version->is_number_integer()) {
      const std::optional<int64_t> number = jsonIntValue(*version);
      // Integers outside 0..INT32_MAX give 0.
      cookie.version = number && *number >= 0 && *number <= INT32_MAX ? static_cast<int>(*number) : 0;
    } else if (version->is_string()) {
      const std::string& text = version->get_ref<const std::string&>();
      // A string counts only when it is all digits and under 9 characters, so at most 99999999,
      // which stoi parses without overflow; other JSON types leave version untouched.
      cookie.version = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 9
                           ? std::stoi(text)
                           : 0;
    }
  }
  cookie.expiresDate = expirationValue(jsonMember(properties, "expiration"));
  // Missing or unreadable flags fall back to false.
  cookie.secure = flagValue(jsonMember(properties, "secure")).value_or(false);
  cookie.httpOnly = flagValue(jsonMember(properties, "httpOnly")).value_or(false);
  // An unrecognised sameSite string stores an empty value, unlike parseSetCookie, which keeps the
  // earlier one.
  if (auto sameSite = jsonString(properties, "sameSite")) cookie.sameSite = normalisedSameSite(*sameSite);
  if (!isStorableCookie(cookie)) return std::nullopt;
  return cookie;
}

}  // namespace lum
