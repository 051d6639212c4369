// URLs, queries and forms as links, redirects and pages hand them in: URL
// splitting, percent-encoding and decoding, form decoding, Base64, path
// filling and the log's secret masking. Checks the round trips the headers
// promise.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/api/lum_api_path.h"
#include "lum/platform/encoding.h"
#include "lum/platform/http_body.h"
#include "lum/platform/log.h"
#include "lum/platform/url.h"

namespace {

// The precision in %.*s bounds the print by the input's length, because the input has no
// terminating NUL.
void check(bool ok, const char* what, std::string_view text) {
  if (!ok) {
    std::fprintf(stderr, "url_fuzz: %s: %.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
  }
}

// The presence flags are compared as well. An empty query or fragment and an absent one must
// survive the round trip as different parts.
bool sameParts(const lum::URLParts& a, const lum::URLParts& b) {
  return a.scheme == b.scheme && a.userInfo == b.userInfo && a.host == b.host && a.port == b.port &&
         a.path == b.path && a.query == b.query && a.fragment == b.fragment && a.hasAuthority == b.hasAuthority &&
         a.hasQuery == b.hasQuery && a.hasFragment == b.hasFragment;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The results of the three accessors are discarded; they run only so that they are exercised on
  // every parsed URL.
  if (auto parts = lum::parseURL(text)) {
    parts->effectivePort();
    parts->origin();
    parts->pathAndQuery();
    const std::string again = parts->toString();
    auto reparsed = lum::parseURL(again);
    check(reparsed.has_value(), "toString() of parsed parts does not parse", text);
    check(sameParts(*parts, *reparsed), "toString() of parsed parts parses to other parts", text);
    lum::isIPAddress(parts->host);
    lum::decodeFormURLEncoded(parts->query);
  }

  const std::string escaped = lum::percentEscapeURL(text);
  // Escaping text that is already escaped must leave it as it is.
  check(lum::percentEscapeURL(escaped) == escaped, "percentEscapeURL is not idempotent", text);
  const std::string component = lum::percentEncodeComponent(text);
  // Encoding a component and then decoding it must give back any bytes exactly, including NUL and
  // invalid UTF-8.
  check(lum::percentDecode(component) == text, "percentDecode(percentEncodeComponent(x)) != x", text);
  lum::percentDecode(text, true);

  // Decoding arbitrary text may lose detail, so the check starts from the decoded pairs: encoding
  // them and decoding again must give the same pairs.
  const auto pairs = lum::decodeFormURLEncoded(text);
  check(lum::decodeFormURLEncoded(lum::formURLEncodedString(pairs)) == pairs,
        "form pairs do not survive encoding and decoding", text);

  // Arbitrary text often fails to decode, so only the encode-then-decode direction is checked.
  auto decoded = lum::base64Decode(text);
  if (decoded) lum::base64Encode(*decoded);
  check(lum::base64Decode(lum::base64Encode(text)) == std::string(text), "Base64 round trip", text);

  lum::redactSecrets(text);
  // The input fills both a single-brace and a double-brace placeholder of the same template.
  lum::lumFillPath("/api/v1/{name}/{{code_name}}/", {{"name", text}, {"code_name", text}});
  lum::lumPathComponent(text);
  return 0;
}
