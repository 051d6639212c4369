/*
 * Exercises the shared networking client against a scripted service double. It covers the identity
 * headers, the CSRF token and cookies limited to the service cookie domain, and the rules that
 * turn a status_code/data/msg envelope into a payload or an error. It also covers parameter
 * encoding, path escaping, the promise form, cookie persistence across a restart and TLS refusal.
 * Most tests go through LumNetworkingTest::send, which issues one request, waits for its
 * completion and checks that it arrived exactly once and on the main thread.
 * ServiceCookieDomainTest checks the cookie-domain rule straight from settings, without the
 * fixture.
 */
#include "lum/api/lum_networking.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "lum/api/lum_api_config.h"
#include "lum/api/lum_api_path.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/service_cookie_domain.h"
#include "lum/platform/url_error.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// Everything one completion reported: calls counts invocations so that a duplicate is caught, and
// onMain records the thread of the last invocation.
struct Outcome {
  bool done = false;
  int calls = 0;
  bool onMain = false;
  std::optional<Json> data;
  OptionalError error;
};

class LumNetworkingTest : public test::ApiTest {
 protected:
  // The completion captures out by reference, which is why this method waits for it and drains the
  // main queue before returning a copy. encoding is passed through as the parameter encoding type;
  // plain GETs and POSTs leave it at 0.
  Outcome send(const std::string& method, const std::string& url, const Json& params = Json(), int encoding = 0) {
    Outcome out;
    LumNetworking::shared()->dataWithHTTPMethod(method, url, encoding, params,
                                                [&](const std::optional<Json>& data, const OptionalError& error) {
                                                  ++out.calls;
                                                  out.done = true;
                                                  out.onMain = MainQueue::isMainThread();
                                                  out.data = data;
                                                  out.error = error;
                                                });
    // A timeout fails the test but does not stop it, so the checks below still run.
    EXPECT_TRUE(waitFor([&] { return out.done; }));
    MainQueue::shared()->drain();  // a second completion would show up here
    EXPECT_EQ(out.calls, 1);
    // Completions must reach the main thread, whatever thread the transport used.
    EXPECT_TRUE(out.onMain);
    return out;
  }
};

TEST_F(LumNetworkingTest, SendsTheIdentityHeadersLetterForLetter) {
  service_.on("GET", "/api/v1/users/me/", ScriptedResponse{200, {}, R"({"status_code":0,"data":{}})"});
  // Builds a task without sending it, so the request headers can be inspected before any response
  // has set a csrftoken cookie.
  auto task = LumNetworking::shared()->sessionManager().dataTaskWithHTTPMethod(
      "GET", "/api/v1/users/me/", nullptr, Json(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(task);
  // Before the cookie exists the header is there, empty.
  EXPECT_EQ(task->request().headers.value("X-CSRFToken"), "");

  // The real round trip, whose recorded request carries the identity headers checked below.
  send("GET", "/api/v1/users/me/");
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.header("User-Agent"),
            "lumAgent/1.1 iOS/9.3.2 com.lumio.lexio/2.1_rv:345 channel/0 Apple/iPhone_6 Frontend/1.2 api/2.3");
  EXPECT_EQ(r.header("X-API-VERSION"), "2.3");
  EXPECT_EQ(r.header("Referer"), "https://api.lumio.test");
  EXPECT_EQ(r.header("X-Appname"), "lexio");
  EXPECT_EQ(r.header("Cache-Control"), "");
}

TEST_F(LumNetworkingTest, CsrfTokenFollowsTheCookieAndStaysInsideTheServiceDomain) {
  ScriptedResponse withCookie{200, {}, R"({"status_code":0,"data":1})"};
  // Two cookies for the service's parent domain; the second is Secure and HttpOnly and must still
  // be sent to the HTTPS service.
  withCookie.headers.add("Set-Cookie", "csrftoken=Tk9; Domain=.lumio.test; Path=/");
  withCookie.headers.add("Set-Cookie", "auth_token=A1; Domain=.lumio.test; Path=/; Secure; HttpOnly");
  service_.on("GET", "/api/v1/start/", withCookie);
  service_.on("POST", "/api/v1/next/", ScriptedResponse{200, {}, R"({"status_code":0,"data":2})"});
  service_.on("GET", "/share/", ScriptedResponse{200, {}, R"({"status_code":0,"data":3})"});

  // The first response plants the cookies, so only later requests can carry them; requests[0] is
  // therefore not checked.
  send("GET", "/api/v1/start/");
  send("POST", "/api/v1/next/", Json{{"a", 1}});
  // An absolute URL on a host outside the cookie domain; the service double still records it, at
  // /share/.
  send("GET", "https://open.partner.test/share/");

  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("X-CSRFToken"), "Tk9");
  // Both cookies arrive in one header, in the order they were set, joined by "; ".
  EXPECT_EQ(requests[1].header("Cookie"), "csrftoken=Tk9; auth_token=A1");
  // An outside host hears neither the token nor the cookies, but does get the identity.
  EXPECT_FALSE(requests[2].headers.contains("X-CSRFToken"));
  EXPECT_FALSE(requests[2].headers.contains("Cookie"));
  EXPECT_NE(requests[2].header("User-Agent"), "");
}

