/*
 * Drives HttpSession against a local ServiceDouble. Each test scripts responses with on(), sends
 * requests, then checks both what the double recorded and what the completion received. The
 * fixture's fetch() sends one request, runs the main queue until its completion has run, drains
 * the queue, and checks that there was exactly one call and that it ran on the main thread. A
 * RecordingJar stands in for the cookie store, so tests can see which Set-Cookie fields the
 * session handed over and which cookies it attached. Every session built through config() shares
 * that jar and reaches the double under the host names listed there.
 */
#include "lum/platform/http_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "lum/platform/main_queue.h"
#include "support/service_double.h"
#include "support/test_tls.h"

namespace lum {
namespace {

using test::RecordedRequest;
using test::ScriptedResponse;
using test::ServiceDouble;

// Keeps the name=value of every Set-Cookie it is handed, from any URL, and
// offers all of them to any URL: whether cookies reach a host is then up to
// the session alone.
class RecordingJar final : public CookieJar {
 public:
  // Ignores the URL and joins every stored pair as "a=1; b=2" in std::map order, sorted by name;
  // that is why the tests expect "csrftoken=abc; hop=1".
  std::string cookieHeaderForURL(const std::string&) const override {
    std::lock_guard<std::mutex> lock(mu_);
    std::string header;
    for (const auto& [name, value] : cookies_) header += (header.empty() ? "" : "; ") + name + "=" + value;
    return header;
  }
  // Each header is logged with its URL before parsing, so received() counts it even when it has no
  // "=". The pair is the text before the first ";", split at its first "="; a repeated name
  // overwrites the earlier value.
  void setCookiesFromHeaders(const std::vector<std::string>& headers, const std::string& url) override {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& h : headers) {
      received_.emplace_back(url, h);
      const std::string pair = h.substr(0, h.find(';'));
      const size_t eq = pair.find('=');
      if (eq != std::string::npos) cookies_[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
  }
  // Seeds a cookie directly, without adding anything to received().
  void set(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mu_);
    cookies_[name] = value;
  }
  // Returns a copy taken under the lock, so the caller can read it while other threads keep using
  // the jar.
  std::vector<std::pair<std::string, std::string>> received() const {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

 private:
  // mutable so that the const cookieHeaderForURL can lock it. Every member below is read or
  // written only under this lock.
  mutable std::mutex mu_;
  std::map<std::string, std::string> cookies_;
  std::vector<std::pair<std::string, std::string>> received_;  // (url, Set-Cookie)
};

// calls counts the completions so that a second one shows up; onMainThread records the thread of
// the last one.
struct Outcome {
  HttpResponse response;
  OptionalError error;
  int calls = 0;
  bool onMainThread = false;
};

// The default body "{}" gives tests that do not care about the body a valid JSON one.
ScriptedResponse reply(int status, std::string body = "{}", HttpHeaders headers = {}) {
  ScriptedResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// Adds Location to any extra headers, such as a Set-Cookie to be stored on this hop, and sends an
// empty body.
ScriptedResponse redirect(int status, const std::string& location, HttpHeaders extra = {}) {
  extra.add("Location", location);
  return reply(status, "", std::move(extra));
}

// Leaves the method at HttpRequest's default, which the GET routes in these tests expect; tests
// that need another method set it afterwards.
HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  return r;
}

class HttpSessionTest : public ::testing::Test {
 protected:
  static constexpr const char* kApi = "https://api.lumio.test";

  // Asks the double's settings for the host names the tests address, including one its certificate
  // must fail to match. Then it swaps in the fixture's jar, so every session built here shares the
  // same cookies.
  HttpSessionConfig config(const ServiceDouble& server) const {
    auto c = HttpSessionConfig::fromSettings(server.settings({"api.lumio.test", "www.lumio.test", "cdn.partner.test",
                                                              "wrong.mismatch.test"}));
    c.cookieJar = jar_;
    return c;
  }

  // Built lazily, so a test that only uses sessions of its own never starts this one.
  HttpSession& session() {
    if (!session_) session_ = std::make_unique<HttpSession>(config(server_));
    return *session_;
  }

  // Sends `request`, runs the main queue until the completion ran, then
  // drains it so that a second call would show.
  static Outcome fetch(HttpSession& session, HttpRequest request) {
    // Held by a shared_ptr so the completion still writes to valid memory if runUntil gives up and
    // fetch returns before the completion runs.
    auto outcome = std::make_shared<Outcome>();
    session.send(std::move(request), [outcome](HttpResponse response, OptionalError error) {
      ++outcome->calls;
      outcome->onMainThread = MainQueue::isMainThread();
      outcome->response = std::move(response);
      outcome->error = std::move(error);
    });
    // runUntil returns false if the condition never became true in time. EXPECT rather than ASSERT
    // lets the checks below still report.
    EXPECT_TRUE(MainQueue::shared()->runUntil([&] { return outcome->calls > 0; }));
    // Draining after the first call lets a duplicate completion that was already queued run too,
    // so calls == 1 proves there was exactly one.
    MainQueue::shared()->drain();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMainThread);
    return *outcome;
  }
  Outcome fetch(HttpRequest request) { return fetch(session(), std::move(request)); }

