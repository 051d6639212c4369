// The cookie store sits on every request: the transport asks it for the
// Cookie header of each request and hands it each response's Set-Cookie lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

std::string makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumcookie-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A persisted store receiving `responses` responses of `perResponse` cookies
// with an expiry each, all from one host; the file is written as the
// transport would have it (durable before each response's completion).
void BM_PersistentCookieResponses(benchmark::State& state) {
  const int responses = static_cast<int>(state.range(0));
  const int perResponse = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = makeTempDir();
    std::vector<std::vector<std::string>> headers(static_cast<size_t>(responses));
    int n = 0;
    for (auto& response : headers) {
      for (int i = 0; i < perResponse; ++i) {
        // Appended piece by piece: "c" + std::string trips GCC 12's -Wrestrict.
        std::string header = "c";
        header += std::to_string(n++);
        header += "=v4lu3; Path=/; Max-Age=2592000";
        response.push_back(std::move(header));
      }
    }
    auto storage = std::make_unique<lum::HTTPCookieStorage>(dir + "/cookies.sealed");
    state.ResumeTiming();

    for (const auto& response : headers) storage->setCookiesFromHeaders(response, "https://api.lumio.test/");

    state.PauseTiming();
    state.counters["kept"] = static_cast<double>(storage->cookies().size());
    state.counters["writes"] = static_cast<double>(storage->fileWriteCount());
    state.counters["header_bytes"] =
        static_cast<double>(storage->cookieHeaderForURL("https://api.lumio.test/").size());
    storage.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PersistentCookieResponses)
    ->ArgNames({"responses", "perResponse"})
    ->Args({4000, 1})
    ->Args({1, 16000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