TEST_F(LumNetworkingTest, EnvelopeRulesAndErrorValues) {
  // error holds the expected domain and code; description is compared only when it is present.
  struct Case {
    const char* name;
    int status;
    const char* contentType;
    const char* body;
    std::optional<Json> data;
    std::optional<std::pair<std::string, int64_t>> error;
    std::optional<std::string> description;
  } cases[] = {
      {"payload", 200, "application/json", R"({"status_code":0,"data":{"id":5}})", Json{{"id", 5}}, {}, {}},
      {"no data", 200, "application/json", R"({"status_code":0})", {}, {}, {}},
      {"service error", 200, "application/json", R"({"status_code":403,"msg":"x"})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", 403}, "x"},
      {"array", 200, "application/json", "[1,2]", {}, std::pair<std::string, int64_t>{"com.lumio.error.network", -998},
       "返回数据格式错误"},
      {"raw bytes", 200, "text/plain", "hello", Json::binary({'h', 'e', 'l', 'l', 'o'}), {}, {}},
      // A status outside 200..299 is the transport's -1011, envelope or not;
      // an envelope lends its "msg" (and rides under "com.lumio.error.info").
      {"5xx envelope", 500, "application/json", R"({"status_code":77,"msg":"busy"})", {},
       std::pair<std::string, int64_t>{kURLErrorDomain, kURLErrorBadServerResponse}, "busy"},
      {"4xx envelope", 404, "application/json", R"({"status_code":404,"msg":"用户不存在"})", {},
       std::pair<std::string, int64_t>{kURLErrorDomain, kURLErrorBadServerResponse}, "用户不存在"},
      {"401 envelope with an unusable code", 401, "application/json", R"({"status_code":"x","msg":"请登录"})", {},
       std::pair<std::string, int64_t>{kURLErrorDomain, kURLErrorBadServerResponse}, "请登录"},
      // "status_code": an integral number or a string of digits is the code;
      // anything else makes the answer malformed.
      {"code as digits", 200, "application/json", R"({"status_code":"403","msg":"x"})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", 403}, "x"},
      {"zero as digits", 200, "application/json", R"({"status_code":"0","data":1})", Json(1), {}, {}},
      {"integral float", 200, "application/json", R"({"status_code":403.0,"msg":"x"})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", 403}, "x"},
      {"fraction", 200, "application/json", R"({"status_code":0.5,"data":1})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", -998}, "返回数据格式错误"},
      {"huge float", 200, "application/json", R"({"status_code":1e300,"data":1})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", -998}, "返回数据格式错误"},
      {"beyond 64 bits", 200, "application/json", R"({"status_code":9223372036854775808,"data":1})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", -998}, "返回数据格式错误"},
      {"digits beyond 64 bits", 200, "application/json", R"({"status_code":"99999999999999999999","data":1})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", -998}, "返回数据格式错误"},
      {"boolean", 200, "application/json", R"({"status_code":false,"data":1})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", -998}, "返回数据格式错误"},
      {"other text", 200, "application/json", R"({"status_code":"ok","data":1})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", -998}, "返回数据格式错误"},
      {"signed text", 200, "application/json", R"({"status_code":"-1","data":1})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", -998}, "返回数据格式错误"},
      {"empty text", 200, "application/json", R"({"status_code":"","data":1})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", -998}, "返回数据格式错误"},
      {"largest code", 200, "application/json", R"({"status_code":9223372036854775807})", {},
       std::pair<std::string, int64_t>{"com.lumio.error.network", INT64_MAX}, {}},
      {"5xx page", 502, "text/html", "<html>bad gateway</html>", {},
       std::pair<std::string, int64_t>{kURLErrorDomain, kURLErrorBadServerResponse}, {}},
      {"4xx bytes", 404, "text/plain", "missing", {},
       std::pair<std::string, int64_t>{kURLErrorDomain, kURLErrorBadServerResponse}, {}},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own path, so a response scripted for an earlier case cannot answer a
    // later one.
    const std::string path = "/api/v1/case/" + std::to_string(i++) + "/";
    ScriptedResponse response{c.status, {}, c.body};
    // The content type decides parsing: the text/plain success comes back as raw bytes in a binary
    // Json rather than parsed.
    response.contentType = c.contentType;
    service_.on("GET", path, response);
    Outcome out = send("GET", path);
    EXPECT_EQ(out.data, c.data) << c.name;
    // ASSERT ends the test at the first mismatch in whether an error arrived, so the lines below
    // never dereference an absent error.
    ASSERT_EQ(out.error.has_value(), c.error.has_value()) << c.name;
    if (!c.error) continue;
    EXPECT_EQ(out.error->domain, c.error->first) << c.name;
    EXPECT_EQ(out.error->code, c.error->second) << c.name;
    if (c.description) {
      EXPECT_EQ(out.error->localizedDescription(), *c.description) << c.name;
    }
    // A status outside 200..299 always leaves the HTTP status in the error,
    // and the envelope, when there was one, beside it.
    if (c.status != 200) {
      // The default of 0 makes a missing statusCode fail against any real status.
      EXPECT_EQ(out.error->userInfo.value("statusCode", 0), c.status) << c.name;
      // Parses the scripted body to learn whether an envelope object was sent; an HTML page or
      // plain text yields no object, so no info entry is expected.
      const Json body = parseJson(c.body).value_or(Json());
      if (body.is_object()) {
        EXPECT_EQ(out.error->userInfo.value("com.lumio.error.info", Json()), body) << c.name;
      } else {
        EXPECT_FALSE(out.error->userInfo.contains("com.lumio.error.info")) << c.name;
      }
    } else {
      // A 200 never adds statusCode, not even for malformed answers or service error codes.
      EXPECT_FALSE(out.error->userInfo.contains("statusCode")) << c.name;
    }
  }
}