  // Maps success to 0, so each test can compare an error code with a single EXPECT_EQ.
  static int64_t code(const Outcome& o) { return o.error ? o.error->code : 0; }

  // Shared through every config(), so cookies that are seeded or received stay visible across all
  // the sessions of one test.
  std::shared_ptr<RecordingJar> jar_ = std::make_shared<RecordingJar>();
  ServiceDouble server_;
  std::unique_ptr<HttpSession> session_;
};

TEST_F(HttpSessionTest, GetSendsHeadersAndQueryAndReturnsTheWholeResponse) {
  HttpHeaders headers;
  headers.add("Set-Cookie", "a=1; Path=/");
  headers.add("Set-Cookie", "b=2; Path=/");
  headers.add("X-Trace", "t-1");
  // Two Set-Cookie fields sent with the same name, an extra header and a non-ASCII body, all of
  // which must come back unchanged.
  server_.on("GET", "/api/v1/words/", reply(200, R"({"word":"你好"})", headers));

  HttpRequest request = get(std::string(kApi) + "/api/v1/words/?q=%E4%BD%A0%E5%A5%BD&page=2");
  request.headers.add("User-Agent", "LumTest/1.0");
  request.headers.add("X-Requested-With", "LumTest");
  Outcome o = fetch(request);

  ASSERT_FALSE(o.error) << describe(*o.error);
  EXPECT_EQ(o.response.statusCode, 200);
  EXPECT_EQ(o.response.body, R"({"word":"你好"})");
  // No redirect happened, so response.url is the request URL exactly as sent, percent escapes
  // included.
  EXPECT_EQ(o.response.url, std::string(kApi) + "/api/v1/words/?q=%E4%BD%A0%E5%A5%BD&page=2");
  // Header lookups ignore case, and values() keeps repeated fields in the order they arrived.
  EXPECT_EQ(o.response.headers.value("x-trace"), "t-1");
  EXPECT_EQ(o.response.headers.values("SET-COOKIE"), (std::vector<std::string>{"a=1; Path=/", "b=2; Path=/"}));

  ASSERT_EQ(server_.requestCount(), 1u);
  const RecordedRequest r = server_.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/api/v1/words/");
  // The double decodes the query, so the percent-escaped value must arrive as the two original
  // characters.
  EXPECT_EQ(r.queryParam("q"), "你好");
  EXPECT_EQ(r.queryParam("page"), "2");
  EXPECT_EQ(r.header("Host"), "api.lumio.test");
  EXPECT_EQ(r.header("User-Agent"), "LumTest/1.0");
  EXPECT_EQ(r.header("X-Requested-With"), "LumTest");
  // The jar is still empty at send time, so no Cookie header goes out. The session must not add
  // Expect or conditional headers of its own either.
  EXPECT_FALSE(r.headers.contains("Cookie"));
  EXPECT_FALSE(r.headers.contains("Expect"));
  EXPECT_FALSE(r.headers.contains("If-None-Match"));
  EXPECT_FALSE(r.headers.contains("If-Modified-Since"));
  // Both Set-Cookie fields reached the jar, with the URL they came from.
  const auto received = jar_->received();
  ASSERT_EQ(received.size(), 2u);
  // The first field is stored under the URL the headers came from.
  EXPECT_EQ(received[0].first, o.response.url);
}

TEST_F(HttpSessionTest, FormJsonAndMultipartBodiesArriveAsSent) {
  // Gives each path its own route; only "/json/" is served for PUT.
  for (const char* path : {"/form/", "/json/", "/upload/"}) server_.on(path == std::string("/json/") ? "PUT" : "POST", path, reply(200));

  // The values hold &, =, + and %, a non-ASCII word and an empty string, so every one of them must
  // survive form encoding and decoding.
  const FormFields fields = {{"name", "Zhang San"}, {"q", "a&b=c+d%"}, {"word", "你好"}, {"empty", ""}};
  HttpRequest form = get(std::string(kApi) + "/form/");
  // The lowercase "post" must still arrive at the server as "POST".
  form.method = "post";
  form.setBody(formURLEncodedBody(fields));
  ASSERT_FALSE(fetch(form).error);

  const Json value = {{"list", {1, 2}}, {"text", "引号\"\n"}};
  HttpRequest json = get(std::string(kApi) + "/json/");
  json.method = "PUT";
  json.setBody(jsonBody(value));
  ASSERT_FALSE(fetch(json).error);

  // The length 13 is given explicitly so the embedded NUL byte does not end the string; the file
  // part must come back byte for byte.
  const std::string image("\x89PNG\r\n\0\r\n--x", 13);
  HttpRequest upload = get(std::string(kApi) + "/upload/");
  upload.method = "POST";
  upload.setBody(multipartBody({MultipartPart::field("title", "a title"),
                                MultipartPart::file("image", "photo.png", "image/png", image)}));
  ASSERT_FALSE(fetch(upload).error);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // The decoded form is compared with the same name/value pairs that were sent, the empty value
  // included.
  EXPECT_EQ(requests[0].formFields, test::Pairs(fields.begin(), fields.end()));

  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(parseJson(requests[1].body), value);

  // rfind with position 0 tests only the prefix, since the boundary the session picks is not
  // fixed.
  EXPECT_EQ(requests[2].header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  ASSERT_EQ(requests[2].parts.size(), 2u);
  const auto* title = requests[2].part("title");
  const auto* file = requests[2].part("image");
  ASSERT_TRUE(title && file);
  EXPECT_EQ(title->content, "a title");
  EXPECT_EQ(file->fileName, "photo.png");
  EXPECT_EQ(file->contentType, "image/png");
  EXPECT_EQ(file->content, image);
}

// Three hops: a 302 that also sets a cookie, a 301 to the www host, then a 200. The cookie set on
// the first hop must be sent on both later requests, because the www host is still inside the
// cookie domain.
TEST_F(HttpSessionTest, RedirectOnTheServiceCarriesCookiesSetOnTheWay) {
  HttpHeaders setCookie;
  setCookie.add("Set-Cookie", "hop=1; Path=/");
  server_.on("GET", "/start", redirect(302, "/next", setCookie));
  server_.on("GET", "/next", redirect(301, "https://www.lumio.test/last"));
  server_.on("GET", "/last", reply(200, "done"));
  jar_->set("csrftoken", "abc");

  HttpRequest request = get(std::string(kApi) + "/start");
  request.headers.add("X-CSRFToken", "abc");
  // The name is given in lowercase while the header was added in mixed case, so matching against
  // serviceOnlyHeaders must ignore case. No hop leaves the service, so the header stays on all
  // three requests.
  request.serviceOnlyHeaders = {"x-csrftoken"};
  Outcome o = fetch(request);

  ASSERT_FALSE(o.error) << describe(*o.error);
  EXPECT_EQ(o.response.statusCode, 200);
  EXPECT_EQ(o.response.body, "done");
  EXPECT_EQ(o.response.url, "https://www.lumio.test/last");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Cookie"), "csrftoken=abc");
  // hop=1 was stored from the 302's Set-Cookie before the second request went out; its position
  // after csrftoken comes from RecordingJar's name order.
  EXPECT_EQ(requests[1].header("Cookie"), "csrftoken=abc; hop=1");
  EXPECT_EQ(requests[2].header("Host"), "www.lumio.test");
  EXPECT_EQ(requests[2].header("Cookie"), "csrftoken=abc; hop=1");  // still inside the cookie domain
  for (const auto& r : requests) EXPECT_EQ(r.header("X-CSRFToken"), "abc") << r.path;
  // Only the first hop set a cookie, and it was recorded under the URL of the request that got it,
  // not under the redirect target.
  ASSERT_EQ(jar_->received().size(), 1u);
  EXPECT_EQ(jar_->received()[0].first, std::string(kApi) + "/start");
}

// When a redirect leaves for the partner host, the session drops the Cookie header, the
// service-only header and Authorization there, while a plain header goes along.
TEST_F(HttpSessionTest, RedirectToAnotherDomainDropsCookiesAndServiceOnlyHeaders) {
  server_.on("GET", "/out", redirect(302, "https://cdn.partner.test/file"));
  HttpHeaders partnerCookie;
  partnerCookie.add("Set-Cookie", "partner=1");
  server_.on("GET", "/file", reply(200, "file", partnerCookie));
  jar_->set("sessionid", "secret");

  HttpRequest request = get(std::string(kApi) + "/out");
  request.headers.add("X-CSRFToken", "abc");
  request.headers.add("Authorization", "Bearer t");
  request.headers.add("X-Plain", "kept");
  request.serviceOnlyHeaders = {"X-CSRFToken"};
  Outcome o = fetch(request);

  ASSERT_FALSE(o.error) << describe(*o.error);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Cookie"), "sessionid=secret");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer t");
  const RecordedRequest& away = requests[1];
  EXPECT_EQ(away.header("Host"), "cdn.partner.test");
  EXPECT_FALSE(away.headers.contains("Cookie"));
  EXPECT_FALSE(away.headers.contains("X-CSRFToken"));
  // Authorization is dropped on leaving the service even though it is not listed in
  // serviceOnlyHeaders.
  EXPECT_FALSE(away.headers.contains("Authorization"));
  EXPECT_EQ(away.header("X-Plain"), "kept");
  // The partner's own Set-Cookie still reaches the jar, which judges it.
  ASSERT_EQ(jar_->received().size(), 1u);
  EXPECT_EQ(jar_->received()[0].first, "https://cdn.partner.test/file");
}

// Three requests go out: to the partner host, to the www host, and to the www host again from a
// session with no cookie domain. Only the second may carry the jar's cookies and the service-only
// header.
TEST_F(HttpSessionTest, RequestsOutsideTheCookieDomainCarryNoJarCookies) {
  server_.on("GET", "/page", reply(200));
  jar_->set("sessionid", "secret");

  HttpRequest outside = get("https://cdn.partner.test/page");
  outside.headers.add("X-CSRFToken", "abc");
  outside.serviceOnlyHeaders = {"X-CSRFToken"};
  ASSERT_FALSE(fetch(outside).error);
  // The copy keeps the header and its serviceOnlyHeaders entry; only the URL changes.
  HttpRequest inside = outside;
  inside.url = "https://www.lumio.test/page";
  ASSERT_FALSE(fetch(inside).error);

  // No cookie domain configured: the jar's cookies go nowhere.
  auto noDomain = config(server_);
  noDomain.cookieDomain.clear();
  // Built from the fixture's config, so it shares the same jar and the same double; only the
  // cookie domain is gone.
  HttpSession plain(noDomain);
  ASSERT_FALSE(fetch(plain, inside).error);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].headers.contains("Cookie"));
  EXPECT_FALSE(requests[0].headers.contains("X-CSRFToken"));
  EXPECT_EQ(requests[1].header("Cookie"), "sessionid=secret");
  EXPECT_EQ(requests[1].header("X-CSRFToken"), "abc");
  EXPECT_FALSE(requests[2].headers.contains("Cookie"));
  EXPECT_FALSE(requests[2].headers.contains("X-CSRFToken"));
}

