// The sandbox as a raw HTTPS client sees it: invalid requests get the error
// envelope, cookies carry the right attributes, the event-logging upload
// checks its signature and batch shape, the data folder survives restarts
// and resets.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "lum/platform/encoding.h"
#include "lum/platform/json.h"
#include "sandbox.h"
#include "support/temp_dir.h"

namespace lum::test {
namespace {

// http stays 0 when the request itself failed; body is a null Json when the response is not JSON;
// setCookies keeps each Set-Cookie header in arrival order.
struct Answer {
  int http = 0;
  Json body;
  std::vector<std::string> setCookies;
};

// A bare client with its own cookie jar (name -> value).
class RawClient {
 public:
  // Connects to loopback on the sandbox's port and checks the server certificate against the
  // sandbox's CA file.
  RawClient(int port, const std::string& caFile) : client_("127.0.0.1", port) {
    client_.set_ca_cert_path(caFile.c_str());
    client_.enable_server_certificate_verification(true);
  }

  // Host defaults to the API host, because the sandbox routes by host name. The jar goes out as
  // one Cookie header ("a=1; b=2", in the map's name order), and Content-Type is only set when
  // there is a body.
  Answer send(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& type = "application/x-www-form-urlencoded", const std::string& host = "api.lumio.test",
              httplib::Headers extra = {}) {
    httplib::Headers headers = std::move(extra);
    headers.emplace("Host", host);
    std::string cookie;
    for (const auto& [k, v] : jar) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    req.body = body;
    if (!body.empty()) req.headers.emplace("Content-Type", type);
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    Answer out;
    if (!client_.send(req, res, error)) {
      ADD_FAILURE() << "request failed: " << httplib::to_string(error);
      return out;
    }
    out.http = res.status;
    out.body = parseJson(res.body).value_or(Json());
    // Name runs up to the first "=" and value up to the first ";" (or to the end), so
    // "csrftoken=abc; Path=/" stores csrftoken -> abc. A cookie carrying Max-Age=0 is dropped from
    // the jar instead.
    for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
      out.setCookies.push_back(it->second);
      const std::string& c = it->second;
      const size_t eq = c.find('='), semi = c.find(';');
      const std::string name = c.substr(0, eq), value = c.substr(eq + 1, semi - eq - 1);
      if (c.find("Max-Age=0") != std::string::npos) jar.erase(name);
      else jar[name] = value;
    }
    return out;
  }

  // A write with the CSRF header echoing the cookie.
  Answer write(const std::string& method, const std::string& path, const std::string& body,
               const std::string& type = "application/x-www-form-urlencoded") {
    // Reads the token from the jar, so the init GET that sets the CSRF cookie must come before any
    // write.
    return send(method, path, body, type, "api.lumio.test", {{"X-CSRFToken", jar["csrftoken"]}});
  }

  // Public so a test can save a session token and put it back.
  std::map<std::string, std::string> jar;

 private:
  httplib::SSLClient client_;
};

// Each test gets a fresh temporary data folder with a sandbox running on it.
class SandboxRequestsTest : public ::testing::Test {
 protected:
  SandboxRequestsTest() { startSandbox(); }

  // Port 0 lets the sandbox pick a free port, read back through port(); announce is silenced.
  // start() must return a falsy value. A new RawClient replaces the old one, so the cookie jar is
  // empty after every start.
  void startSandbox() {
    sandbox::Options options;
    options.dataDir = dir_.path().string();
    options.port = 0;
    options.passwordStrength = "min";
    options.announce = [](const std::string&) {};
    sandbox_ = std::make_unique<sandbox::Sandbox>(options);
    ASSERT_FALSE(sandbox_->start());
    client_ = std::make_unique<RawClient>(sandbox_->port(), sandbox_->caFile());
  }

  // Registers "bob" and leaves the client signed in.
  void signUp() {
    // The init GET gets the CSRF cookie that write echoes; status_code 0 in the body means the
    // account was created.
    client_->send("GET", "/api/v1/lexio/init/");
    const Answer a =
        client_->write("POST", "/api/v1/account/create/",
                       "username=bob&password1=pass-word&password2=pass-word&email=bob%40lumio.test&agree=1");
    ASSERT_EQ(a.body.value("status_code", -1), 0) << a.body.dump();
  }

