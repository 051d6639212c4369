// The plan, share-type, soup, user and share-record endpoints over HTTPS to
// the service double: one table of operations (request sent, answer mapped,
// store written), then the algorithms and answers that need more than a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_client_native_module.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/log.h"
#include "lum/social/lm_social_platform.h"
#include "lum/store/lm_user_info_store.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::Pairs;
using test::ScriptedResponse;

using Outcome = std::function<void(Json)>;

// Reduces an error to its numeric code, or JSON null when there is none, so outcomes compare as
// plain JSON and a null in an expectation means no error reached the block.
Json codeOf(const OptionalError& error) { return error ? Json(error->code) : Json(); }

// Adapters turn each client block shape into one Outcome JSON, which lets every table row state
// its expected answer as a single value. resultOut yields {failed, error}.
LumResultBlock resultOut(Outcome done) {
  return [done](bool failed, const OptionalError& e) { done(Json{{"failed", failed}, {"error", codeOf(e)}}); };
}
// Absent data becomes JSON null, so a missing payload and an explicit null answer look the same to
// the test.
LumDataBlock dataOut(Outcome done) {
  return [done](const std::optional<Json>& d, const OptionalError& e) {
    done(Json{{"data", d.value_or(Json())}, {"error", codeOf(e)}});
  };
}

// Summaries keep only what the table checks. Plans keep their id and planType, with -1 standing
// for a missing id. Users keep their username, or an empty string if it is absent. Soups keep the
// raw JSON they received.
Json summary(const LMPlan& p) { return {{"id", p.objectId.value_or(-1)}, {"planType", p.planType}}; }
Json summary(const LMUserPlan& p) { return {{"id", p.objectId.value_or(-1)}, {"planType", p.planType}}; }
Json summary(const LMUser& u) { return u.username.value_or(""); }
Json summary(const LumSoup& s) { return s.received; }

// Folds a ModelResult into one "model" value: a single model becomes its summary, an array becomes
// a JSON array of summaries, and neither leaves null. If both were set, the array would win
// because it is written second.
template <class T>
LumModelBlock<T> modelOut(Outcome done) {
  return [done](ModelResult<T> r, const OptionalError& e) {
    Json m;
    if (r.model()) m = summary(*r.model());
    if (r.array()) {
      m = Json::array();
      for (const T& x : *r.array()) m.push_back(summary(x));
    }
    done(Json{{"model", m}, {"error", codeOf(e)}});
  };
}

// ok is a success with no error, model wraps a summary with a null error, and envelope builds the
// success body the double serves, with status_code 0 around the data.
Json ok() { return Json{{"failed", false}, {"error", nullptr}}; }
Json model(Json m) { return Json{{"model", std::move(m)}, {"error", nullptr}}; }
std::string envelope(const Json& data) { return toJsonText(Json{{"status_code", 0}, {"data", data}}); }