// 301 and 302 turn POST into a bodiless GET, 303 turns any method into GET, a 302 keeps PUT, and
// 307 and 308 keep both the method and the body. Each case gets its own pair of routes, so one
// case's request cannot be answered by another case's route.
TEST_F(HttpSessionTest, RedirectStatusesDecideMethodAndBody) {
  struct Case {
    int status;
    const char* method;
    const char* expectedMethod;
    bool keepsBody;
  };
  const Case cases[] = {{301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "PUT", "GET", false},
                        {302, "PUT", "PUT", true},   {307, "POST", "POST", true}, {308, "PUT", "PUT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    const std::string from = "/from" + std::to_string(c.status) + c.method;
    const std::string to = "/to" + std::to_string(c.status) + c.method;
    server_.on(c.method, from, redirect(c.status, to));
    // The target route exists only for the expected method, so a wrong method would not get the
    // "arrived" body.
    server_.on(c.expectedMethod, to, reply(200, "arrived"));

    HttpRequest request = get(std::string(kApi) + from);
    request.method = c.method;
    request.setBody(formURLEncodedBody({{"k", "v"}}));
    const size_t before = server_.requestCount();
    Outcome o = fetch(request);
    ASSERT_FALSE(o.error) << describe(*o.error);
    EXPECT_EQ(o.response.body, "arrived");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    const RecordedRequest& second = requests.back();
    EXPECT_EQ(second.method, c.expectedMethod);
    EXPECT_EQ(second.body, c.keepsBody ? "k=v" : "");
    // Content-Type goes with the body: it is present exactly when the body was kept.
    EXPECT_EQ(second.headers.contains("Content-Type"), c.keepsBody);
  }
}

TEST_F(HttpSessionTest, EndlessRedirectsStopAfterTen) {
  server_.on("GET", "/loop", redirect(302, "/loop"));
  Outcome o = fetch(get(std::string(kApi) + "/loop"));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->domain, kURLErrorDomain);
  EXPECT_EQ(o.error->code, kURLErrorHTTPTooManyRedirects);
  // maxRedirects defaults to 10, so the first request plus ten followed hops makes 11 requests
  // before the session stops with too-many-redirects.
  EXPECT_EQ(server_.requestCount(), 11u);
}

