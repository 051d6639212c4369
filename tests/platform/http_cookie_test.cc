// Building cookies from Set-Cookie headers and from property dictionaries.
#include <gtest/gtest.h>

#include <optional>

#include "lum/platform/http_cookie_storage.h"

namespace lum {
namespace {

// kNow is the clock passed to every parse in this file, so each Max-Age expectation is written as
// an offset from it; changing it shifts all of those results.
constexpr int64_t kNow = 1'700'000'000;           // 2023-11-14T22:13:20Z
constexpr int64_t kOct2026 = 1'792'567'680;       // 2026-10-21T07:28:00Z
constexpr int64_t kJan2030 = 1'893'456'000;       // 2030-01-01T00:00:00Z
// kEpoch is the expiry expected for a zero or negative Max-Age: such a cookie gets a date at the
// clock's origin rather than becoming session-only.
constexpr int64_t kEpoch = 0;

// Wraps whole seconds in a WallTime so the expectations can be compared by equality with the
// parser's expiresDate.
WallTime at(int64_t seconds) { return WallTime(std::chrono::seconds(seconds)); }

// Most cases use this URL as the request URL. Because its path ends in "/", the default path it
// yields is the whole path without that final slash.
constexpr const char* kLoginURL = "https://api.lumio.test/api/v1/user/login/";

// Holds the fields the loop compares. The defaults describe a session cookie with no flags and no
// SameSite, so most cases spell out only the domain and the path.
struct Expected {
  const char* domain;
  const char* path;
  // If absent, the cookie must be session-only; if present, it is the expected expiry in seconds,
  // compared after at().
  std::optional<int64_t> expires = std::nullopt;
  bool secure = false;
  bool httpOnly = false;
  // This is the normalised text: "lax" must come back as "Lax", and an unrecognised value such as
  // "bogus" must leave it empty.
  const char* sameSite = "";
};

// Each header is parsed against its own URL at kNow. The cookie's domain, path, expiry and flags
// are then compared with Expected, or the test checks that no cookie was built.
TEST(ParseSetCookieTest, AttributesDomainsAndPaths) {
  struct Case {
    const char* header;
    const char* url;
    std::optional<Expected> expected;  // nothing: the header must be ignored
  } cases[] = {
      // Host-only cookies keep the bare host; the default path is the request path up to its last "/".
      {"csrftoken=p0", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login"}},
      {"a=1", "https://api.lumio.test/login", Expected{"api.lumio.test", "/"}},
      {"a=1", "https://api.lumio.test", Expected{"api.lumio.test", "/"}},
      {"a=1; Path=/", kLoginURL, Expected{"api.lumio.test", "/"}},
      {"a=1; Path=relative", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login"}},
      {"a=1; Path=/x; Path=", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login"}},
      // Domain cookies are stored with a leading dot, lowercased.
      {"auth_token=t; Domain=lumio.test; Path=/", kLoginURL, Expected{".lumio.test", "/"}},
      {"auth_token=t; Domain=.LUMIO.test; Path=/", kLoginURL, Expected{".lumio.test", "/"}},
      {"a=1; Domain=api.lumio.test; Path=/", kLoginURL, Expected{".api.lumio.test", "/"}},
      {"a=1; Domain=; Path=/", kLoginURL, Expected{"api.lumio.test", "/"}},
      {"a=1; Domain=localhost; Path=/", "http://localhost:8080/", Expected{"localhost", "/"}},
      {"a=1; Domain=127.0.0.1; Path=/", "https://127.0.0.1:4443/", Expected{"127.0.0.1", "/"}},
      // Domains the request host does not belong to, and public suffixes.
      {"a=1; Domain=other.test", kLoginURL, std::nullopt},
      {"a=1; Domain=pi.lumio.test", kLoginURL, std::nullopt},
      {"a=1; Domain=www.api.lumio.test", kLoginURL, std::nullopt},
      {"a=1; Domain=test", kLoginURL, std::nullopt},
      {"a=1; Domain=.com", "https://www.lumio.com/", std::nullopt},
      {"a=1; Domain=co.uk", "https://www.lumio.co.uk/", std::nullopt},
      {"a=1; Domain=0.0.1", "https://127.0.0.1/", std::nullopt},
      // Flags.
      {"a=1; Secure; HttpOnly; SameSite=lax", kLoginURL,
       Expected{"api.lumio.test", "/api/v1/user/login", std::nullopt, true, true, "Lax"}},
      {"a=1; secure; SameSite=bogus", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login", std::nullopt, true}},
      // Expiry: every date format servers send, Max-Age over Expires in either order.
      {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login", kOct2026}},
      {"a=1; expires=Wednesday, 21-Oct-26 07:28:00 GMT", kLoginURL,
       Expected{"api.lumio.test", "/api/v1/user/login", kOct2026}},
      {"a=1; Expires=Wed Oct 21 07:28:00 2026", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login", kOct2026}},
      {"a=1; Expires=Wed, 21-Oct-2026 07:28:00 GMT", kLoginURL,
       Expected{"api.lumio.test", "/api/v1/user/login", kOct2026}},
      {"a=1; Expires=21 Oct 2026 7:28:0", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login", kOct2026}},
      {"a=1; Expires=not a date", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login"}},
      {"a=1; Expires=Tue, 31 Feb 2026 07:28:00 GMT", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login"}},
      {"a=1; Expires=Mon, 01 Jan 1600 00:00:00 GMT", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login"}},
      {"a=1; Max-Age=3600", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login", kNow + 3600}},
      {"a=1; Max-Age=60; Expires=Wed, 21 Oct 2026 07:28:00 GMT", kLoginURL,
       Expected{"api.lumio.test", "/api/v1/user/login", kNow + 60}},
      {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=60", kLoginURL,
       Expected{"api.lumio.test", "/api/v1/user/login", kNow + 60}},
      {"a=1; Max-Age=0", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login", kEpoch}},
      {"a=1; Max-Age=-5", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login", kEpoch}},
      {"a=1; Max-Age=12abc", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login"}},
      {"a=1; Max-Age=+5", kLoginURL, Expected{"api.lumio.test", "/api/v1/user/login"}},
      // Headers that are no cookie, and a URL that is no URL.
      {"no-equals-sign", kLoginURL, std::nullopt},
      {"=value", kLoginURL, std::nullopt},
      {"a=1\r\nX-Injected: yes", kLoginURL, std::nullopt},
      {"a=1", "not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    // The result is an optional, empty for any header that cannot become a cookie for that URL,
    // including a header containing CR LF and a URL that does not parse.
    auto cookie = HTTPCookieStorage::parseSetCookie(c.header, c.url, at(kNow));
    if (!c.expected) {
      EXPECT_FALSE(cookie.has_value()) << c.header << " from " << c.url;
      continue;
    }
    // ASSERT ends the test at the first case where a cookie was expected but missing, because the
    // checks below dereference it.
    ASSERT_TRUE(cookie.has_value()) << c.header << " from " << c.url;
    EXPECT_EQ(cookie->domain, c.expected->domain) << c.header;
    EXPECT_EQ(cookie->path, c.expected->path) << c.header;
    // This covers Max-Age winning over Expires in either order: "Max-Age=60" with an Expires date
    // expects kNow + 60, while Max-Age=0 and Max-Age=-5 both expect kEpoch.
    if (c.expected->expires) {
      ASSERT_TRUE(cookie->expiresDate.has_value()) << c.header;
      EXPECT_EQ(*cookie->expiresDate, at(*c.expected->expires)) << c.header;
    } else {
      // With no expected expiry the cookie must report isSessionOnly(). This also covers
      // unreadable Expires text, an impossible day, a year far in the past, and Max-Age values
      // such as "12abc" or "+5".
      EXPECT_TRUE(cookie->isSessionOnly()) << c.header;
    }
    EXPECT_EQ(cookie->secure, c.expected->secure) << c.header;
    EXPECT_EQ(cookie->httpOnly, c.expected->httpOnly) << c.header;
    // sameSite is compared as text, so the default "" means the header gave no SameSite value that
    // was recognised.
    EXPECT_EQ(cookie->sameSite, c.expected->sameSite) << c.header;
  }
}

// Only the whitespace around the name and the value is removed. Everything after the first "="
// stays in the value: further "=" signs, the quotes and the percent escapes, which are not
// decoded.
TEST(ParseSetCookieTest, NameAndValueAreTrimmedButOtherwiseKept) {
  struct Case {
    const char* header;
    const char* name;
    const char* value;
  } cases[] = {
      {" auth_token = Zq81 ; Path=/", "auth_token", "Zq81"},
      {"a=b=c", "a", "b=c"},
      {"a=\"quoted value\"", "a", "\"quoted value\""},
      {"a=", "a", ""},
      {"sessionid=%E5%8D%95", "sessionid", "%E5%8D%95"},
  };
  for (const auto& c : cases) {
    auto cookie = HTTPCookieStorage::parseSetCookie(c.header, kLoginURL, at(kNow));
    ASSERT_TRUE(cookie.has_value()) << c.header;
    EXPECT_EQ(cookie->name, c.name);
    EXPECT_EQ(cookie->value, c.value);
  }
}

// A Max-Age too large for int64, and an Expires in year 9999, must both still produce an expiry
// rather than overflowing or falling back to a session cookie. The test only requires that expiry
// to come after kJan2030.
TEST(ParseSetCookieTest, AnAbsurdMaxAgeStaysInsideTheClockRange) {
  auto cookie = HTTPCookieStorage::parseSetCookie("a=1; Max-Age=99999999999999999999999", kLoginURL, at(kNow));
  ASSERT_TRUE(cookie && cookie->expiresDate);
  EXPECT_GT(*cookie->expiresDate, at(kJan2030));
  auto far = HTTPCookieStorage::parseSetCookie("a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", kLoginURL, at(kNow));
  ASSERT_TRUE(far && far->expiresDate);
  EXPECT_GT(*far->expiresDate, at(kJan2030));
}

// Properties are loosely typed here: secure as the string "TRUE", httpOnly as a JSON bool, version
// as a string. The expiration string carries an eight-hour offset, which is taken off so the
// result lands exactly on kJan2030. The domain is lowercased but keeps its leading dot, which
// makes the cookie a domain cookie.
TEST(CookieFromPropertiesTest, BuildsWhatScriptPagesSend) {
  auto cookie = HTTPCookie::fromProperties(Json{{"name", "auth_token"},
                                                {"value", "Zq81"},
                                                {"domain", ".LUMIO.test"},
                                                {"path", "/api"},
                                                {"version", "1"},
                                                {"expiration", "2030-01-01T08:00:00+08:00"},
                                                {"secure", "TRUE"},
                                                {"httpOnly", true}});
  ASSERT_TRUE(cookie.has_value());
  EXPECT_EQ(cookie->name, "auth_token");
  EXPECT_EQ(cookie->value, "Zq81");
  EXPECT_EQ(cookie->domain, ".lumio.test");
  EXPECT_FALSE(cookie->isHostOnly());
  EXPECT_EQ(cookie->path, "/api");
  EXPECT_EQ(cookie->version, 1);
  EXPECT_EQ(cookie->expiresDate, at(kJan2030));
  EXPECT_TRUE(cookie->secure);
  EXPECT_TRUE(cookie->httpOnly);

  // With no domain, the host of "origin", lowercased, becomes a host-only domain and the path
  // defaults to "/". The expiration can also be given as a plain number of seconds.
  auto fromOrigin = HTTPCookie::fromProperties(
      Json{{"name", "a"}, {"value", ""}, {"origin", "https://WWW.lumio.test/page"}, {"expiration", kJan2030}});
  ASSERT_TRUE(fromOrigin.has_value());
  EXPECT_EQ(fromOrigin->domain, "www.lumio.test");
  EXPECT_TRUE(fromOrigin->isHostOnly());
  EXPECT_EQ(fromOrigin->path, "/");
  EXPECT_EQ(fromOrigin->expiresDate, at(kJan2030));
  EXPECT_FALSE(fromOrigin->secure);

  // A domain without a leading dot stays host-only here, unlike Domain= in a header. An unreadable
  // expiration gives a session cookie instead of refusing the properties, and "FALSE" turns secure
  // off.
  auto session = HTTPCookie::fromProperties(
      Json{{"name", "a"}, {"value", "1"}, {"domain", "lumio.test"}, {"expiration", "someday"}, {"secure", "FALSE"}});
  ASSERT_TRUE(session.has_value());
  EXPECT_TRUE(session->isSessionOnly());
  EXPECT_TRUE(session->isHostOnly());
  EXPECT_FALSE(session->secure);
}

// Refused inputs: a missing or empty name, a missing value, neither a domain nor a usable origin,
// a value holding ";" or CR LF that would break a Cookie header, a name holding "=", and a JSON
// array in place of an object.
TEST(CookieFromPropertiesTest, RefusesIncompleteOrHeaderBreakingProperties) {
  const Json refused[] = {
      Json{{"value", "1"}, {"domain", ".lumio.test"}},
      Json{{"name", ""}, {"value", "1"}, {"domain", ".lumio.test"}},
      Json{{"name", "a"}, {"domain", ".lumio.test"}},
      Json{{"name", "a"}, {"value", "1"}},
      Json{{"name", "a"}, {"value", "1"}, {"origin", "not a url"}},
      Json{{"name", "a"}, {"value", "1; auth_token=forged"}, {"domain", ".lumio.test"}},
      Json{{"name", "a=b"}, {"value", "1"}, {"domain", ".lumio.test"}},
      Json{{"name", "a"}, {"value", "1\r\nX-Injected: yes"}, {"domain", ".lumio.test"}},
      Json::array(),
  };
  // dump() prints the refused properties, so a failure names the case that got through.
  for (const auto& properties : refused)
    EXPECT_FALSE(HTTPCookie::fromProperties(properties).has_value()) << properties.dump();
}

}  // namespace
}  // namespace lum