// Query and form fields are compared after sorting, so only the set of pairs matters and the order
// in which a request lists them does not.
Pairs sorted(Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// One endpoint case holds the call to make, the exact method, path, query and form the double must
// see, the body it answers with, and the outcome the block must report. before and after run
// around the call to reset or inspect the user store, and stay null when a row needs neither.
struct Row {
  std::string name;
  std::function<void(LumAPIClient&, Outcome)> call;
  std::string method;
  std::string path;  // as sent
  Pairs query;
  Pairs form;
  std::string reply;  // the body the double answers with
  Json expected;      // the block's outcome
  std::function<void()> before = nullptr;
  std::function<void()> after = nullptr;  // store side effects
};

class EndpointsBTest : public test::ApiTest {
 protected:
  // Settings are rebuilt after editing root_ because the fixture already installed the old tree.
  // Resetting first ends the old scope before the new one begins.
  EndpointsBTest() {
    // Weibo posts go to a host the double answers for, outside the cookie domain.
    root_["service"]["weiboAPIHost"] = "open.partner.test";
    settings_.reset();
    settings_ = std::make_unique<test::ScopedSettings>(root_);
  }
  std::shared_ptr<LumAPIClient> client() { return LumAPIClient::sharedClient(); }

  // Runs `call`, waits for its one answer and lets any stray second one arrive.
  Json run(const std::function<void(LumAPIClient&, Outcome)>& call) {
    std::vector<Json> outcomes;
    call(*client(), [&outcomes](Json o) { outcomes.push_back(std::move(o)); });
    // If no answer arrives, the expectation fails and run returns null instead of blocking.
    EXPECT_TRUE(waitFor([&] { return !outcomes.empty(); }));
    // Draining the main queue gives a duplicate callback a chance to run before the count is
    // checked, so a block called twice is caught here.
    MainQueue::shared()->drain();
    EXPECT_EQ(outcomes.size(), 1u);
    // With no outcome the result is null, so the caller's comparison fails instead of reading an
    // empty vector.
    return outcomes.empty() ? Json() : outcomes.front();
  }
};

// Each row swaps in its scripted reply, makes the call, then checks the newest request against the
// row. Replies do not leak between rows, but the user store is shared, so the later user rows
// depend on the current id 42 and the names stored by the rows before them.
TEST_F(EndpointsBTest, EndpointTable) {
  // Body for the load row; its id 42 becomes the stored current user that the later user rows rely
  // on.
  const std::string user42 = envelope({{"id", 42}, {"username", "ann"}, {"nickname", "Ann"}});
  // Plan type picks the path segment: 1 goes to auris, 0 to lectra and 2 to phrasa, and
  // charged_only is sent as "1" or "0". When the answer has no type, availablePlan and
  // userPlansWithType report the type they were asked for. joinPlanType(1, 12) reports planType 0,
  // so that call does not carry the type over.
  const std::vector<Row> rows = {
      // Plan
      {"availablePlan", [](LumAPIClient& c, Outcome d) { c.availablePlan(1, true, modelOut<LMPlan>(d)); }, "GET",
       "/api/v1/auris/plan/", {{"charged_only", "1"}}, {}, envelope(Json::array({{{"id", 3}}, {{"id", 4}}})),
       model(Json::array({{{"id", 3}, {"planType", 1}}, {{"id", 4}, {"planType", 1}}}))},
      {"availablePlan all", [](LumAPIClient& c, Outcome d) { c.availablePlan(0, false, modelOut<LMPlan>(d)); },
       "GET", "/api/v1/lectra/plan/", {{"charged_only", "0"}}, {}, envelope({{"id", 8}}),
       model({{"id", 8}, {"planType", 0}})},
      {"userPlansWithType", [](LumAPIClient& c, Outcome d) { c.userPlansWithType(2, modelOut<LMUserPlan>(d)); },
       "GET", "/api/v1/phrasa/userplan/", {}, {}, envelope({{"id", 9}}), model({{"id", 9}, {"planType", 2}})},
      {"joinPlanType", [](LumAPIClient& c, Outcome d) { c.joinPlanType(1, 12, modelOut<LMUserPlan>(d)); }, "POST",
       "/api/v1/auris/userplan/", {}, {{"plan_id", "12"}}, envelope({{"id", 5}}), model({{"id", 5}, {"planType", 0}})},
      {"quitPlanType", [](LumAPIClient& c, Outcome d) { c.quitPlanType(0, modelOut<LMUserPlan>(d)); }, "PUT",
       "/api/v1/lectra/userplan/", {}, {}, envelope({{"id", 5}}), model({{"id", 5}, {"planType", 0}})},
      // ShareType
      {"requestShareType",
       [](LumAPIClient& c, Outcome d) {
         // The share type is read from is_link in the answer's data.
         c.requestShareTypeWithBlock([d](int64_t t, const OptionalError& e) { d({{"type", t}, {"error", codeOf(e)}}); });
       },
       "GET", "/api/v1/checkin/sharetype/", {}, {}, envelope({{"is_link", 1}}), {{"type", 1}, {"error", nullptr}}},
      {"requestShareType absent",
       [](LumAPIClient& c, Outcome d) {
         // Here is_link is absent, so the type falls back to 0 with no error rather than a
         // failure. The update rows after this one send is_link only for types 0 and 1, and type 5
         // goes out with an empty form and an empty body.
         c.requestShareTypeWithBlock([d](int64_t t, const OptionalError& e) { d({{"type", t}, {"error", codeOf(e)}}); });
       },
       "GET", "/api/v1/checkin/sharetype/", {}, {}, envelope({{"other", 1}}), {{"type", 0}, {"error", nullptr}}},
      {"updateShareType 1", [](LumAPIClient& c, Outcome d) { c.updateShareTypeForType(1, dataOut(d)); }, "PUT",
       "/api/v1/checkin/sharetype/", {}, {{"is_link", "1"}}, envelope({{"is_link", 1}}),
       {{"data", {{"is_link", 1}}}, {"error", nullptr}}},
      {"updateShareType 0", [](LumAPIClient& c, Outcome d) { c.updateShareTypeForType(0, dataOut(d)); }, "PUT",
       "/api/v1/checkin/sharetype/", {}, {{"is_link", "0"}}, envelope(nullptr), {{"data", nullptr}, {"error", nullptr}}},
      {"updateShareType 5 sends no parameters",
       [](LumAPIClient& c, Outcome d) { c.updateShareTypeForType(5, dataOut(d)); }, "PUT",
       "/api/v1/checkin/sharetype/", {}, {}, envelope(nullptr), {{"data", nullptr}, {"error", nullptr}}},
      // Soup
      {"fetchSoup 0 word, cached", [](LumAPIClient& c, Outcome d) { c.fetchSoupWithType(0, modelOut<LumSoup>(d)); },
       "GET", "/api/v2/soup/word/campaigns/today/", {}, {}, envelope({{"id", 1}, {"text", "早安"}, {"x", {1, 2}}}),
       model({{"id", 1}, {"text", "早安"}, {"x", {1, 2}}}), nullptr,
       [] {
         // Soup type 0 maps to word, 1 to web_checkin, 2 to ask and 3 to discover, and the unknown
         // 9 falls back to word. Type 2's row clears the store first, and the type 9 row then
         // still finds it empty, so types 1, 3 and 9 store nothing. Only type 0 writes its answer
         // to latestSoup, which is read back whole, nested array included.
         auto soup = LMUserInfoStore::latestSoup();
         ASSERT_TRUE(soup);
         EXPECT_EQ(soup->received, (Json{{"id", 1}, {"text", "早安"}, {"x", {1, 2}}}));
       }},
      {"fetchSoup 2 ask, not cached",
       [](LumAPIClient& c, Outcome d) { c.fetchSoupWithType(2, modelOut<LumSoup>(d)); }, "GET",
       "/api/v2/soup/ask/campaigns/today/", {}, {}, envelope({{"id", 2}}), model({{"id", 2}}),
       [] { LMUserInfoStore::updateSoup(nullptr); }, [] { EXPECT_FALSE(LMUserInfoStore::latestSoup()); }},
      {"fetchSoup 1", [](LumAPIClient& c, Outcome d) { c.fetchSoupWithType(1, modelOut<LumSoup>(d)); }, "GET",
       "/api/v2/soup/web_checkin/campaigns/today/", {}, {}, envelope({{"id", 3}}), model({{"id", 3}})},
      {"fetchSoup 3", [](LumAPIClient& c, Outcome d) { c.fetchSoupWithType(3, modelOut<LumSoup>(d)); }, "GET",
       "/api/v2/soup/discover/campaigns/today/", {}, {}, envelope({{"id", 4}}), model({{"id", 4}})},
      {"fetchSoup 9 word, not cached",
       [](LumAPIClient& c, Outcome d) { c.fetchSoupWithType(9, modelOut<LumSoup>(d)); }, "GET",
       "/api/v2/soup/word/campaigns/today/", {}, {}, envelope({{"id", 5}}), model({{"id", 5}}), nullptr,
       [] { EXPECT_FALSE(LMUserInfoStore::latestSoup()); }},
      // User
      {"registWithUsername",
       [](LumAPIClient& c, Outcome d) { c.registWithUsername("ann", "pw1", "pw2", "a@b.c", resultOut(d)); }, "POST",
       "/api/v1/account/create/", {}, {{"username", "ann"}, {"password1", "pw1"}, {"password2", "pw2"},
       {"email", "a@b.c"}, {"agree", "1"}}, envelope(nullptr), ok()},
      {"loginWithUsername", [](LumAPIClient& c, Outcome d) { c.loginWithUsername("ann", "s3cret", "otp", resultOut(d)); },
       "PUT", "/api/v1/account/login/", {}, {{"username", "ann"}, {"password", "s3cret"}, {"token", "otp"}},
       envelope(nullptr), ok()},
      {"loginWithUsername no token, refused",
       [](LumAPIClient& c, Outcome d) { c.loginWithUsername("ann", "s3cret", std::nullopt, resultOut(d)); }, "PUT",
       "/api/v1/account/login/", {}, {{"username", "ann"}, {"password", "s3cret"}},
       R"({"status_code":401,"msg":"wrong"})", {{"failed", true}, {"error", 401}}},
      {"checkNeedGoogleAuth",
       [](LumAPIClient& c, Outcome d) {
         // The username goes out as a query parameter, and "a b" arrives decoded with its space. A
         // success envelope means the second factor is needed. In the next row a non-zero
         // status_code means not needed, and its code still reaches the block as the error.
         c.checkNeedGoogleAuthWithUsername("a b", [d](bool n, const OptionalError& e) { d({{"needed", n}, {"error", codeOf(e)}}); });
       },
       "GET", "/api/v1/g_auth/", {{"username", "a b"}}, {}, envelope(nullptr), {{"needed", true}, {"error", nullptr}}},
      {"checkNeedGoogleAuth not needed",
       [](LumAPIClient& c, Outcome d) {
         c.checkNeedGoogleAuthWithUsername("ann", [d](bool n, const OptionalError& e) { d({{"needed", n}, {"error", codeOf(e)}}); });
       },
       "GET", "/api/v1/g_auth/", {{"username", "ann"}}, {}, R"({"status_code":3,"msg":"no"})",
       {{"needed", false}, {"error", 3}}},
      {"logoutWithBlock", [](LumAPIClient& c, Outcome d) { c.logoutWithBlock(resultOut(d)); }, "PUT",
       "/api/v1/account/logout/", {}, {}, envelope(nullptr), ok()},
      {"loadUserWithBlock stores the current user",
       [](LumAPIClient& c, Outcome d) { c.loadUserWithBlock(modelOut<LMUser>(d)); }, "GET", "/api/v1/common/user/", {},
       {}, user42, model("ann"), [] { LMUserInfoStore::setCurrentUserId(std::nullopt); },
       [] {
         // The row's before step cleared the current id, so 42 can only come from this answer; the
         // nickname is stored along with it.
         EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), 42);
         EXPECT_EQ(LMUserInfoStore::getNickname(), "Ann");
       }},
      {"loadUserWithUserId other user, not stored",
       [](LumAPIClient& c, Outcome d) { c.loadUserWithUserId(7, modelOut<LMUser>(d)); }, "GET",
       "/api/v1/common/user/7", {}, {}, envelope({{"id", 7}, {"username", "bob"}}), model("bob"), nullptr,
       [] {
         // Loading another account by id adds nothing to the user table, and the current username
         // stays as the load row stored it.
         EXPECT_FALSE(LMUserInfoStore::allUsersInformation().count("7"));
         EXPECT_EQ(LMUserInfoStore::getUsername(), "ann");
       }},
      {"loadUserWithUserId current user, stored",
       [](LumAPIClient& c, Outcome d) { c.loadUserWithUserId(42, modelOut<LMUser>(d)); }, "GET",
       "/api/v1/common/user/42", {}, {}, envelope({{"id", 42}, {"username", "ann"}, {"nickname", "Annie"}}),
       model("ann"), nullptr, [] { EXPECT_EQ(LMUserInfoStore::getNickname(), "Annie"); }},
      {"loadUserWithLumUserId", [](LumAPIClient& c, Outcome d) { c.loadUserWithLumUserId("u/7", modelOut<LMUser>(d)); },
       "GET", "/api/v1/common/user/u%2F7", {}, {}, envelope({{"id", 42}, {"username", "ann"}, {"nickname", "A3"}}),
       model("ann"), nullptr, [] { EXPECT_EQ(LMUserInfoStore::getNickname(), "A3"); }},
      {"modifyUsername stores", [](LumAPIClient& c, Outcome d) { c.modifyUsername("anna", modelOut<LMUser>(d)); },
       "PUT", "/api/v1/account/setting/", {}, {{"username", "anna"}}, envelope({{"id", 42}, {"username", "anna"}}),
       model("anna"), nullptr, [] { EXPECT_EQ(LMUserInfoStore::getUsername(), "anna"); }},
      {"modifyNickname stores", [](LumAPIClient& c, Outcome d) { c.modifyNickname("安娜", modelOut<LMUser>(d)); },
       "PUT", "/api/v1/account/setting/", {}, {{"nickname", "安娜"}},
       envelope({{"id", 42}, {"username", "anna"}, {"nickname", "安娜"}}), model("anna"), nullptr,
       [] { EXPECT_EQ(LMUserInfoStore::getNickname(), "安娜"); }},
      // An answer naming another account is stored for that account; the
      // signed-in account stays current and unchanged.
      {"modifyUsername of another id",
       [](LumAPIClient& c, Outcome d) { c.modifyUsername("bobby", modelOut<LMUser>(d)); }, "PUT",
       "/api/v1/account/setting/", {}, {{"username", "bobby"}}, envelope({{"id", 7}, {"username", "bobby"}}),
       model("bobby"), nullptr,
       [] {
         // The answer's id is 7, not 42, so the write lands under "7", and the current account
         // keeps the id and username the previous modifyUsername row set.
         EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), 42);
         EXPECT_EQ(LMUserInfoStore::getUsername(), "anna");
         ASSERT_TRUE(LMUserInfoStore::allUsersInformation().count("7"));
       }},
      {"modifyNickname of another id",
       [](LumAPIClient& c, Outcome d) { c.modifyNickname("Bob", modelOut<LMUser>(d)); }, "PUT",
       "/api/v1/account/setting/", {}, {{"nickname", "Bob"}},
       envelope({{"id", 8}, {"username", "bob"}, {"nickname", "Bob"}}), model("bob"), nullptr,
       [] {
         // As above for nickname: id 8 is stored separately, and the current account keeps the
         // nickname written two rows earlier.
         EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), 42);
         EXPECT_EQ(LMUserInfoStore::getNickname(), "安娜");
         ASSERT_TRUE(LMUserInfoStore::allUsersInformation().count("8"));
       }},
      {"resetEmail", [](LumAPIClient& c, Outcome d) { c.resetEmail("n@b.c", "cur", resultOut(d)); }, "PUT",
       "/api/v1/account/setting/", {}, {{"email", "n@b.c"}, {"current_password", "cur"}}, envelope(nullptr), ok()},
      {"resetPWD", [](LumAPIClient& c, Outcome d) { c.resetPWD("n1", "n2", "cur", resultOut(d)); }, "PUT",
       "/api/v1/account/setting/", {}, {{"password", "n1"}, {"password_confirmation", "n2"}, {"current_password", "cur"}},
       envelope(nullptr), ok()},
      {"getMobileVerificationCode",
       [](LumAPIClient& c, Outcome d) { c.getMobileVerificationCodeWithMobile("138", LMVerifyEventBindMobile, resultOut(d)); },
       "PUT", "/api/v1/account/mobile_verification/", {}, {{"mobile", "138"}, {"verify_event", "lumio_verify_bind_mobile"}},
       envelope(nullptr), ok()},
      {"getMobileVerificationCode unknown event goes without it",
       [](LumAPIClient& c, Outcome d) { c.getMobileVerificationCodeWithMobile("138", 9, resultOut(d)); }, "PUT",
       "/api/v1/account/mobile_verification/", {}, {{"mobile", "138"}}, envelope(nullptr), ok()},
      {"getVerificationKey",
       [](LumAPIClient& c, Outcome d) {
         // The verify event goes out as its string value, and the key is read from the answer
         // object's "key" field.
         c.getVerificationKeyWithMobile("138", "2468", LMVerifyEventRegistration,
                                        [d](const std::optional<std::string>& k, const OptionalError& e) {
                                          d({{"key", k ? Json(*k) : Json()}, {"error", codeOf(e)}});
                                        });
       },
       "PUT", "/api/v1/account/mobile_verification/", {},
       {{"mobile", "138"}, {"code", "2468"}, {"verify_event", "lumio_verify_registration"}}, envelope({{"key", "k1"}}),
       {{"key", "k1"}, {"error", nullptr}}},
      {"getVerificationKey answer not an object gives -998",
       [](LumAPIClient& c, Outcome d) {
         // Here the data is a bare string rather than an object, so no key is extracted and the
         // block gets -998 with a null key.
         c.getVerificationKeyWithMobile("138", "2468", LMVerifyEventResetPassword,
                                        [d](const std::optional<std::string>& k, const OptionalError& e) {
                                          d({{"key", k ? Json(*k) : Json()}, {"error", codeOf(e)}});
                                        });
       },
       "PUT", "/api/v1/account/mobile_verification/", {},
       {{"mobile", "138"}, {"code", "2468"}, {"verify_event", "lumio_verify_reset_password"}}, envelope("k1"),
       {{"key", nullptr}, {"error", -998}}},
      {"registerWithMobile",
       [](LumAPIClient& c, Outcome d) { c.registerWithMobile("138", "k1", "p1", "p2", resultOut(d)); }, "POST",
       "/api/v1/account/mobile_profile/", {}, {{"mobile", "138"}, {"key", "k1"}, {"password1", "p1"}, {"password2", "p2"}},
       envelope(nullptr), ok()},
      {"modifyMobileWithMobile", [](LumAPIClient& c, Outcome d) { c.modifyMobileWithMobile("139", "k2", "p", resultOut(d)); },
       "PUT", "/api/v1/account/mobile_profile/", {}, {{"mobile", "139"}, {"code", "k2"}, {"password", "p"}},
       envelope(nullptr), ok()},
      {"disconnectLoginPlatform 1", [](LumAPIClient& c, Outcome d) { c.disconnectLoginPlatform(1, resultOut(d)); },
       "DELETE", "/api/v1/social_auth/unbind/weibo", {}, {}, envelope(nullptr), ok()},
      {"disconnectLoginPlatform 2", [](LumAPIClient& c, Outcome d) { c.disconnectLoginPlatform(2, resultOut(d)); },
       "DELETE", "/api/v1/social_auth/unbind/wechat", {}, {}, envelope(nullptr), ok()},
      {"verifyAccount", [](LumAPIClient& c, Outcome d) { c.verifyAccount("a+b@c.d", resultOut(d)); }, "GET",
       "/api/v1/account/account_verify/", {{"account", "a+b@c.d"}}, {}, envelope(nullptr), ok()},
      {"resetPasswordWithEmail", [](LumAPIClient& c, Outcome d) { c.resetPasswordWithEmail("a@b.c", resultOut(d)); },
       "PUT", "/api/v1/account/reset_password/", {}, {{"email", "a@b.c"}}, envelope(nullptr), ok()},
      {"resetPasswordWithMobileNumber",
       [](LumAPIClient& c, Outcome d) { c.resetPasswordWithMobileNumber("138", "k3", "p1", "p2", resultOut(d)); },
       "PUT", "/api/v1/account/reset_password/", {},
       {{"mobile", "138"}, {"password1", "p1"}, {"password2", "p2"}, {"key", "k3"}}, envelope(nullptr), ok()},
      {"verifyEmailWithBlock", [](LumAPIClient& c, Outcome d) { c.verifyEmailWithBlock(resultOut(d)); }, "GET",
       "/api/v1/account/email_verify/", {}, {}, envelope(nullptr), ok()},
      {"perfectAccountWithUsername",
       [](LumAPIClient& c, Outcome d) { c.perfectAccountWithUsername("ann", "pw", true, resultOut(d)); }, "PUT",
       "/api/v1/account/sns_complete/", {}, {{"username", "ann"}, {"password", "pw"}, {"agree", "1"}},
       envelope(nullptr), ok()},
      {"userReferralBlock", [](LumAPIClient& c, Outcome d) { c.userReferralBlock(dataOut(d)); }, "GET",
       "/api/v1/referral/code/", {}, {}, envelope({{"code", "R42"}}), {{"data", {{"code", "R42"}}}, {"error", nullptr}}},
      // LMSocialService
      {"shareContent", [](LumAPIClient& c, Outcome d) { c.shareContent("hi", LMSocialTypeWeibo, resultOut(d)); },
       "POST", "/api/v1/common/share/", {}, {{"service", "weibo"}, {"text", "hi"}}, envelope(nullptr), ok()},
      {"shareContent with image URL",
       [](LumAPIClient& c, Outcome d) {
         // With an image URL but an empty page URL, only img_url is added; the douban type is sent
         // as service "douban2".
         c.shareContent("hi", "https://img/1.png", "", LMSocialTypeDouban, resultOut(d));
       },
       "POST", "/api/v1/common/share/", {}, {{"service", "douban2"}, {"text", "hi"}, {"img_url", "https://img/1.png"}},
       envelope(nullptr), ok()},
      {"shareContent with URLs",
       [](LumAPIClient& c, Outcome d) {
         // Both URLs are sent. A status_code of 500 inside an HTTP 200 reply still fails, with 500
         // as the error code.
         c.shareContent("hi", "https://img/1.png", "https://www.lumio.test/p/1", LMSocialTypeTwitter, resultOut(d));
       },
       "POST", "/api/v1/common/share/", {},
       {{"service", "twitter"}, {"text", "hi"}, {"img_url", "https://img/1.png"}, {"url", "https://www.lumio.test/p/1"}},
       R"({"status_code":500,"msg":"down"})", {{"failed", true}, {"error", 500}}},
      {"imageForAppShare", [](LumAPIClient& c, Outcome d) { c.imageForAppShareWithBlock(dataOut(d)); }, "GET",
       "/api/v1/mobile/product/image/ios", {}, {}, envelope({{"image", "https://img/app.png"}}),
       {{"data", {{"image", "https://img/app.png"}}}, {"error", nullptr}}},
      {"logShareUrl", [](LumAPIClient& c, Outcome d) { c.logShareUrl("https://www.lumio.test/s/1", resultOut(d)); },
       "POST", "/api/v1/share/log/", {}, {{"url", "https://www.lumio.test/s/1"}}, envelope(nullptr), ok()},
  };

  // Logs are captured across all rows so the final checks can see the load-user and share-log
  // lines and confirm that the login password never appears in any line.
  LogCapture log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // before runs ahead of scripting the reply, so a row can reset store state that its call will
    // write.
    if (row.before) row.before();
    // Registering the same method and path again replaces the earlier reply, which is how several
    // rows share one endpoint with different answers.
    service_.on(row.method, row.path, ScriptedResponse{200, {}, row.reply});
    // The count taken before the call lets the check below demand exactly one new request per row.
    const size_t sent = service_.requestCount();
    EXPECT_EQ(run(row.call), row.expected);
    auto requests = service_.requests();
    ASSERT_EQ(requests.size(), sent + 1);
    const auto& r = requests.back();
    EXPECT_EQ(r.method, row.method);
    EXPECT_EQ(r.path, row.path);
    // Every row reaches the REST host, share rows included; only the dedicated Weibo calls use the
    // partner host.
    EXPECT_EQ(r.header("Host"), "api.lumio.test");
    EXPECT_EQ(sorted(r.queryParams), sorted(row.query));
    EXPECT_EQ(sorted(r.formFields), sorted(row.form));
    // A call other than GET or DELETE with no fields must send an empty body, so a row such as
    // updateShareType 5 carries no stray form encoding.
    if (row.form.empty() && row.method != "GET" && row.method != "DELETE") {
      EXPECT_EQ(r.body, "");
    }
    if (row.after) row.after();
  }
  EXPECT_TRUE(log.contains("load user"));
  EXPECT_TRUE(log.contains("user loaded : ann"));
  EXPECT_TRUE(log.contains("log share : https://www.lumio.test/s/1"));
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// Answers that come at once, without a request.
TEST_F(EndpointsBTest, MissingArgumentsAnswerAtOnce) {
  struct Case {
    std::string name;
    std::function<void(LumAPIClient&, Outcome)> call;
    Json expected;
  };
  // -1000 marks an argument rejected before any request. Result-style blocks report it as failed,
  // and model-style blocks as a null model. Unknown plan types such as 7, 3 and 9 are rejected
  // this way, and logShareUrl without a URL fails with no error at all.
  const Json missing = {{"failed", true}, {"error", -1000}};
  const Json noModel = {{"model", nullptr}, {"error", -1000}};
  const std::vector<Case> cases = {
      {"resetEmail without email", [](LumAPIClient& c, Outcome d) { c.resetEmail("", "pw", resultOut(d)); }, missing},
      {"resetEmail without password", [](LumAPIClient& c, Outcome d) { c.resetEmail("a@b.c", "", resultOut(d)); },
       missing},
      {"shareContent empty", [](LumAPIClient& c, Outcome d) { c.shareContent("", 1, resultOut(d)); }, missing},
      {"shareContent empty with URLs",
       [](LumAPIClient& c, Outcome d) { c.shareContent("", "https://i/1.png", "https://u", 6, resultOut(d)); }, missing},
      {"loadUserWithLumUserId empty",
       [](LumAPIClient& c, Outcome d) { c.loadUserWithLumUserId("", modelOut<LMUser>(d)); }, noModel},
      {"availablePlan unknown type",
       [](LumAPIClient& c, Outcome d) { c.availablePlan(7, false, modelOut<LMPlan>(d)); }, noModel},
      {"userPlansWithType unknown type",
       [](LumAPIClient& c, Outcome d) { c.userPlansWithType(3, modelOut<LMUserPlan>(d)); }, noModel},
      {"joinPlanType unknown type",
       [](LumAPIClient& c, Outcome d) { c.joinPlanType(9, 1, modelOut<LMUserPlan>(d)); }, noModel},
      {"quitPlanType unknown type",
       [](LumAPIClient& c, Outcome d) { c.quitPlanType(9, modelOut<LMUserPlan>(d)); }, noModel},
      {"logShareUrl without URL, a failure without error",
       [](LumAPIClient& c, Outcome d) { c.logShareUrl(std::nullopt, resultOut(d)); },
       {{"failed", true}, {"error", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> outcomes;
    c.call(*client(), [&](Json o) { outcomes.push_back(std::move(o)); });
    ASSERT_EQ(outcomes.size(), 1u);  // synchronously, on this thread
    EXPECT_EQ(outcomes[0], c.expected);
  }
  // Draining afterwards would let any queued request go out, and the double must still have seen
  // none.
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(EndpointsBTest, WeiboPostsGoToWeiboWithoutServiceCookiesOrCsrf) {
  // Cookies are set for the service domain before any call, so the test can tell which requests
  // carry them.
  auto jar = HTTPCookieStorage::shared();
  for (const auto& [name, value] : Pairs{{"csrftoken", "tok123"}, {"sessionid", "sess456"}}) {
    HTTPCookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.domain = ".lumio.test";
    jar->setCookie(cookie);
  }
  // Success is judged from the answer body: update.json returns an id and succeeds, while
  // upload.json returns no id.
  service_.on("POST", "/2/statuses/update.json", ScriptedResponse{200, {}, R"({"id":5001,"text":"hi"})"});
  service_.on("POST", "/2/statuses/upload.json", ScriptedResponse{200, {}, R"({"error":"no id here"})"});
  // The share-type call made afterwards goes to the REST host in the same session, as the control
  // showing that cookies and the CSRF header do reach that host.
  service_.on("GET", "/api/v1/checkin/sharetype/", ScriptedResponse{200, {}, envelope({{"is_link", 0}})});

  auto share = [](LumAPIClient& c, Outcome d) {
    c.weiboShareWithContent("hi #lumio", "AT-1", [d](bool s, const OptionalError& e) { d({{"ok", s}, {"error", codeOf(e)}}); });
  };
  auto upload = [](LumAPIClient& c, Outcome d) {
    c.weiboShareWithImage("\xFF\xD8JPEG", "pic text", "AT-2",
                          [d](bool s, const OptionalError& e) { d({{"ok", s}, {"error", codeOf(e)}}); });
  };
  EXPECT_EQ(run(share), (Json{{"ok", true}, {"error", nullptr}}));
  // An answer without "id" is not a post: the caller hears -998.
  EXPECT_EQ(run(upload), (Json{{"ok", false}, {"error", -998}}));
  // The REST host, in the same session, does get them.
  run([](LumAPIClient& c, Outcome d) {
    c.requestShareTypeWithBlock([d](int64_t t, const OptionalError&) { d(t); });
  });

  auto r = service_.requests();
  // Three requests in call order: the text post, the image upload, then the REST call.
  ASSERT_EQ(r.size(), 3u);
  const auto& update = r[0];
  EXPECT_EQ(update.path, "/2/statuses/update.json");
  EXPECT_EQ(update.header("Host"), "open.partner.test");
  // The plain post is form encoded with only access_token and status.
  EXPECT_EQ(sorted(update.formFields), sorted({{"access_token", "AT-1"}, {"status", "hi #lumio"}}));
  const auto& post = r[1];
  EXPECT_EQ(post.path, "/2/statuses/upload.json");
  EXPECT_EQ(post.header("Host"), "open.partner.test");
  // The image goes as a multipart part named pic with a fixed file name and JPEG content type,
  // next to access_token and status parts.
  ASSERT_TRUE(post.part("pic"));
  EXPECT_EQ(post.part("pic")->fileName, "img.jpg");
  EXPECT_EQ(post.part("pic")->contentType, "image/jpeg");
  EXPECT_EQ(post.part("pic")->content, "\xFF\xD8JPEG");
  ASSERT_TRUE(post.part("access_token"));
  EXPECT_EQ(post.part("access_token")->content, "AT-2");
  EXPECT_EQ(post.part("status")->content, "pic text");
  // Neither partner request carries the CSRF header or any Cookie, although both cookies are set
  // for the service domain.
  for (const auto* weibo : {&update, &post}) {
    EXPECT_FALSE(weibo->headers.value("X-CSRFToken"));
    EXPECT_EQ(weibo->header("Cookie"), "");
  }
  // The REST request's CSRF header takes the csrftoken cookie's value, and the session cookie
  // travels with it.
  EXPECT_EQ(r[2].header("X-CSRFToken"), "tok123");
  EXPECT_NE(r[2].header("Cookie").find("sessionid=sess456"), std::string::npos);
}

TEST_F(EndpointsBTest, WeiboFailureAndDefaultHost) {
  // An HTTP 400 from Weibo reaches the block as a failure with an error; only the error's presence
  // is checked, not its code.
  service_.on("POST", "/2/statuses/update.json",
              ScriptedResponse{400, {}, R"({"error":"expired_token","error_code":21327})"});
  EXPECT_EQ(run([](LumAPIClient& c, Outcome d) {
              c.weiboShareWithContent("x", "old", [d](bool s, const OptionalError& e) { d({{"ok", s}, {"failed", e.has_value()}}); });
            }),
            (Json{{"ok", false}, {"failed", true}}));

  // Removing weiboAPIHost from a copy of the settings shows that weiboAPIURL falls back to the
  // public Weibo API host and appends the path unchanged.
  Json root = root_;
  root["service"].erase("weiboAPIHost");
  test::ScopedSettings defaults(root);
  EXPECT_EQ(LumAPIClientShareType::weiboAPIURL("/2/statuses/update.json"),
            "https://api.weibo.com/2/statuses/update.json");
}

TEST(VerifyEventTest, ValuesOfTheFourEvents) {
  // Each of the four event constants maps to a fixed string, and any other value, 4 or negative,
  // maps to none. This is why the verification row with event 9 sends no verify_event field.
  const std::vector<std::pair<int64_t, std::optional<std::string>>> table = {
      {LMVerifyEventRegistration, "lumio_verify_registration"},
      {LMVerifyEventResetPassword, "lumio_verify_reset_password"},
      {LMVerifyEventResetUsername, "lumio_verify_reset_username"},
      {LMVerifyEventBindMobile, "lumio_verify_bind_mobile"},
      {4, std::nullopt},
      {-1, std::nullopt},
  };
  for (const auto& [event, value] : table) EXPECT_EQ(LumAPIClientUser::verifyEventValue(event), value) << event;
}

TEST(SocialPlatformTest, NamesKeysAndShareUrls) {
  struct Expect {
    int64_t type;
    std::string service, urlKey, displayKey;
  };
  // Each social type has a service name for the share endpoint, a key into a share-URL table and a
  // display-name key. The WeChat types have no service name, and types without a display key have
  // an empty display name. 0 and 8 are unknown and get empty strings everywhere.
  const std::vector<Expect> table = {
      {1, "weibo", "weibo", "share_display_name_weibo"},
      {2, "renren", "lumio", ""},
      {3, "qq", "qzone", "share_display_name_qzone"},
      {4, "tqq", "lumio", ""},
      {5, "douban2", "lumio", ""},
      {6, "", "wechat", "share_display_name_wechat_timeline"},
      {7, "", "wechat", "share_display_name_wechat_session"},
      {101, "facebook", "lumio", ""},
      {102, "twitter", "lumio", ""},
      {0, "", "", ""},
      {8, "", "", ""},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.type);
    EXPECT_EQ(LMSocialPlatform::serviceNameByType(e.type), e.service);
    EXPECT_EQ(LMSocialPlatform::shareUrlsKeyForType(e.type), e.urlKey);
    EXPECT_EQ(LMSocialPlatform::displayNameKeyForType(e.type), e.displayKey);
    if (e.displayKey.empty()) {
      EXPECT_EQ(LMSocialPlatform::displayNameByType(e.type), "");
    }
  }
  // Display names resolve through the key to a localized string; only the WeChat session one is
  // checked by value here.
  EXPECT_EQ(LMSocialPlatform::displayNameByType(LMSocialTypeWechatSession), "微信好友");

  const Json onlyLumio = {{"lumio", "https://l/1"}};
  // A table holding only the key in onlyLumio serves every listed type, so that entry is the
  // fallback when the type's own key is missing.
  for (int64_t type : {1, 3, 6, 7, 2}) EXPECT_EQ(LMSocialPlatform::getShareUrlForType(type, onlyLumio), "https://l/1");
  const Json all = {{"wechat", "https://w"}, {"qzone", "https://q"}, {"weibo", "https://b"}};
  // When a type's own key is present, it takes precedence over the fallback. An empty object or a
  // null table yields no URL.
  EXPECT_EQ(LMSocialPlatform::getShareUrlForType(7, all), "https://w");
  EXPECT_EQ(LMSocialPlatform::getShareUrlForType(3, all), "https://q");
  EXPECT_FALSE(LMSocialPlatform::getShareUrlForType(2, all));  // "lumio" has no fallback
  EXPECT_FALSE(LMSocialPlatform::getShareUrlForType(1, Json::object()));
  EXPECT_FALSE(LMSocialPlatform::getShareUrlForType(1, Json()));
  // The default share URL is the same fallback entry.
  EXPECT_EQ(LMSocialPlatform::getDefaultShareUrl(onlyLumio), "https://l/1");
}

// The two React Native exports: one element per callback in success and
// failure.
TEST_F(EndpointsBTest, ReactNativeExportsAnswerWithOneElement) {
  // The registry exposes the client under its class name with an empty module name and exactly two
  // methods, whose signatures are compared verbatim.
  auto module = NativeModuleRegistry::shared().module("LumAPIClient");
  ASSERT_TRUE(module);
  EXPECT_EQ(module->className, "LumAPIClient");
  EXPECT_EQ(module->moduleName, "");
  ASSERT_EQ(module->methods.size(), 2u);
  EXPECT_EQ(module->methods[0].signature, "rct_loadUser:(RCTResponseSenderBlock)callack");
  EXPECT_EQ(module->methods[1].signature,
            "rct_loginWithName:(NSString *)name password:(NSString *)password callack:(RCTResponseSenderBlock)callack");

  // Wraps one invocation: the registry must accept it, the callback must fire once, and its single
  // argument array is returned.
  auto call = [&](const std::string& method, const Json& arguments) {
    std::vector<Json> received;
    auto error = NativeModuleRegistry::shared().call("LumAPIClient", method, arguments,
                                                     [&](const Json& a) { received.push_back(a); });
    EXPECT_FALSE(error);
    EXPECT_TRUE(waitFor([&] { return !received.empty(); }));
    MainQueue::shared()->drain();
    EXPECT_EQ(received.size(), 1u);
    return received.empty() ? Json() : received[0];
  };

  LogCapture log;
  service_.on("GET", "/api/v1/common/user/", ScriptedResponse{200, {}, envelope({{"id", 42}, {"username", "ann"}})});
  // Success answers with the username and stores the user as current. A non-zero status_code
  // answers with the service's msg text, and a success envelope with no user data answers with a
  // fixed format message.
  EXPECT_EQ(call("rct_loadUser", Json::array()), Json::array({"ann"}));
  EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), 42);
  service_.on("GET", "/api/v1/common/user/", ScriptedResponse{200, {}, R"({"status_code":403,"msg":"请先登录"})"});
  EXPECT_EQ(call("rct_loadUser", Json::array()), Json::array({"请先登录"}));
  service_.on("GET", "/api/v1/common/user/", ScriptedResponse{200, {}, envelope(nullptr)});
  EXPECT_EQ(call("rct_loadUser", Json::array()), Json::array({"返回数据格式错误"}));

  service_.on("PUT", "/api/v1/account/login/", ScriptedResponse{200, {}, envelope(nullptr)});
  // Login success answers with 0 and, with no token argument, sends only username and password.
  EXPECT_EQ(call("rct_loginWithName", Json::array({"ann", "s3cret"})), Json::array({0}));
  const auto login = service_.requests().back();
  EXPECT_EQ(sorted(login.formFields), sorted({{"username", "ann"}, {"password", "s3cret"}}));
  service_.on("PUT", "/api/v1/account/login/", ScriptedResponse{200, {}, R"({"status_code":401,"msg":"密码错误"})"});
  EXPECT_EQ(call("rct_loginWithName", Json::array({"ann", "s3cret"})), Json::array({"密码错误"}));
  const size_t sent = service_.requestCount();
  // With the password argument missing, the export answers with a fixed message and sends no
  // request, as the unchanged count shows.
  EXPECT_EQ(call("rct_loginWithName", Json::array({"ann"})), Json::array({"未知错误"}));
  EXPECT_EQ(service_.requestCount(), sent);
  // The password used in both login calls must not reach any captured log line.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

}  // namespace
}  // namespace lum