// A status of 300 or above is not an error by default. With failOnErrorStatus it becomes a
// BadServerResponse error carrying the status, the body and the failing URL, and the response is
// still delivered alongside it.
TEST_F(HttpSessionTest, ErrorStatusesKeepTheirBodyAndCanBecomeBadServerResponse) {
  server_.on("GET", "/missing", reply(404, R"({"detail":"not found"})"));
  server_.on("GET", "/broken", reply(500, "oops"));

  Outcome missing = fetch(get(std::string(kApi) + "/missing"));
  EXPECT_FALSE(missing.error);
  EXPECT_EQ(missing.response.statusCode, 404);
  EXPECT_EQ(missing.response.body, R"({"detail":"not found"})");

  HttpRequest strict = get(std::string(kApi) + "/broken");
  strict.failOnErrorStatus = true;
  Outcome broken = fetch(strict);
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(broken.error->domain, kURLErrorDomain);
  EXPECT_EQ(broken.error->code, kURLErrorBadServerResponse);
  EXPECT_EQ(broken.error->userInfo[kURLErrorStatusCodeKey], 500);
  EXPECT_EQ(broken.error->userInfo[kURLErrorResponseBodyKey], "oops");
  EXPECT_EQ(broken.error->userInfo[kURLErrorFailingURLStringKey], std::string(kApi) + "/broken");
  EXPECT_EQ(broken.response.statusCode, 500);
  EXPECT_EQ(broken.response.body, "oops");

  // badServerResponseError builds its error from a response alone: nothing for 200 and 299, an
  // error from 300 on.
  EXPECT_EQ(badServerResponseError(missing.response)->userInfo[kURLErrorStatusCodeKey], 404);
  EXPECT_FALSE(badServerResponseError(HttpResponse{200, {}, "", ""}));
  EXPECT_FALSE(badServerResponseError(HttpResponse{299, {}, "", ""}));
  EXPECT_TRUE(badServerResponseError(HttpResponse{300, {}, "", ""}));
}