TEST_F(LumNetworkingTest, ARequestThatCannotBeBuiltFailsLaterOnTheMainQueueOnce) {
  int calls = 0;
  bool onMain = false;
  OptionalError error;
  bool succeeded = false;
  // An ftp URL cannot be made into a request, so no task comes back.
  auto task = LumNetworking::shared()->sessionManager().dataTaskWithHTTPMethod(
      "GET", "ftp://api.lumio.test/file", nullptr, Json(), nullptr, nullptr,
      [&](const std::shared_ptr<LumURLSessionDataTask>&, const std::optional<Json>&) { succeeded = true; },
      [&](const std::shared_ptr<LumURLSessionDataTask>& failedTask, const Error& e) {
        ++calls;
        onMain = MainQueue::isMainThread();
        error = e;
        // The failure callback receives a null task because none was ever created.
        EXPECT_FALSE(failedTask);
      });
  EXPECT_FALSE(task);
  EXPECT_EQ(calls, 0) << "the failure is posted, never called from inside the call";
  // Draining the main queue runs the posted failure.
  MainQueue::shared()->drain();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(succeeded);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kURLErrorDomain);
  EXPECT_EQ(error->code, kURLErrorBadURL);

  // Through the runner: one completion, no request.
  Outcome out = send("GET", "ftp://api.lumio.test/file");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, kURLErrorBadURL);
  // Neither attempt reached the service double.
  EXPECT_EQ(service_.requestCount(), 0u);
}

