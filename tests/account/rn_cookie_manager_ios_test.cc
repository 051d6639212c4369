// The React Native cookie module over the shared cookie store: its five
// exported methods, their callback arrays, and a log that never shows a
// cookie value.
#include <gtest/gtest.h>

#include "lum/account/rn_cookie_manager_ios.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/log.h"
#include "lum/service/lum_startup.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

// Each test gets its own temporary directory for the settings, so cookies written to disk do not
// leak between tests.
class RNCookieManagerIOSTest : public ::testing::Test {
 protected:
  // Calls `method` and returns the one array its callback received.
  Json call(const std::string& method, Json arguments) {
    // The registry call must report no error, and the callback must run exactly once. An empty
    // Json is returned if it never ran.
    std::vector<Json> answers;
    auto error = NativeModuleRegistry::shared().call("RNCookieManagerIOS", method, arguments,
                                                     [&](const Json& a) { answers.push_back(a); });
    EXPECT_FALSE(error) << (error ? describe(*error) : "");
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Json() : answers.front();
  }

  test::TempDir dir_;
  test::ScopedSettings settings_{test::baseSettings(dir_.path().string())};
};

TEST_F(RNCookieManagerIOSTest, ExportsItsFiveMethodsUnderItsClassName) {
  // The start-up registers the module; the test does not.
  ASSERT_TRUE(NativeModuleRegistry::shared().module("RNCookieManagerIOS")) << "registered by the start-up";
  std::vector<std::string> signatures;
  for (const NativeMethod& method : rnCookieManagerIOSNativeModule().methods) signatures.push_back(method.signature);
  EXPECT_EQ(signatures,
            (std::vector<std::string>{
                "set:(NSDictionary *)props callback:(RCTResponseSenderBlock)callback",
                "setFromResponse:(NSURL *)url value:(NSDictionary *)value callback:(RCTResponseSenderBlock)callback",
                "get:(NSURL *)url callback:(RCTResponseSenderBlock)callback",
                "clearAll:(RCTResponseSenderBlock)callback",
                "getAll:(RCTResponseSenderBlock)callback",
            }));
}

TEST_F(RNCookieManagerIOSTest, SetGetGetAllAndClearAll) {
  // Captures log lines so that the cookie value can be checked as absent from all of them.
  LogCapture log;
  const Json props = {{"name", "lang"},     {"value", "s3cr3t-value"}, {"domain", ".lumio.test"},
                      {"path", "/"},        {"version", "1"},          {"expiration", "2031-01-01T00:00:00Z"},
                      {"origin", "https://www.lumio.test"}};
  EXPECT_EQ(call("set", Json::array({props})), Json::array({nullptr}));
  EXPECT_TRUE(log.contains("SETTING COOKIE"));
  EXPECT_TRUE(log.contains("lang"));
  // The name may appear in the log, but the value may not appear on any line.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cr3t-value"), std::string::npos) << line;

  // With no domain given, the cookie takes its host from the origin: getAll below shows domain
  // api.lumio.test and path "/".
  EXPECT_EQ(call("set", Json::array({Json{{"name", "host"}, {"value", "h"}, {"origin", "https://api.lumio.test/x"}}})),
            Json::array({nullptr}));
  // Properties that make no cookie store nothing and still answer.
  EXPECT_EQ(call("set", Json::array({Json{{"name", "broken"}}})), Json::array({nullptr}));

  EXPECT_EQ(call("get", Json::array({"https://api.lumio.test/path"})),
            Json::array({nullptr, Json{{"lang", "s3cr3t-value"}, {"host", "h"}}}));
  EXPECT_EQ(call("get", Json::array({"https://www.lumio.test/"})),
            Json::array({nullptr, Json{{"lang", "s3cr3t-value"}}}));
  // getAll is keyed by cookie name, with the value, name, domain and path of each cookie.
  EXPECT_EQ(call("getAll", Json::array()),
            Json::array({nullptr, Json{{"lang", {{"value", "s3cr3t-value"}, {"name", "lang"}, {"domain", ".lumio.test"}, {"path", "/"}}},
                                       {"host", {{"value", "h"}, {"name", "host"}, {"domain", "api.lumio.test"}, {"path", "/"}}}}}));

  // The cookie with an expiry was stored for good.
  resetSingletons();
  startLumFoundation();  // the restarted host starts the library again
  EXPECT_EQ(call("get", Json::array({"https://www.lumio.test/"})),
            Json::array({nullptr, Json{{"lang", "s3cr3t-value"}}}));

  // clearAll empties the shared store itself, not just what the module reports.
  EXPECT_EQ(call("clearAll", Json::array()), Json::array({nullptr}));
  EXPECT_TRUE(HTTPCookieStorage::shared()->cookies().empty());
  EXPECT_EQ(call("getAll", Json::array()), Json::array({nullptr, Json::object()}));
}

TEST_F(RNCookieManagerIOSTest, SetFromResponseStoresTheResponsesCookiesForItsURL) {
  // A lowercase header name holds two cookies joined by a comma. The comma inside the Expires
  // value does not split a cookie.
  const Json headers = {
      {"Content-Type", "text/html"},
      {"set-cookie", "a=1; Path=/; Expires=Wed, 01 Jan 2031 00:00:00 GMT, b=2; Domain=lumio.test; Path=/"}};
  EXPECT_EQ(call("setFromResponse", Json::array({"https://www.lumio.test/page", headers})), Json::array({nullptr}));
  EXPECT_EQ(call("get", Json::array({"https://www.lumio.test/"})), Json::array({nullptr, Json{{"a", "1"}, {"b", "2"}}}));
  EXPECT_EQ(call("get", Json::array({"https://api.lumio.test/"})), Json::array({nullptr, Json{{"b", "2"}}}));

  // A cookie for another site is refused, as the response's own host decides.
  EXPECT_EQ(call("setFromResponse",
                 Json::array({"https://www.lumio.test/", Json{{"Set-Cookie", Json::array({"c=3; Domain=other.test"})}}})),
            Json::array({nullptr}));
  // The refused cookie leaves the store at the two cookies set above.
  EXPECT_EQ(HTTPCookieStorage::shared()->cookies().size(), 2u);
}

}  // namespace
}  // namespace lum