// Three refusals, all reported as ServerCertificateUntrusted: a certificate nothing vouches for, a
// trusted certificate that names another host, and the double's own certificate once the extra CA
// file is cleared. None of them reaches a handler, and the fixture's session still succeeds
// afterwards.
TEST_F(HttpSessionTest, RefusesCertificatesItCannotTrustOrThatNameAnotherHost) {
  server_.on("GET", "/", reply(200));
  ServiceDouble impostor(ServiceDouble::Certificate::Untrusted);
  impostor.on("GET", "/", reply(200));

  // config(impostor) sends the test hosts to the impostor while keeping the fixture's jar.
  HttpSession toImpostor(config(impostor));
  Outcome untrusted = fetch(toImpostor, get(std::string(kApi) + "/"));
  EXPECT_EQ(code(untrusted), kURLErrorServerCertificateUntrusted);

  // The certificate is trusted but does not name this host.
  Outcome mismatch = fetch(get("https://wrong.mismatch.test/"));
  EXPECT_EQ(code(mismatch), kURLErrorServerCertificateUntrusted);

  // Without the extra CA only the system's CAs count.
  auto systemOnly = config(server_);
  systemOnly.extraCAFile.clear();
  HttpSession strict(systemOnly);
  EXPECT_EQ(code(fetch(strict, get(std::string(kApi) + "/"))), kURLErrorServerCertificateUntrusted);

  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_EQ(impostor.requestCount(), 0u);
  // The same session does reach a host its extra CA vouches for.
  EXPECT_FALSE(fetch(get(std::string(kApi) + "/")).error);
}

TEST_F(HttpSessionTest, ConnectionFailuresMapToURLErrors) {
  // The double is destroyed at the end of the block, so this config points at a port nobody
  // listens on any more.
  HttpSessionConfig closed;
  {
    ServiceDouble gone;
    closed = config(gone);
  }
  HttpSession toClosedPort(closed);
  EXPECT_EQ(code(fetch(toClosedPort, get(std::string(kApi) + "/"))), kURLErrorCannotConnectToHost);
  // A name under .invalid never resolves, so the lookup itself fails.
  EXPECT_EQ(code(fetch(get("https://nohost.invalid/"))), kURLErrorCannotFindHost);
  EXPECT_EQ(code(fetch(get("not a url"))), kURLErrorBadURL);
  // The ftp scheme is refused as unsupported, as opposed to the bad URL above.
  EXPECT_EQ(code(fetch(get("ftp://api.lumio.test/file"))), kURLErrorUnsupportedURL);

  Outcome o = fetch(get("https://nohost.invalid/path"));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->domain, kURLErrorDomain);
  EXPECT_EQ(o.error->userInfo[kURLErrorFailingURLStringKey], "https://nohost.invalid/path");
  EXPECT_FALSE(o.error->localizedDescription().empty());
  // No response arrived, so statusCode stays 0, and the error still names the failing URL.
  EXPECT_EQ(o.response.statusCode, 0);
}

// A method containing CR LF fails the whole request with Unknown, and nothing is sent. Header
// values containing CR LF, whether from the request or from the jar, are dropped one by one, and
// the other headers still go out.
TEST_F(HttpSessionTest, LineBreaksNeverReachTheRequestHead) {
  server_.on("GET", "/x", reply(200));
  HttpRequest smuggledMethod = get(std::string(kApi) + "/x");
  smuggledMethod.method = "GET /x HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET";
  EXPECT_EQ(code(fetch(smuggledMethod)), kURLErrorUnknown);
  EXPECT_EQ(server_.requestCount(), 0u);

  jar_->set("bad", "1\r\nX-Evil: 2");
  HttpRequest smuggledHeader = get(std::string(kApi) + "/x");
  smuggledHeader.headers.add("X-Note", "a\r\nX-Evil: 3");
  smuggledHeader.headers.add("X-Good", "kept");
  EXPECT_FALSE(fetch(smuggledHeader).error);
  ASSERT_EQ(server_.requestCount(), 1u);
  const RecordedRequest r = server_.requests()[0];
  EXPECT_FALSE(r.headers.contains("X-Evil"));
  EXPECT_FALSE(r.headers.contains("X-Note"));
  // The jar's only cookie held a line break, so the Cookie header is left out entirely.
  EXPECT_FALSE(r.headers.contains("Cookie"));
  EXPECT_EQ(r.header("X-Good"), "kept");
}

TEST_F(HttpSessionTest, StalledServerTimesOutAfterTheRequestTimeout) {
  ScriptedResponse stall = reply(200);
  stall.delay = std::chrono::seconds(30);
  server_.on("GET", "/stall", stall);
  HttpRequest request = get(std::string(kApi) + "/stall");
  request.timeout = std::chrono::seconds(1);
  // The server would wait 30 seconds but the request allows 1, so the error must come from the
  // session's timer and not from the server.
  EXPECT_EQ(code(fetch(request)), kURLErrorTimedOut);
}

