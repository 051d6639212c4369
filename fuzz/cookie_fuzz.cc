// Set-Cookie headers as a server sends them and the Cookie header built from
// what was kept. The first line is the URL of the response, every further line
// one Set-Cookie value; the store is in memory. Checks that the Cookie header
// never carries a byte that would end or split it. The same bytes then go to
// the reader of the store's change journal, as a payload framed with its
// length and checksum (the seal is left out, so the payload decoder is
// reached) and as a journal as it stands; every cookie it gives must be one
// the store may keep.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lum/platform/clock.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/json.h"
#include "platform/cookie_journal.h"
#include "platform/cookie_rules.h"

namespace {

void check(bool ok, const char* what, const std::string& text) {
  if (!ok) {
    std::fprintf(stderr, "cookie_fuzz: %s: %s\n", what, text.c_str());
    std::abort();
  }
}

void checkHeader(const std::string& header) {
  for (unsigned char c : header) check((c >= 0x20 || c == 0x09) && c != 0x7f, "control character in the Cookie header", header);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lum::fuzz::Reader in(data, size);
  const std::string url(in.until('\n'));
  std::vector<std::string> headers;
  while (!in.empty()) headers.emplace_back(in.until('\n'));

  // A fixed instant, so that Expires and Max-Age decide the same way every run.
  const lum::WallTime now = lum::cookie_rules::wallTimeFromSeconds(1700000000);
  for (const std::string& header : headers) {
    if (auto cookie = lum::HTTPCookieStorage::parseSetCookie(header, url, now)) {
      lum::cookie_rules::isStorableCookie(*cookie);
    }
    lum::cookie_rules::parseCookieDate(header);
    lum::cookie_rules::parseISO8601(header);
    lum::cookie_rules::pathMatch(header, url);
    lum::cookie_rules::domainMatch(lum::cookie_rules::toLowerASCII(url), lum::cookie_rules::toLowerASCII(header));
    lum::cookie_rules::isPublicSuffix(header);
  }

  lum::HTTPCookieStorage store("");
  store.setCookiesFromHeaders(headers, url);
  const std::string header = store.cookieHeaderForURL(url);
  checkHeader(header);
  for (const lum::HTTPCookie& cookie : store.cookiesForURL(url)) {
    check(lum::cookie_rules::isStorableCookie(cookie), "the store kept a cookie it must refuse", cookie.name);
  }
  // The React Native module and the web pages hand cookies in as properties.
  if (!headers.empty()) {
    if (auto properties = lum::parseJson(headers.back()); properties && properties->is_object()) {
      if (auto cookie = lum::HTTPCookie::fromProperties(*properties)) {
        store.setCookie(*cookie);
        checkHeader(store.cookieHeaderForURL(url));
      }
    }
  }
  store.deleteAllCookies();
  check(store.cookies().empty(), "cookies left after deleteAllCookies", url);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto unsealed = [](std::string_view sealed, std::string*) { return std::optional<std::string>(sealed); };
  const std::string framed = lum::cookie_journal::header() + lum::cookie_journal::frame(bytes) +
                             lum::cookie_journal::frame(bytes.substr(bytes.size() / 2));
  for (const std::string& journal : {framed, lum::cookie_journal::header() + std::string(bytes)}) {
    for (const auto& entry : lum::cookie_journal::read(journal, unsealed).entries) {
      for (const lum::cookie_journal::Op& op : entry) {
        if (op.kind == lum::cookie_journal::Op::Kind::kSet) {
          check(lum::cookie_rules::isStorableCookie(op.cookie), "the journal gave a cookie the store must refuse",
                op.cookie.name);
        }
      }
    }
  }
  return 0;
}