// Each case builds settings holding only the REST host and an optional cookieDomain. A refused
// setting still yields the domain derived from the REST host, and the reason is filled in only
// then. HttpSessionConfig must arrive at the same domain.
TEST(ServiceCookieDomainTest, OneRuleFromTheSettingOrTheRestHost) {
  struct Case {
    const char* apiHost;
    std::optional<std::string> setting;
    const char* domain;
    bool refused;
  } cases[] = {
      {"api.lumio.test", ".lumio.test", ".lumio.test", false},
      {"api.lumio.test", "lumio.test", ".lumio.test", false},   // the dot is added
      {"api.lumio.test", ".LUMIO.Test", ".lumio.test", false},  // lower-cased
      {"api.lumio.test", std::nullopt, ".lumio.test", false},   // derived from the REST host
      {"api.lumio.test", "", ".lumio.test", false},
      {"api.eu.lumio.test", "eu.lumio.test", ".eu.lumio.test", false},
      {"api.lumio.com.cn", std::nullopt, ".lumio.com.cn", false},  // by the public suffix list
      {"API.Lumio.co.uk", std::nullopt, ".lumio.co.uk", false},
      {"127.0.0.1", std::nullopt, ".127.0.0.1", false},
      {"api.lumio.test", ".other.test", ".lumio.test", true},  // does not hold the REST host
      {"api.lumio.com", ".com", ".lumio.com", true},           // a public suffix
      {"api.lumio.test", "i.lumio.test", ".lumio.test", true},
  };
  for (const Case& c : cases) {
    Json root{{"service", {{"apiHost", c.apiHost}}}};
    if (c.setting) root["service"]["cookieDomain"] = *c.setting;
    const Settings settings(root);
    std::string reason;
    SCOPED_TRACE(std::string(c.apiHost) + " " + c.setting.value_or("(absent)"));
    EXPECT_EQ(serviceCookieDomain(settings, &reason), c.domain);
    // reason is non-empty exactly when the setting was refused.
    EXPECT_EQ(!reason.empty(), c.refused) << reason;
    EXPECT_EQ(HttpSessionConfig::fromSettings(settings).cookieDomain, c.domain);
  }
  // Settings with no service section give no domain at all.
  EXPECT_EQ(serviceCookieDomain(Settings(Json::object())), "");
}

TEST_F(LumNetworkingTest, CookieDomainWithoutItsDotOrAbsentStillCarriesCookiesAndTheToken) {
  // Runs twice: once with a cookieDomain lacking its leading dot, once with none, so the domain is
  // derived from the REST host.
  for (std::optional<std::string> setting : {std::optional<std::string>("lumio.test"), std::optional<std::string>()}) {
    SCOPED_TRACE(setting.value_or("(absent)"));
    Json root = settingsRoot();
    if (setting) root["service"]["cookieDomain"] = *setting;
    else root["service"].erase("cookieDomain");
    // Resetting first destroys the old scoped settings before the new ones apply; a plain
    // assignment would run the old teardown after the new settings were in place.
    settings_.reset();
    settings_ = std::make_unique<test::ScopedSettings>(root);
    ScriptedResponse withCookie{200, {}, R"({"status_code":0,"data":1})"};
    withCookie.headers.add("Set-Cookie", "csrftoken=Tk9; Domain=.lumio.test; Path=/");
    service_.on("GET", "/api/v1/start/", withCookie);
    service_.on("POST", "/api/v1/next/", ScriptedResponse{200, {}, R"({"status_code":0,"data":2})"});
    // The double keeps requests across iterations, so counts are taken relative to before.
    const size_t before = service_.requestCount();
    send("GET", "/api/v1/start/");
    send("POST", "/api/v1/next/", Json{{"a", 1}});
    auto requests = service_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests.back().header("X-CSRFToken"), "Tk9");
    // Only csrftoken was set in this iteration.
    EXPECT_EQ(requests.back().header("Cookie"), "csrftoken=Tk9");
  }
}

TEST_F(LumNetworkingTest, FormAndJsonBodiesAndQueryParameters) {
  service_.on("POST", "/api/v1/form/", ScriptedResponse{200, {}, R"({"status_code":0})"});
  service_.on("POST", "/api/v1/json/", ScriptedResponse{200, {}, R"({"status_code":0})"});
  service_.on("GET", "/api/v1/get/", ScriptedResponse{200, {}, R"({"status_code":0})"});
  // A value holding & and =, a boolean and an array exercise the form encoder.
  const Json params{{"name", "a&b=c"}, {"remember", true}, {"ids", {1, 2}}};
  send("POST", "/api/v1/form/", params, LumParameterEncodingTypeForm);
  send("POST", "/api/v1/json/", params, LumParameterEncodingTypeJSON);
  // A GET merges params into the query string alongside the page=2 already in the path, with the
  // non-ASCII and space intact after decoding.
  send("GET", "/api/v1/get/?page=2", Json{{"q", "你好 world"}});

  auto r = service_.requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // Form encoding expands the array into repeated ids[] fields and sends true as "1"; the reserved
  // characters in name survive the round trip.
  EXPECT_EQ(r[0].formFields, (test::Pairs{{"ids[]", "1"}, {"ids[]", "2"}, {"name", "a&b=c"}, {"remember", "1"}}));
  EXPECT_EQ(r[1].header("Content-Type"), "application/json");
  EXPECT_EQ(parseJson(r[1].body), params);
  // A GET sends no body.
  EXPECT_EQ(r[2].body, "");
  EXPECT_EQ(r[2].queryParams, (test::Pairs{{"page", "2"}, {"q", "你好 world"}}));
}