// waitForRequests makes sure the request is already in flight at the server. Cancelling twice must
// still produce a single completion, with Cancelled.
TEST_F(HttpSessionTest, CancelCompletesOnceWithCancelled) {
  ScriptedResponse stall = reply(200);
  stall.delay = std::chrono::seconds(30);
  server_.on("GET", "/stall", stall);

  std::atomic<int> calls{0};
  OptionalError error;
  HttpTask task = session().send(get(std::string(kApi) + "/stall"), [&](HttpResponse, OptionalError e) {
    ++calls;
    error = e;
  });
  ASSERT_TRUE(server_.waitForRequests(1));
  task.cancel();
  task.cancel();
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return calls > 0; }));
  // Give a stray second completion time to show.
  MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kURLErrorDomain);
  EXPECT_EQ(error->code, kURLErrorCancelled);
}

// Even rounds cancel right after send; odd rounds cancel only after 20 requests have reached the
// server. The cancel can therefore land before, during or after the exchange, and each task must
// still complete exactly once, with success or Cancelled.
TEST_F(HttpSessionTest, CancelRacingCompletionStillCompletesExactlyOnce) {
  server_.on("GET", "/quick", reply(200, "ok"));
  constexpr int kRounds = 40;
  std::vector<int> calls(kRounds, 0);
  std::vector<int64_t> codes(kRounds, 0);
  std::vector<HttpTask> tasks;
  for (int i = 0; i < kRounds; ++i) {
    tasks.push_back(session().send(get(std::string(kApi) + "/quick"), [&, i](HttpResponse, OptionalError e) {
      ++calls[i];
      codes[i] = e ? e->code : 0;
    }));
    // Cancel at different moments: at once, or after the exchange had time to finish.
    if (i % 2 == 0) tasks.back().cancel();
  }
  // Waits for kRounds / 2 = 20 requests in total at the server, not for any particular rounds.
  ASSERT_TRUE(server_.waitForRequests(kRounds / 2));
  for (int i = 1; i < kRounds; i += 2) tasks[i].cancel();
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] {
    return std::all_of(calls.begin(), calls.end(), [](int c) { return c > 0; });
  }));
  MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(200));
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(calls[i], 1) << i;
    EXPECT_TRUE(codes[i] == 0 || codes[i] == kURLErrorCancelled) << codes[i];
  }
  // Round 0 was cancelled right after send, before the main queue ran at all, so the session must
  // report Cancelled rather than its response.
  EXPECT_EQ(codes[0], kURLErrorCancelled);
  // Cancelling a finished task changes nothing.
  tasks[1].cancel();
  MainQueue::shared()->drain();
  EXPECT_EQ(calls[1], 1);
}

TEST_F(HttpSessionTest, SixtyFourConcurrentRequestsEachCompleteOnceOnTheMainQueue) {
  // Answers come back staggered, so the burst winds down over many passes of
  // the worker; the connections must all stay open for the next burst.
  server_.on("GET", "/item", [](const RecordedRequest& r) {
    ScriptedResponse answer = reply(200, r.queryParam("n").value_or("?"));
    // The delay is (n mod 16) × 4 ms: n = 5 and n = 21 both wait 20 ms, and the delays range from
    // 0 to 60 ms.
    answer.delay = std::chrono::milliseconds(std::stoi(r.queryParam("n").value_or("0")) % 16 * 4);
    return answer;
  });
  constexpr int kCount = 64;
  for (int burst = 0; burst < 2; ++burst) {
    SCOPED_TRACE(burst);
    std::vector<int> calls(kCount, 0);
    std::vector<std::string> bodies(kCount);
    std::atomic<bool> offMain{false};
    for (int i = 0; i < kCount; ++i) {
      // Each completion writes only to its own slot, indexed by the captured i, so nothing is
      // shared between completions.
      session().send(get(std::string(kApi) + "/item?n=" + std::to_string(i)), [&, i](HttpResponse r, OptionalError e) {
        if (!MainQueue::isMainThread()) offMain = true;
        ++calls[i];
        // On error the slot gets the error's description, so the body check below fails and shows
        // what went wrong.
        bodies[i] = e ? describe(*e) : r.body;
      });
    }
    ASSERT_TRUE(MainQueue::shared()->runUntil(
        [&] { return std::all_of(calls.begin(), calls.end(), [](int c) { return c > 0; }); },
        std::chrono::seconds(30)));
    MainQueue::shared()->drain();
    EXPECT_FALSE(offMain);
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(calls[i], 1);
      EXPECT_EQ(bodies[i], std::to_string(i));
    }
  }
  // The second burst found the first one's connections still open.
  EXPECT_LE(server_.connectionCount(), static_cast<size_t>(kCount));
}

// Alternating GET and bodied POST requests, ten in all, must share a single kept-alive connection.
TEST_F(HttpSessionTest, SequentialRequestsReuseOneConnection) {
  server_.on("GET", "/ping", reply(200, "pong"));
  server_.on("POST", "/ping", reply(200, "pong"));
  for (int i = 0; i < 10; ++i) {
    HttpRequest request = get(std::string(kApi) + "/ping");
    if (i % 2) {
      request.method = "POST";
      request.setBody(jsonBody({{"i", i}}));
    }
    ASSERT_FALSE(fetch(request).error);
  }
  EXPECT_EQ(server_.requestCount(), 10u);
  EXPECT_EQ(server_.connectionCount(), 1u);
}