  TempDir dir_;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::unique_ptr<RawClient> client_;
};

// Every case must get the error envelope: an object with the expected non-zero status_code, a
// non-empty msg and no data. Some errors arrive with HTTP 200 and only the envelope code set,
// others carry the error in the HTTP status too.
TEST_F(SandboxRequestsTest, InvalidRequestsGetTheErrorEnvelope) {
  signUp();
  // csrf picks write over send; http and code are the expected HTTP status and envelope code.
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::string body;
    const char* type;
    bool csrf;
    int http;
    int code;
  };
  const std::vector<Case> cases = {
      {"unknown path", "GET", "/api/v1/nope/", "", "", false, 404, 404},
      {"wrong method", "DELETE", "/api/v1/account/login/", "", "", true, 405, 405},
      {"bad JSON", "PUT", "/api/v2/notification/settings/", "{\"notification_id\": ", "application/json", true, 400, 400},
      {"JSON array body", "PUT", "/api/v2/notification/settings/", "[1, 2]", "application/json", true, 400, 400},
      {"missing field", "POST", "/api/v1/account/create/", "username=x&password1=aaaaaa&password2=aaaaaa&agree=1",
       "application/x-www-form-urlencoded", true, 200, 400},
      {"text where a number belongs", "PUT", "/api/v2/notification/settings/",
       R"({"notification_id": "one", "subscribed": true})", "application/json", true, 200, 400},
      {"object where a boolean belongs", "PUT", "/api/v2/notification/settings/",
       R"({"notification_id": 1, "subscribed": {"x": 1}})", "application/json", true, 200, 400},
      {"object where text belongs", "PUT", "/api/v1/account/setting/", R"({"nickname": {"a": 1}})",
       "application/json", true, 200, 400},
      {"mismatched passwords", "PUT", "/api/v1/account/setting/",
       "password=abcdef&password_confirmation=abcdeg&current_password=pass-word", "application/x-www-form-urlencoded",
       true, 200, 400},
      {"wrong current password", "PUT", "/api/v1/account/setting/", "email=x%40y.zz&current_password=nope",
       "application/x-www-form-urlencoded", true, 200, 403},
      {"invalid UTF-8", "PUT", "/api/v1/account/setting/", "nickname=%FF%FE", "application/x-www-form-urlencoded", true,
       400, 400},
      {"id beyond 64 bits", "GET", "/api/v1/common/user/99999999999999999999999", "", "", false, 404, 404},
      {"unknown user", "GET", "/api/v1/common/user/777", "", "", false, 200, 404},
      {"unsupported body", "POST", "/api/v1/feedback/", "hello", "text/plain", true, 415, 415},
      {"unknown plan type", "GET", "/api/v1/nothing/plan/", "", "", false, 404, 404},
      {"unknown verify event", "PUT", "/api/v1/account/mobile_verification/", "mobile=13800000000&verify_event=x",
       "application/x-www-form-urlencoded", true, 200, 400},
      {"write without CSRF header", "POST", "/api/v1/feedback/", "content=hi", "application/x-www-form-urlencoded",
       false, 403, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without csrf go out with no X-CSRFToken header at all.
    const Answer a = c.csrf ? client_->write(c.method, c.path, c.body, c.type)
                            : client_->send(c.method, c.path, c.body, c.type);
    EXPECT_EQ(a.http, c.http);
    ASSERT_TRUE(a.body.is_object()) << a.body.dump();
    EXPECT_EQ(a.body.value("status_code", 0), c.code);
    EXPECT_FALSE(a.body.value("msg", "").empty());
    EXPECT_FALSE(a.body.contains("data"));
  }

  // A CSRF header that does not match the cookie is refused as well.
  const Answer forged =
      client_->send("POST", "/api/v1/feedback/", "content=hi", "application/x-www-form-urlencoded", "api.lumio.test",
                    {{"X-CSRFToken", std::string(64, 'a')}});
  // The header value is a token the jar never held, so it cannot match the cookie.
  EXPECT_EQ(forged.body.value("status_code", 0), 403);
  // Signed out, the user endpoints answer 401.
  client_->write("PUT", "/api/v1/account/logout/", "");
  // Logout's Max-Age=0 cookie removed auth_token from the jar, so this request is anonymous.
  EXPECT_EQ(client_->send("GET", "/api/v1/common/user/").body.value("status_code", 0), 401);
  // Unknown hosts are not served.
  EXPECT_EQ(client_->send("GET", "/api/v1/lexio/init/", "", "", "evil.example").http, 404);
}

TEST_F(SandboxRequestsTest, CookiesCarryTheirAttributes) {
  // A fresh client has an empty jar, so the first init must set exactly one cookie, the CSRF
  // token.
  const Answer first = client_->send("GET", "/api/v1/lexio/init/");
  ASSERT_EQ(first.setCookies.size(), 1u);
  const std::string csrf = first.setCookies[0];
  EXPECT_EQ(csrf.rfind("csrftoken=", 0), 0u);
  EXPECT_NE(csrf.find("Domain=lumio.test; Path=/"), std::string::npos);
  EXPECT_EQ(csrf.find("HttpOnly"), std::string::npos) << "the app reads it to echo it";
  // A client that has one is not handed another.
  EXPECT_TRUE(client_->send("GET", "/api/v1/lexio/init/").setCookies.empty());

  const Answer created =
      client_->write("POST", "/api/v1/account/create/",
                     "username=bob&password1=pass-word&password2=pass-word&email=bob%40lumio.test&agree=1");
  // Creating the account must set exactly one cookie, the session token.
  ASSERT_EQ(created.setCookies.size(), 1u);
  const std::string session = created.setCookies[0];
  EXPECT_EQ(session.rfind("auth_token=", 0), 0u);
  for (const char* attribute : {"Domain=lumio.test", "Path=/", "Secure", "HttpOnly", "Max-Age="}) {
    EXPECT_NE(session.find(attribute), std::string::npos) << attribute;
  }
  EXPECT_EQ(client_->send("GET", "/api/v1/common/user/").body["data"].value("username", ""), "bob");

  // Sign-out expires the cookie and ends the session on the server too.
  const std::string token = client_->jar["auth_token"];
  const Answer out = client_->write("PUT", "/api/v1/account/logout/", "");
  ASSERT_EQ(out.setCookies.size(), 1u);
  EXPECT_NE(out.setCookies[0].find("Max-Age=0"), std::string::npos);
  // Sending the old token again shows the server ended the session, not just the client's copy.
  client_->jar["auth_token"] = token;
  EXPECT_EQ(client_->send("GET", "/api/v1/common/user/").body.value("status_code", 0), 401);
}

// Two calls on the same day return the same token, with fixed-length date and date-time texts and
// a fixed timezone.
TEST_F(SandboxRequestsTest, SessionDateGivesAStableTokenPerDay) {
  signUp();
  const Json a = client_->send("GET", "/api/v1/checkin/date/").body["data"];
  const Json b = client_->send("GET", "/api/v1/checkin/date/").body["data"];
  for (const char* key : {"channels", "local_time", "session_date", "timezone", "token"}) EXPECT_TRUE(a.contains(key));
  EXPECT_EQ(a["session_date"].get<std::string>().size(), 10u);
  EXPECT_EQ(a["local_time"].get<std::string>().size(), 19u);
  EXPECT_EQ(a["token"], b["token"]);
  EXPECT_EQ(a["timezone"], "Asia/Shanghai");
}

// ---- the event-logging host ----

std::string sign(const std::string& fieldData, const std::string& codename = "com.lumio.lexio",
                 const std::string& secret = "sandbox-log-secret") {
  // MD5 hex of the app key, platform, code name, field data and secret joined by "||"; the
  // defaults are the pairing the sandbox accepts.
  return md5Hex("sandbox-app-key||ios||" + codename + "||" + fieldData + "||" + secret);
}

// Percent-encodes every byte except letters, digits and "-_.~" as "%XX" in upper-case hex: "A&B"
// becomes "A%26B" and "+" becomes "%2B".
std::string encode(const std::string& text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // buf holds the three characters of "%XX" plus the terminator.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The signature is hex, so it goes into the form unencoded.
std::string upload(const std::string& fieldData, const std::string& signature, const std::string& appKey = "sandbox-app-key") {
  return "app_key=" + encode(appKey) + "&field_data=" + encode(fieldData) + "&signature=" + signature;
}

// A batch with two app_trace entries and one page entry must be stored as three events, and the
// reply is exactly {"status_code": 0}.
TEST_F(SandboxRequestsTest, EventLogStoresSignedBatches) {
  // Values with "&", "+" and "=" survive because the form is percent-encoded.
  const std::string batch =
      R"({"app_trace":[{"screen":"A&B","event":"x+y=z","value":"1","diff":90,"user_id":"7","device_id":"D"},)"
      R"({"screen":"B","event":"e","value":"","diff":0}],"page":[{"diff":3}]})";
  const Answer a = client_->send("POST", "/eslog/log/", upload(batch, sign(batch)), "application/x-www-form-urlencoded",
                                 "log.lumio.test");
  EXPECT_EQ(a.http, 200);
  EXPECT_EQ(a.body, Json({{"status_code", 0}}));
  EXPECT_EQ(sandbox_->eventCount(), 3);
  EXPECT_TRUE(a.setCookies.empty()) << "the logging host sets no cookies";

  // Another accepted app of the family, upper-case hex.
  std::string upper = sign(batch, "com.lumio.gazetta");
  // Upper-cased hex must still match.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(client_->send("POST", "/eslog/log/", upload(batch, upper), "application/x-www-form-urlencoded",
                          "log.lumio.test")
                .body.value("status_code", -1),
            0);
  // The same batch again adds its three events once more.
  EXPECT_EQ(sandbox_->eventCount(), 6);
}