TEST_F(LumNetworkingTest, EscapesPathsWithoutDisturbingReservedCharacters) {
  // The double answers only at the escaped form of each path.
  for (const char* path : {"/api/v1/words/hello%20world/", "/api/v1/words/%E4%BD%A0%E5%A5%BD/",
                           "/api/v1/words/a%26b%23c/"}) {
    service_.on("GET", path, ScriptedResponse{200, {}, R"({"status_code":0,"data":"ok"})"});
  }
  EXPECT_EQ(send("GET", "/api/v1/words/hello world/").data, Json("ok"));
  EXPECT_EQ(send("GET", "/api/v1/words/你好/").data, Json("ok"));
  // A value substituted into a path is one segment: "&" and "#" stay inside it.
  EXPECT_EQ(send("GET", lumFillPath("/api/v1/words/{word}/", {{"word", "a&b#c"}})).data, Json("ok"));
  // An already escaped path is not escaped twice.
  EXPECT_EQ(send("GET", "/api/v1/words/hello%20world/").data, Json("ok"));
  auto r = service_.requests();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].path, "/api/v1/words/hello%20world/");
  // The raw path and the pre-escaped path arrive identical, which shows the escaped one was not
  // escaped again.
  EXPECT_EQ(r[3].path, "/api/v1/words/hello%20world/");
}

TEST_F(LumNetworkingTest, PromiseFormRejectsWhenThereIsNoPayload) {
  service_.on("GET", "/api/v1/empty/", ScriptedResponse{200, {}, R"({"status_code":0})"});
  service_.on("GET", "/api/v1/full/", ScriptedResponse{200, {}, R"({"status_code":0,"data":[1]})"});
  // fetchWithMethod returns a promise-like value, polled here with isPending.
  auto empty = LumNetworking::shared()->fetchWithMethod("GET", "/api/v1/empty/", Json());
  auto full = LumNetworking::shared()->fetchWithMethod("GET", "/api/v1/full/", Json());
  ASSERT_TRUE(waitFor([&] { return !empty.isPending() && !full.isPending(); }));
  // An envelope without data rejects with -998, just as a malformed answer does.
  EXPECT_EQ(empty.error()->code, -998);
  EXPECT_EQ(full.value(), Json::array({1}));
}

TEST_F(LumNetworkingTest, ServiceCookiesSurviveARestart) {
  ScriptedResponse signIn{200, {}, R"({"status_code":0})"};
  // A persistent cookie with a day's lifetime, set by the sign-in response.
  signIn.headers.add("Set-Cookie", "auth_token=Zz; Domain=.lumio.test; Path=/; Max-Age=86400; Secure");
  service_.on("POST", "/api/v1/accounts/login/", signIn);
  service_.on("GET", "/api/v1/users/me/", ScriptedResponse{200, {}, R"({"status_code":0})"});
  send("POST", "/api/v1/accounts/login/");
  HTTPCookieStorage::shared();  // written through on every change
  resetSingletons();            // as if the process started again
  send("GET", "/api/v1/users/me/");
  auto r = service_.requests();
  ASSERT_EQ(r.size(), 2u);
  // The cookie set before the reset reaches the request made after it.
  EXPECT_EQ(r[1].header("Cookie"), "auth_token=Zz");
}

TEST(LumNetworkingTlsTest, UntrustedCertificateIsRefusedAndPassedThrough) {
  test::TempDir dir;
  // The double presents a certificate the client does not trust.
  test::ServiceDouble untrusted(test::ServiceDouble::Certificate::Untrusted);
  Json root = test::baseSettings(dir.path().string());
  // merge_patch lays the double's host and network settings over the base settings.
  root.merge_patch(untrusted.settings().root());
  test::ScopedSettings settings(root);
  OptionalError error;
  bool done = false;
  LumNetworking::shared()->dataWithHTTPMethod("GET", "/api/v1/users/me/", Json(),
                                              [&](const std::optional<Json>&, const OptionalError& e) {
                                                error = e;
                                                done = true;
                                              });
  // This test has no fixture, so it runs the main queue itself and allows up to 20 seconds for the
  // handshake.
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return done; }, std::chrono::seconds(20)));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kURLErrorDomain);
  EXPECT_EQ(error->code, kURLErrorServerCertificateUntrusted);
  // The refusal happens before any HTTP request reaches the double.
  EXPECT_EQ(untrusted.requestCount(), 0u);
}

}  // namespace
}  // namespace lum