// The worker's poll is set to outlast the test: a request reaches the server
// only if sending it wakes the worker, whichever thread sends it and however
// the senders interleave.
TEST_F(HttpSessionTest, RequestsWakeAnIdleWorkerFromAnyThread) {
  server_.on("GET", "/ping", reply(200, "pong"));
  HttpSessionConfig c = config(server_);
  // An hour-long poll means the worker wakes only when a send signals it.
  c.pollTimeout = std::chrono::hours(1);
  HttpSession session(c);
  // Idle from here on: the worker sleeps in its poll between requests.
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(fetch(session, get(std::string(kApi) + "/ping")).error);

  constexpr int kThreads = 4;
  constexpr int kEach = 16;
  std::vector<int> calls(kThreads * kEach, 0);
  std::atomic<bool> offMain{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int slot = t * kEach + i;
        session.send(get(std::string(kApi) + "/ping"), [&, slot](HttpResponse r, OptionalError e) {
          if (!MainQueue::isMainThread()) offMain = true;
          // Adds 1 for a correct answer and 100 for anything else, so the final "== 1" check
          // catches errors and duplicate completions alike.
          calls[slot] += (!e && r.body == "pong") ? 1 : 100;
        });
        if (i % 4 == 3) std::this_thread::yield();
      }
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(MainQueue::shared()->runUntil(
      [&] { return std::all_of(calls.begin(), calls.end(), [](int n) { return n > 0; }); }));
  MainQueue::shared()->drain();
  EXPECT_FALSE(offMain);
  EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](int n) { return n == 1; }));
  // 3 warm-up requests plus 4 × 16 from the senders makes 67.
  EXPECT_EQ(server_.requestCount(), static_cast<size_t>(3 + kThreads * kEach));
}

// Records, when dropped, the thread that dropped it.
class DropWitness {
 public:
  // Shared by every witness and by the test; the condition variable lets the test wait for drops
  // that happen on another thread.
  struct Log {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::thread::id> droppedOn;

    size_t count() {
      std::lock_guard<std::mutex> lock(mu);
      return droppedOn.size();
    }
    bool waitFor(size_t n) {
      std::unique_lock<std::mutex> lock(mu);
      // Waits up to 30 seconds for n drops in total; returns false on timeout.
      return changed.wait_for(lock, std::chrono::seconds(30), [&] { return droppedOn.size() >= n; });
    }
  };
  explicit DropWitness(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  // Runs on whichever thread gives up the last reference, and records that thread's id.
  ~DropWitness() {
    std::lock_guard<std::mutex> lock(log_->mu);
    log_->droppedOn.push_back(std::this_thread::get_id());
    log_->changed.notify_all();
  }
  // Not copyable, so each witness is recorded only once.
  DropWitness(const DropWitness&) = delete;
  DropWitness& operator=(const DropWitness&) = delete;

 private:
  std::shared_ptr<Log> log_;
};

// The worker's poll outlasts the test, so nothing but a request, the 64th
// release or the session's end lets the worker drop what it was given.
TEST_F(HttpSessionTest, ReleasedGarbageIsDroppedOnTheWorkerAfterTheNextRequestGoesOut) {
  server_.on("GET", "/ping", reply(200, "pong"));
  HttpSessionConfig c = config(server_);
  c.pollTimeout = std::chrono::hours(1);
  auto session = std::make_unique<HttpSession>(c);
  auto log = std::make_shared<DropWitness::Log>();
  std::thread::id worker;
  HttpRequest request = get(std::string(kApi) + "/ping");
  // finishOnWorker runs on the worker thread, so the id it stores is the thread every drop is
  // compared with.
  request.finishOnWorker = [&worker](HttpResponse&, OptionalError&) { worker = std::this_thread::get_id(); };
  ASSERT_FALSE(fetch(*session, request).error);

  // Kept until the worker's next pass: the request below.
  session->releaseOnWorker(std::make_shared<DropWitness>(log));
  EXPECT_EQ(log->count(), 0u);
  ASSERT_FALSE(fetch(*session, request).error);
  ASSERT_EQ(log->count(), 1u);
  EXPECT_EQ(log->droppedOn[0], worker);

  // A burst's worth wakes the worker by itself.
  for (int i = 0; i < 63; ++i) session->releaseOnWorker(std::make_shared<DropWitness>(log));
  EXPECT_EQ(log->count(), 1u);
  session->releaseOnWorker(std::make_shared<DropWitness>(log));
  // 1 earlier drop + 64 released = 65.
  ASSERT_TRUE(log->waitFor(65));
  for (const auto& id : log->droppedOn) EXPECT_EQ(id, worker);

  // What is left when the session goes is dropped with it.
  session->releaseOnWorker(std::make_shared<DropWitness>(log));
  session.reset();
  EXPECT_EQ(log->count(), 66u);
}

// The session is destroyed while its request stalls. The completion still runs once, with
// Cancelled, and it is delivered through the main queue drained afterwards.
TEST_F(HttpSessionTest, DestroyingTheSessionCancelsWhatIsStillRunning) {
  ScriptedResponse stall = reply(200);
  stall.delay = std::chrono::seconds(30);
  server_.on("GET", "/stall", stall);
  int calls = 0;
  int64_t errorCode = 0;
  {
    HttpSession doomed(config(server_));
    doomed.send(get(std::string(kApi) + "/stall"), [&](HttpResponse, OptionalError e) {
      ++calls;
      errorCode = e ? e->code : 0;
    });
    ASSERT_TRUE(server_.waitForRequests(1));
  }
  MainQueue::shared()->drain();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(errorCode, kURLErrorCancelled);
}

// 200 KiB go up and 300 KiB come down. Both progress streams must run on the main thread, never
// decrease, end at the full sizes, and stop before the completion runs.
TEST_F(HttpSessionTest, ProgressReachesTheFullSizeBeforeTheCompletion) {
  const std::string download(300 * 1024, 'd');
  server_.on("POST", "/big", reply(200, download));
  std::vector<std::pair<int64_t, int64_t>> up, down;
  bool completed = false, progressAfterCompletion = false, offMain = false;

  HttpRequest request = get(std::string(kApi) + "/big");
  request.method = "POST";
  // setBody takes a content type and the bytes; a body of 200 KiB should yield more than a single
  // upload report.
  request.setBody({"application/octet-stream", std::string(200 * 1024, 'u')});
  request.uploadProgress = [&](int64_t done, int64_t total) {
    progressAfterCompletion |= completed;
    offMain |= !MainQueue::isMainThread();
    up.emplace_back(done, total);
  };
  request.downloadProgress = [&](int64_t done, int64_t total) {
    progressAfterCompletion |= completed;
    offMain |= !MainQueue::isMainThread();
    down.emplace_back(done, total);
  };
  session().send(request, [&](HttpResponse r, OptionalError e) {
    EXPECT_FALSE(e);
    EXPECT_EQ(r.body.size(), download.size());
    completed = true;
  });
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return completed; }));
  MainQueue::shared()->drain();

  EXPECT_FALSE(progressAfterCompletion);
  EXPECT_FALSE(offMain);
  ASSERT_FALSE(up.empty());
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(up.back().first, 200 * 1024);
  EXPECT_EQ(up.back().second, 200 * 1024);
  EXPECT_EQ(down.back().first, static_cast<int64_t>(download.size()));
  for (size_t i = 1; i < up.size(); ++i) EXPECT_LE(up[i - 1].first, up[i].first);
  for (size_t i = 1; i < down.size(); ++i) EXPECT_LE(down[i - 1].first, down[i].first);
}