// Signature mismatches get 403, and missing fields or malformed batch shapes get 400; none of them
// may store an event.
TEST_F(SandboxRequestsTest, EventLogRefusesBadBatchesWithoutStoringThem) {
  const std::string good = R"({"app_trace":[{"diff":1}]})";
  struct Case {
    const char* name;
    std::string body;
    int code;
  };
  const std::vector<Case> cases = {
      {"wrong secret", upload(good, sign(good, "com.lumio.lexio", "other")), 403},
      {"unknown code name", upload(good, sign(good, "com.example.app")), 403},
      {"unknown app key", upload(good, sign(good), "other-key"), 403},
      {"signature of other data", upload(good, sign(R"({"app_trace":[{"diff":2}]})")), 403},
      {"missing signature", "app_key=sandbox-app-key&field_data=" + encode(good), 400},
      {"missing field_data", "app_key=sandbox-app-key&signature=" + sign(good), 400},
      {"not JSON", upload("{oops", sign("{oops")), 400},
      {"empty object", upload("{}", sign("{}")), 400},
      {"action not a list", upload(R"({"a":{"diff":1}})", sign(R"({"a":{"diff":1}})")), 400},
      {"entry not an object", upload(R"({"a":[1]})", sign(R"({"a":[1]})")), 400},
      {"entry without diff", upload(R"({"a":[{"x":1}]})", sign(R"({"a":[{"x":1}]})")), 400},
      {"top-level list", upload("[1]", sign("[1]")), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = client_->send("POST", "/eslog/log/", c.body, "application/x-www-form-urlencoded", "log.lumio.test");
    // 200 with a non-zero code: the client drops the batch instead of resending it.
    EXPECT_EQ(a.http, 200);
    EXPECT_EQ(a.body.value("status_code", 0), c.code);
  }
  // No refused batch left any event behind.
  EXPECT_EQ(sandbox_->eventCount(), 0);
  // GET on the log path is 405, and API paths are not routed on the log host.
  EXPECT_EQ(client_->send("GET", "/eslog/log/", "", "", "log.lumio.test").http, 405);
  EXPECT_EQ(client_->send("POST", "/api/v1/feedback/", "content=x", "application/x-www-form-urlencoded",
                          "log.lumio.test")
                .http,
            404);
}

// ---- the data folder ----

TEST_F(SandboxRequestsTest, DataFolderKeepsAccountsAcrossRestartsUntilReset) {
  // Signing up first means the database holds an account when the restart is tested.
  signUp();
  const std::string dir = dir_.path().string();
  // The keys, the secret and the database must be readable and writable by the owner only.
  for (const char* secret : {"ca.key", "server.key", "server.secret", "sandbox.db"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/" + secret).c_str(), &st), 0) << secret;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << secret;
  }
  // The leaf certificate names every host the library talks to.
  FILE* f = std::fopen((dir + "/server.pem").c_str(), "r");
  ASSERT_TRUE(f);
  // Reads the first certificate in server.pem; X509_check_host returns 1 when the host name
  // matches.
  X509* leaf = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  ASSERT_TRUE(leaf);
  for (const char* host : {"api.lumio.test", "www.lumio.test", "log.lumio.test"}) {
    EXPECT_EQ(X509_check_host(leaf, host, 0, 0, nullptr), 1) << host;
  }
  X509_free(leaf);

  // Restarting on the same folder must reuse the same CA file, and bob's account must still log
  // in.
  const std::string ca = sandbox_->caFile();
  sandbox_->stop();
  startSandbox();
  EXPECT_EQ(sandbox_->caFile(), ca);
  // The new client's jar is empty, so init runs again to get a CSRF cookie before the write.
  client_->send("GET", "/api/v1/lexio/init/");
  EXPECT_EQ(client_->write("PUT", "/api/v1/account/login/", "username=bob&password=pass-word").body.value("status_code", -1), 0);

  // The sandbox is stopped and destroyed before the folder is reset; reset returns a falsy value
  // on success.
  sandbox_->stop();
  sandbox_.reset();
  ASSERT_FALSE(sandbox::Sandbox::reset(dir));
  startSandbox();
  client_->send("GET", "/api/v1/lexio/init/");
  // After the reset bob's account is gone, so the login gets 401.
  EXPECT_EQ(client_->write("PUT", "/api/v1/account/login/", "username=bob&password=pass-word").body.value("status_code", 0), 401);
}

}  // namespace
}  // namespace lum::test
