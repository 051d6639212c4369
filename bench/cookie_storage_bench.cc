// The cookie store sits on every request: the transport asks it for the
// Cookie header of each request and hands it each response's Set-Cookie lines.
#include <benchmark/benchmark.h>

#include "lum/platform/http_cookie_storage.h"

namespace {

// A store shaped like a signed-in app's: the service's session cookies on
// the shared domain plus host-only cookies of a few other sites.
void fill(lum::HTTPCookieStorage& storage, int otherHosts) {
  storage.setCookiesFromHeaders({"auth_token=Zq81xAb7c9; Domain=lumio.test; Path=/; Max-Age=2592000; HttpOnly",
                                 "csrftoken=p0p0p0p0p0p0; Domain=lumio.test; Path=/; Max-Age=31449600",
                                 "sessionid=s3s3s3; Path=/"},
                                "https://api.lumio.test/api/v1/user/login/");
  for (int i = 0; i < otherHosts; ++i) {
    std::string host = "https://site" + std::to_string(i) + ".example/";
    storage.setCookiesFromHeaders({"a=1; Path=/", "b=2; Path=/x", "c=3; Path=/; Secure"}, host);
  }
}

void BM_CookieHeaderForURL(benchmark::State& state) {
  lum::HTTPCookieStorage storage("");
  fill(storage, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage.cookieHeaderForURL("https://api.lumio.test/api/v1/checkin/qualification/"));
  }
}
BENCHMARK(BM_CookieHeaderForURL)->Arg(0)->Arg(10)->Arg(50);

void BM_SetCookiesFromHeadersSessionOnly(benchmark::State& state) {
  lum::HTTPCookieStorage storage("");
  fill(storage, 10);
  const std::vector<std::string> headers = {"sessionid=s4s4s4s4; Path=/; HttpOnly; SameSite=Lax"};
  for (auto _ : state) storage.setCookiesFromHeaders(headers, "https://api.lumio.test/api/v1/user/");
}
BENCHMARK(BM_SetCookiesFromHeadersSessionOnly);

void BM_ParseSetCookie(benchmark::State& state) {
  const std::string header = "csrftoken=p0p0p0p0p0p0; expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=31449600; "
                             "Domain=lumio.test; Path=/; Secure; SameSite=Lax";
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        lum::HTTPCookieStorage::parseSetCookie(header, "https://api.lumio.test/api/v1/user/login/", now));
  }
}
BENCHMARK(BM_ParseSetCookie);

}  // namespace

BENCHMARK_MAIN();