// Installs the double's settings globally, so HttpSession::shared() is built from them, including
// the cookie domain they carry. resetSingletons() and install(nullptr) afterwards keep the next
// test from inheriting this session.
TEST_F(HttpSessionTest, SharedSessionIsBuiltFromTheSharedSettings) {
  server_.on("GET", "/shared", reply(200, "from shared"));
  Settings::install(std::make_shared<const Settings>(server_.settings()));
  Outcome o = fetch(*HttpSession::shared(), get(std::string(kApi) + "/shared"));
  EXPECT_FALSE(o.error);
  EXPECT_EQ(o.response.body, "from shared");
  EXPECT_EQ(HttpSession::shared()->config().cookieDomain, ".lumio.test");
  resetSingletons();
  Settings::install(nullptr);
}

// Only two of the five connectTo rules are kept: the ones with a toPort of 70000, with no host,
// and with a host holding colons are dropped. A missing port or toPort defaults to 443, and the
// timeout and redirect limit fall back to 60 s and 10.
TEST(HttpSessionConfigTest, ReadsCAFileConnectToRulesAndCookieDomain) {
  Settings settings(Json::parse(R"({
    "network": {"caFile": "/tmp/ca.pem", "connectTo": [
      {"host": "api.lumio.test", "port": 443, "address": "127.0.0.1", "toPort": 8443},
      {"host": "log.lumio.test", "address": "::1"},
      {"host": "bad.lumio.test", "address": "127.0.0.1", "toPort": 70000},
      {"address": "127.0.0.1"},
      {"host": "evil:1:2", "address": "127.0.0.1"}
    ]},
    "service": {"cookieDomain": ".lumio.test"}})"));
  const auto config = HttpSessionConfig::fromSettings(settings);
  EXPECT_EQ(config.extraCAFile, "/tmp/ca.pem");
  EXPECT_EQ(config.cookieDomain, ".lumio.test");
  ASSERT_EQ(config.connectTo.size(), 2u);
  EXPECT_EQ(config.connectTo[0].host, "api.lumio.test");
  EXPECT_EQ(config.connectTo[0].toPort, 8443);
  EXPECT_EQ(config.connectTo[1].address, "::1");
  EXPECT_EQ(config.connectTo[1].port, 443);
  EXPECT_EQ(config.connectTo[1].toPort, 443);
  EXPECT_EQ(config.timeout, std::chrono::seconds(60));
  EXPECT_EQ(config.maxRedirects, 10);
}

}  // namespace
}  // namespace lum
