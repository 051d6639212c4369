// The team, member, study-room and report endpoints over HTTPS to the
// service double: one table of operations (request sent, answer mapped,
// membership stored), then team creation, the argument checks and the
// report URL rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lum/api/lum_api_client.h"
#include "lum/store/lm_user_info_store.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::Pairs;
using test::ScriptedResponse;
using Outcome = std::function<void(Json)>;

// Reduces an error to its code, or JSON null when there is none, so outcomes compare as plain
// JSON.
Json codeOf(const OptionalError& error) { return error ? Json(error->code) : Json(); }
// A success envelope: status_code 0 with the data, in the shape the service double sends.
std::string envelope(const Json& data) { return toJsonText(Json{{"status_code", 0}, {"data", data}}); }
// A refusal envelope: a nonzero status_code with a message.
std::string refusal(int code) { return toJsonText(Json{{"status_code", code}, {"msg", "no"}}); }

// Each idOf overload reduces a model to the one field the tests compare, or null when that field
// is absent.
Json idOf(const LCTeam& t) { return t.team_id ? Json(*t.team_id) : Json(); }
// A member is identified by its user's id; null if the user or its id is missing.
Json idOf(const LCTeamMember& m) { return m.user && m.user->user_id ? Json(*m.user->user_id) : Json(); }
Json idOf(const LCThread& t) { return t.thread_id ? Json(*t.thread_id) : Json(); }
// Tags are compared by name, as the tags row expects names back.
Json idOf(const LCTeamTag& t) { return t.name ? Json(*t.name) : Json(); }
// The badges row sends one id as text ("12") and one as a number, and expects both back as
// numbers.
Json idOf(const LCTeamBadge& b) { return b.objectId ? Json(*b.objectId) : Json(); }
// A tagged list becomes a one-key object from tag name (empty if absent) to the ids of its teams,
// e.g. {"考研":[1]}.
Json idOf(const LCTaggedTeamList& l) {
  Json teams = Json::array();
  for (const auto& t : l.tag_teams.value_or(std::vector<LCTeam>{})) teams.push_back(idOf(t));
  return Json{{l.tag_name.value_or(""), teams}};
}

// Turns a model callback into {model, error}: model is one id for a single result, an array of ids
// when an array is present, and null when neither is.
template <class T>
LumModelBlock<T> modelOut(Outcome done) {
  return [done](ModelResult<T> r, const OptionalError& e) {
    Json m;
    if (const T* one = r.model()) m = idOf(*one);
    if (const auto* many = r.array()) {
      m = Json::array();
      for (const T& x : *many) m.push_back(idOf(x));
    }
    done(Json{{"model", m}, {"error", codeOf(e)}});
  };
}
// Turns a paged callback into {page, error}: a missing page is null; otherwise its ids, total and
// page number, the last two null when absent.
template <class T>
LumPagedBlock<T> pageOut(Outcome done) {
  return [done](std::optional<LMObjectsModel<T>> p, const OptionalError& e) {
    Json page;
    if (p) {
      Json ids = Json::array();
      for (const T& x : p->objects) ids.push_back(idOf(x));
      page = {{"ids", ids}, {"total", p->total ? Json(*p->total) : Json()}, {"page", p->page ? Json(*p->page) : Json()}};
    }
    done(Json{{"page", page}, {"error", codeOf(e)}});
  };
}
// The callback's flag means failure, so a success reads {failed: false}.
LumResultBlock resultOut(Outcome done) {
  return [done](bool failed, const OptionalError& e) { done(Json{{"failed", failed}, {"error", codeOf(e)}}); };
}
// The expected-outcome builders model, page and ok produce the same JSON the adapters do, with a
// null error.
Json model(Json m) { return Json{{"model", std::move(m)}, {"error", nullptr}}; }
Json page(Json ids, Json total, Json number) {
  return Json{{"page", {{"ids", std::move(ids)}, {"total", std::move(total)}, {"page", std::move(number)}}},
              {"error", nullptr}};
}
Json ok() { return Json{{"failed", false}, {"error", nullptr}}; }

// nullopt when no membership is stored, -1 when one is stored without a team or team id, else that
// team id.
std::optional<int64_t> storedTeam() {
  auto member = LMUserInfoStore::getUserTeamMember();
  if (!member) return std::nullopt;
  return member->team && member->team->team_id ? *member->team->team_id : -1;
}
// Seeds a membership in the given team, so a row can see whether its call replaced, cleared or
// kept it.
void storeMemberOf(int64_t teamId) {
  LCTeamMember member;
  member.team = LCTeam();
  member.team->team_id = teamId;
  ASSERT_TRUE(LMUserInfoStore::setUserTeamMember(&member));
}

// One table row: the call, the request it must send, the scripted reply, the expected outcome, and
// hooks run before the call and after the checks.
struct Row {
  std::string name;
  std::function<void(LumAPIClient&, Outcome)> call;
  std::string method;
  std::string path;   // as sent
  std::string query;  // as sent, without "?"
  Pairs queryPairs;   // decoded; checked when the raw query is not given
  Pairs form;
  ScriptedResponse reply;
  Json expected;
  // Empty hooks are skipped by the loop.
  std::function<void()> before = nullptr;
  std::function<void()> after = nullptr;
};

// A 200 reply whose body is a success envelope around `data`.
ScriptedResponse answer(const Json& data) { return ScriptedResponse{200, {}, envelope(data)}; }

// Runs the team endpoints against ApiTest's service double with user 42 stored as signed in.
class LCTeamEndpointsTest : public test::ApiTest {
 protected:
  // Rows about member records compare the requested id against this user to decide whether the
  // answer gets stored.
  LCTeamEndpointsTest() {
    LMUser me;
    me.user_id = 42;
    me.username = "ann";
    EXPECT_TRUE(LMUserInfoStore::storeUser(me, true));
  }
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }

  // Runs `call`, waits for its one answer and lets any stray second one arrive.
  Json run(const std::function<void(LumAPIClient&, Outcome)>& call) {
    std::vector<Json> outcomes;
    // Each answer must arrive on the main thread and is collected, so a second one would be
    // counted.
    call(client(), [&outcomes](Json o) {
      EXPECT_TRUE(MainQueue::isMainThread());
      outcomes.push_back(std::move(o));
    });
    // Waits for the first answer; draining the main queue afterwards lets any duplicate arrive
    // before the count is checked.
    EXPECT_TRUE(waitFor([&] { return !outcomes.empty(); }));
    MainQueue::shared()->drain();
    EXPECT_EQ(outcomes.size(), 1u);
    // Returns null when nothing arrived, so the comparison fails instead of reading an empty
    // vector.
    return outcomes.empty() ? Json() : outcomes.front();
  }
};

// For each row the double gets the reply, the call runs, and the single request sent is checked.
// Checks cover method, path, the raw or decoded query, and the form for bodies without parts. The
// mapped outcome is compared too.
TEST_F(LCTeamEndpointsTest, EveryOperationSendsItsRequestAndMapsItsAnswer) {
  // One member answer, team 7 with user 42, reused by the rows that check what gets stored.
  const Json member42 = {{"team", {{"id", 7}}}, {"user", {{"id", 42}}}, {"points", 3}};
  // Tags, search words and text user ids travel as single encoded values, so "C++" becomes C%2B%2B
  // and a value holding "&" adds no parameter. A team id is one path segment with "/" and "?"
  // encoded. The tagged list skips entries that are not objects or whose tag_teams is not a list.
  // Refusals hand on the envelope's status_code, except the avatar's, which gives -999.
  const std::vector<Row> rows = {
      {"membership log",
       [](LumAPIClient& c, Outcome d) {
         // The two flags are reported with the error code.
         c.getUserJoinTeamLogWithBlock([d](bool joined, bool inTeam, const OptionalError& e) {
           d({{"joined", joined}, {"in_team", inTeam}, {"error", codeOf(e)}});
         });
       },
       "GET", "/api/v1/team/membership_log/", "", {}, {}, answer({{"joined", true}, {"in_team", false}}),
       {{"joined", true}, {"in_team", false}, {"error", nullptr}}},
      {"membership log refused",
       [](LumAPIClient& c, Outcome d) {
         // The refusal leaves both flags false and hands on status_code 401.
         c.getUserJoinTeamLogWithBlock([d](bool joined, bool inTeam, const OptionalError& e) {
           d({{"joined", joined}, {"in_team", inTeam}, {"error", codeOf(e)}});
         });
       },
       "GET", "/api/v1/team/membership_log/", "", {}, {}, ScriptedResponse{200, {}, refusal(401)},
       {{"joined", false}, {"in_team", false}, {"error", 401}}},
      {"privy code",
       [](LumAPIClient& c, Outcome d) {
         // The password goes as a form field, space included, and the double decodes it back to
         // the value given.
         c.validatePrivyCodeWithPassword("s3 cret", "7", [d](bool ok, const OptionalError& e) {
           d({{"validate", ok}, {"error", codeOf(e)}});
         });
       },
       "POST", "/api/v1/team/privy_code/", "", {}, {{"privy_code", "s3 cret"}, {"team_id", "7"}},
       answer({{"validate", true}}), {{"validate", true}, {"error", nullptr}}},
      {"recommend", [](LumAPIClient& c, Outcome d) { c.recommendTeamWithBlock(modelOut<LCTeam>(d)); }, "GET",
       "/api/v1/team/", "recommend", {}, {}, answer(Json::array({{{"id", 1}}, {{"id", 2}}})), model({1, 2})},
      {"recommended list", [](LumAPIClient& c, Outcome d) { c.recommendedTeamListWithBlock(modelOut<LCTeam>(d)); },
       "GET", "/api/v1/team/recommended/", "", {}, {}, answer({{"id", 3}, {"name", "早起"}}), model(3)},
      {"new teams", [](LumAPIClient& c, Outcome d) { c.newCreatTeamWithPage(2, pageOut<LCTeam>(d)); }, "GET",
       "/api/v1/team/", "new&page=2&ipp=20", {}, {},
       answer({{"ipp", 20}, {"total", 41}, {"teams", Json::array({{{"id", 5}}})}}), page({5}, 41, 2)},
      {"square of tagged teams: rows decoded one by one",
       [](LumAPIClient& c, Outcome d) { c.taggedTeamListWithPage(3, pageOut<LCTaggedTeamList>(d)); }, "GET",
       "/api/v1/team/main/", "page=3", {}, {},
       answer({{"ipp", 10},
               {"total", 12},
               {"objects", Json::array({{{"tag_name", "考研"}, {"tag_teams", Json::array({{{"id", 1}}})}},
                                        {{"tag_name", "bad"}, {"tag_teams", "not a list"}},
                                        5,
                                        {{"tag_name", "四级"}, {"tag_teams", Json::array()}}})}}),
       page(Json::parse(R"([{"考研":[1]},{"四级":[]}])"), 12, 3)},
      {"teams of a tag", [](LumAPIClient& c, Outcome d) { c.teamListWithTag("C++", 1, pageOut<LCTeam>(d)); }, "GET",
       "/api/v1/team/", "tag=C%2B%2B&page=1", {}, {}, answer({{"teams", Json::array({{{"id", 8}}})}}),
       page({8}, nullptr, 1)},
      {"a tag cannot add parameters",
       [](LumAPIClient& c, Outcome d) { c.teamListWithTag("x&forum_id=3", 1, pageOut<LCTeam>(d)); }, "GET",
       "/api/v1/team/", "", {{"tag", "x&forum_id=3"}, {"page", "1"}}, {}, answer({{"teams", Json::array()}}),
       page(Json::array(), nullptr, 1)},
      {"tags", [](LumAPIClient& c, Outcome d) { c.getTagsWithBlock(modelOut<LCTeamTag>(d)); }, "GET",
       "/api/v1/team/tag/", "", {}, {}, answer(Json::array({{{"id", 1}, {"name", "考研"}}, {{"id", 2}, {"name", "雅思"}}})),
       model(Json::array({"考研", "雅思"}))},
      {"search", [](LumAPIClient& c, Outcome d) { c.searchTeamWithKeyWord("C++ 小组", 2, pageOut<LCTeam>(d)); },
       "GET", "/api/v1/team/search/", "", {{"target", "C++ 小组"}, {"page", "2"}}, {},
       answer({{"total", 1}, {"objects", Json::array({{{"id", 4}}})}}), page({4}, 1, 2)},
      {"ranking", [](LumAPIClient& c, Outcome d) { c.teamRankingWithPage(1, pageOut<LCTeam>(d)); }, "GET",
       "/api/v1/team/", "rank&page=1&ipp=20", {}, {}, answer({{"teams", Json::array({{{"id", 1}}})}}),
       page({1}, nullptr, 1)},
      {"liveness", [](LumAPIClient& c, Outcome d) { c.activityTeamRankWithPage(2, pageOut<LCTeam>(d)); }, "GET",
       "/api/v1/team/", "liveness&page=2&ipp=10", {}, {}, answer({{"teams", Json::array()}}),
       page(Json::array(), nullptr, 2)},
      {"ranking page of my team", [](LumAPIClient& c, Outcome d) { c.userTeamRankCurrentPageWithBlock(pageOut<LCTeam>(d)); },
       "GET", "/api/v1/team/", "rank&user_page&ipp=20", {}, {}, answer({{"teams", Json::array({{{"id", 7}}})}}),
       page({7}, nullptr, nullptr)},
      {"a team", [](LumAPIClient& c, Outcome d) { c.teamWithID("7", modelOut<LCTeam>(d)); }, "GET", "/api/v1/team/7/",
       "", {}, {}, answer({{"id", 7}}), model(7)},
      {"a team id is one segment", [](LumAPIClient& c, Outcome d) { c.teamWithID("a/../b?x", modelOut<LCTeam>(d)); },
       "GET", "/api/v1/team/a%2F..%2Fb%3Fx/", "", {}, {}, answer({{"id", 9}}), model(9)},
      {"members keep the double ampersand",
       [](LumAPIClient& c, Outcome d) { c.membersWithTeamID("7", 2, pageOut<LCTeamMember>(d)); }, "GET",
       "/api/v1/team/7/member/", "page=2&&ipp=20", {}, {},
       answer({{"ipp", 20}, {"total", 30}, {"members", Json::array({{{"user", {{"id", 3}}}}})}}), page({3}, 30, 2)},
      {"members page of the user, from \"objects\"",
       [](LumAPIClient& c, Outcome d) { c.userTeamMemberCurrentPageWithTeamId("7", pageOut<LCTeamMember>(d)); }, "GET",
       "/api/v1/team/7/member/", "user_page&ipp=20", {}, {},
       answer({{"objects", Json::array({{{"user", {{"id", 42}}}}})}}), page({42}, nullptr, nullptr)},
      {"badges", [](LumAPIClient& c, Outcome d) { c.teamBadgesWithTeamId("7", modelOut<LCTeamBadge>(d)); }, "GET",
       "/api/v1/team/7/badge/", "v=2", {}, {}, answer(Json::array({{{"id", "12"}, {"title", "t"}}, {{"id", 13}}})),
       model({12, 13})},
      {"quality threads", [](LumAPIClient& c, Outcome d) { c.qualityThreadsForTeam("7", 3, pageOut<LCThread>(d)); },
       "GET", "/api/v1/team/7/thread/", "starred=1&ipp=10&page=3", {}, {},
       answer({{"objects", Json::array({{{"id", 9}}})}}), page({9}, nullptr, 3)},
      {"team threads", [](LumAPIClient& c, Outcome d) { c.threadsForTeamId("7", 1, pageOut<LCThread>(d)); }, "GET",
       "/api/v1/team/7/thread/", "ipp=10&page=1", {}, {}, answer({{"objects", Json::array({{{"id", 10}}})}}),
       page({10}, nullptr, 1)},
      {"quit", [](LumAPIClient& c, Outcome d) { c.quitTeam("7", resultOut(d)); }, "DELETE", "/api/v1/team/7/member/",
       "", {}, {}, answer(nullptr), ok()},
      {"join an open team", [](LumAPIClient& c, Outcome d) { c.joinTeam("7", std::nullopt, resultOut(d)); }, "POST",
       "/api/v1/team/7/member/", "", {}, {}, answer(nullptr), ok()},
      {"join with an empty code", [](LumAPIClient& c, Outcome d) { c.joinTeam("7", "", resultOut(d)); }, "POST",
       "/api/v1/team/7/member/", "", {}, {}, answer(nullptr), ok()},
      {"join with a code", [](LumAPIClient& c, Outcome d) { c.joinTeam("7", "a&b", resultOut(d)); }, "POST",
       "/api/v1/team/7/member/", "", {}, {{"privy_code", "a&b"}}, answer(nullptr), ok()},
      {"join refused", [](LumAPIClient& c, Outcome d) { c.joinTeam("7", "bad", resultOut(d)); }, "POST",
       "/api/v1/team/7/member/", "", {}, {{"privy_code", "bad"}}, ScriptedResponse{200, {}, refusal(403)},
       {{"failed", true}, {"error", 403}}},
      {"my membership is stored", [](LumAPIClient& c, Outcome d) { c.memberWithBlock(modelOut<LCTeamMember>(d)); },
       "GET", "/api/v1/team/member/", "", {}, {}, answer(member42), model(42), [] { storeMemberOf(1); },
       [] { EXPECT_EQ(storedTeam(), 7); }},
      {"a refused membership clears the stored one",
       [](LumAPIClient& c, Outcome d) { c.memberWithBlock(modelOut<LCTeamMember>(d)); }, "GET", "/api/v1/team/member/",
       "", {}, {}, ScriptedResponse{200, {}, refusal(404)}, {{"model", nullptr}, {"error", 404}},
       [] { storeMemberOf(1); }, [] { EXPECT_EQ(storedTeam(), std::nullopt); }},
      {"a failed connection keeps the stored membership",
       [](LumAPIClient& c, Outcome d) { c.memberWithBlock(modelOut<LCTeamMember>(d)); }, "GET", "/api/v1/team/member/",
       "", {}, {}, ScriptedResponse{502, {}, "bad gateway", "text/plain"}, {{"model", nullptr}, {"error", -1011}},
       [] { storeMemberOf(1); }, [] { EXPECT_EQ(storedTeam(), 1); }},
      {"the signed-in user's member record is stored",
       [](LumAPIClient& c, Outcome d) { c.teamMemberWithUserId(42, modelOut<LCTeamMember>(d)); }, "GET",
       "/api/v1/team/member/", "u=42", {}, {}, answer(member42), model(42), [] { storeMemberOf(1); },
       [] { EXPECT_EQ(storedTeam(), 7); }},
      {"another user's member record is not stored",
       [](LumAPIClient& c, Outcome d) { c.teamMemberWithUserId(8, modelOut<LCTeamMember>(d)); }, "GET",
       "/api/v1/team/member/", "u=8", {}, {}, answer({{"team", {{"id", 3}}}, {"user", {{"id", 8}}}}), model(8),
       [] { storeMemberOf(1); }, [] { EXPECT_EQ(storedTeam(), 1); }},
      {"another user's refusal leaves the stored membership",
       [](LumAPIClient& c, Outcome d) { c.teamMemberWithUserId(8, modelOut<LCTeamMember>(d)); }, "GET",
       "/api/v1/team/member/", "u=8", {}, {}, ScriptedResponse{200, {}, refusal(404)},
       {{"model", nullptr}, {"error", 404}}, [] { storeMemberOf(1); }, [] { EXPECT_EQ(storedTeam(), 1); }},
      {"a text id of the signed-in user is stored",
       [](LumAPIClient& c, Outcome d) { c.teamMemberWithLumUserId("42", modelOut<LCTeamMember>(d)); }, "GET",
       "/api/v1/team/member/", "u=42", {}, {}, answer(member42), model(42), [] { storeMemberOf(1); },
       [] { EXPECT_EQ(storedTeam(), 7); }},
      {"a text id cannot add parameters and is not the user's",
       [](LumAPIClient& c, Outcome d) { c.teamMemberWithLumUserId("42&u=42", modelOut<LCTeamMember>(d)); }, "GET",
       "/api/v1/team/member/", "", {{"u", "42&u=42"}}, {}, answer(member42), model(42), [] { storeMemberOf(1); },
       [] { EXPECT_EQ(storedTeam(), 1); }},
      {"avatar", [](LumAPIClient& c, Outcome d) { c.uploadAvatarWithImageData("\xff\xd8jpeg", resultOut(d)); }, "POST",
       "/api/v1/avatar/", "", {}, {}, answer({{"url", "u"}}), ok()},
      {"avatar refused", [](LumAPIClient& c, Outcome d) { c.uploadAvatarWithImageData("x", resultOut(d)); }, "POST",
       "/api/v1/avatar/", "", {}, {}, ScriptedResponse{200, {}, refusal(413)}, {{"failed", true}, {"error", -999}}},
      {"study room messages",
       [](LumAPIClient& c, Outcome d) {
         // The count is read from the data's count field.
         c.getStudyRoomMessageCount([d](int64_t n, const OptionalError& e) { d({{"count", n}, {"error", codeOf(e)}}); });
       },
       "GET", "/api/v2/studyroom/messages/count/", "", {}, {}, answer({{"count", 5}}), {{"count", 5}, {"error", nullptr}}},
      {"study room messages without a count",
       [](LumAPIClient& c, Outcome d) {
         // Data without a count gives 0 and no error.
         c.getStudyRoomMessageCount([d](int64_t n, const OptionalError& e) { d({{"count", n}, {"error", codeOf(e)}}); });
       },
       "GET", "/api/v2/studyroom/messages/count/", "", {}, {}, answer({{"other", 5}}), {{"count", 0}, {"error", nullptr}}},
      {"study room messages refused",
       [](LumAPIClient& c, Outcome d) {
         // A refusal gives 0 and hands on the envelope's status_code.
         c.getStudyRoomMessageCount([d](int64_t n, const OptionalError& e) { d({{"count", n}, {"error", codeOf(e)}}); });
       },
       "GET", "/api/v2/studyroom/messages/count/", "", {}, {}, ScriptedResponse{200, {}, refusal(500)},
       {{"count", 0}, {"error", 500}}},
      {"report to a relative path",
       [](LumAPIClient& c, Outcome d) {
         // A relative path under /api/ is posted as given, with reason_id as the only form field.
         c.reportWithReasonId(3, "/api/v1/report/comment/5/", [d](bool s, const OptionalError& e) {
           d({{"success", s}, {"error", codeOf(e)}});
         });
       },
       "POST", "/api/v1/report/comment/5/", "", {}, {{"reason_id", "3"}}, answer(nullptr),
       {{"success", true}, {"error", nullptr}}},
      {"report to the REST host, refused: no error handed on",
       [](LumAPIClient& c, Outcome d) {
         // An absolute URL on the REST host is sent to its path; on refusal the block reports
         // failure but gets no error.
         c.reportWithReasonId(4, "https://api.lumio.test/api/v1/report/post/6/", [d](bool s, const OptionalError& e) {
           d({{"success", s}, {"error", codeOf(e)}});
         });
       },
       "POST", "/api/v1/report/post/6/", "", {}, {{"reason_id", "4"}}, ScriptedResponse{200, {}, refusal(409)},
       {{"success", false}, {"error", nullptr}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service_.on(row.method, row.path, row.reply);
    if (row.before) row.before();
    const size_t before = service_.requestCount();
    EXPECT_EQ(run(row.call), row.expected);
    // Exactly one request per call: a retry or a skipped request fails here.
    ASSERT_EQ(service_.requestCount(), before + 1);
    const auto request = service_.requests().back();
    EXPECT_EQ(request.method, row.method);
    EXPECT_EQ(request.path, row.path);
    // The raw query is compared when the row gives one, or when it gives no pairs either, so an
    // empty expected query means nothing followed the path.
    if (!row.query.empty() || row.queryPairs.empty()) {
      EXPECT_EQ(request.query, row.query);
    }
    if (!row.queryPairs.empty()) {
      EXPECT_EQ(request.queryParams, row.queryPairs);
    }
    // The form is checked only for body-carrying methods sent without parts, so the multipart
    // avatar rows skip it. An empty expected form also requires an empty body; joining with an
    // empty code must send no privy_code.
    if (row.method != "GET" && row.method != "DELETE" && request.parts.empty()) {
      EXPECT_EQ(request.formFields, row.form);
      if (row.form.empty()) {
        EXPECT_EQ(request.body, "");
      }
    }
    // Per the rows, a success for the signed-in user replaces the stored membership and a refusal
    // clears it. An HTTP failure, or another user's record or refusal, keeps it.
    if (row.after) row.after();
  }
}

TEST_F(LCTeamEndpointsTest, AvatarGoesAsOnePicturePart) {
  service_.on("POST", "/api/v1/avatar/", answer(nullptr));
  EXPECT_EQ(run([](LumAPIClient& c, Outcome d) { c.uploadAvatarWithImageData("\xff\xd8pic", resultOut(d)); }), ok());
  const auto request = service_.requests().back();
  // The image goes as exactly one part named avatar, typed image/jpeg, with its bytes unchanged.
  ASSERT_EQ(request.parts.size(), 1u);
  EXPECT_EQ(request.parts[0].name, "avatar");
  EXPECT_EQ(request.parts[0].contentType, "image/jpeg");
  EXPECT_EQ(request.parts[0].content, "\xff\xd8pic");
}

TEST_F(LCTeamEndpointsTest, TeamCreationPostsTheFormAndReadsTheEnvelope) {
  // A creation call with fixed fields and the given emblem; the absent text arguments still go out
  // as empty fields, motto and privy_code below.
  auto create = [](std::optional<std::string> image) {
    return [image](LumAPIClient& c, Outcome d) {
      c.createTeamWithType(1, std::nullopt, "早起 & 背单词", "desc", std::nullopt, "考研,雅思", image,
                           [d](std::optional<LCTeam> team, const OptionalError& e) {
                             Json out{{"team", team ? idOf(*team) : Json()}, {"error", codeOf(e)}};
                             // The description is recorded, but only cases that list a message
                             // compare it; it is erased otherwise.
                             if (e) out["message"] = e->localizedDescription();
                             d(out);
                           });
    };
  };
  struct Case {
    std::string name;
    ScriptedResponse reply;
    Json expected;
  };
  // A refusal gives -999 with the envelope's msg as description. A body that is not an object, or
  // data that is not a team, gives -998. An HTTP 500 keeps the HTTP layer's code.
  const Case cases[] = {
      {"created", answer({{"id", 77}, {"name", "早起 & 背单词"}}), {{"team", 77}, {"error", nullptr}}},
      {"refused with the service's message", ScriptedResponse{200, {}, R"({"status_code":3,"msg":"名字已被占用"})"},
       {{"team", nullptr}, {"error", -999}, {"message", "名字已被占用"}}},
      {"an answer that is not an object", ScriptedResponse{200, {}, "[1,2]"},
       {{"team", nullptr}, {"error", -998}, {"message", "返回数据格式错误"}}},
      {"data that is not a team", answer("77"), {{"team", nullptr}, {"error", -998}, {"message", "返回数据格式错误"}}},
      {"an HTTP failure passes through", ScriptedResponse{500, {}, "oops", "text/plain"},
       {{"team", nullptr}, {"error", -1011}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.on("POST", "/api/v1/team/", c.reply);
    // Every case posts with an emblem; the field checks below read the last request.
    Json got = run(create("\xff\xd8" "emblem"));
    if (got.contains("message") && !c.expected.contains("message")) got.erase("message");
    EXPECT_EQ(got, c.expected);
  }
  const auto request = service_.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/v1/team/");
  std::vector<std::pair<std::string, std::string>> fields;
  const test::RecordedPart* emblem = nullptr;
  // The emblem is set apart; every other part is a text field, sorted so part order doesn't
  // matter.
  for (const auto& part : request.parts) {
    if (part.name == "emblem") emblem = &part;
    else fields.emplace_back(part.name, part.content);
  }
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, (Pairs{{"description", "desc"},
                           {"motto", ""},
                           {"name", "早起 & 背单词"},
                           {"privy_code", ""},
                           {"tags", "考研,雅思"},
                           {"team_type", "1"}}));
  ASSERT_TRUE(emblem);
  EXPECT_EQ(emblem->contentType, "image/jpeg");
  EXPECT_EQ(emblem->content, "\xff\xd8" "emblem");
  EXPECT_FALSE(emblem->fileName.empty());
  // The file name must be non-empty and all digits; its value is not checked.
  EXPECT_TRUE(std::all_of(emblem->fileName.begin(), emblem->fileName.end(), ::isdigit)) << emblem->fileName;

  // Without a picture there is no file part.
  service_.on("POST", "/api/v1/team/", answer({{"id", 78}}));
  // Without an image the call still succeeds and sends no emblem part.
  EXPECT_EQ(run(create(std::nullopt)), (Json{{"team", 78}, {"error", nullptr}}));
  const auto plain = service_.requests().back();
  for (const auto& part : plain.parts) EXPECT_NE(part.name, "emblem");
}

// Operations that would have nothing to ask for answer -1000 at once, on
// the caller's thread, and send nothing.
TEST_F(LCTeamEndpointsTest, MissingArgumentsAnswerAtOnce) {
  // Answers are collected on the spot, so the size check right after each call proves the answer
  // came at once, on the caller's thread.
  std::vector<Json> out;
  Outcome done = [&out](Json o) { out.push_back(std::move(o)); };
  // Builds a report call for one URL, which the URL rule must reject before any request.
  auto report = [done](const char* url) {
    return [done, url](LumAPIClient& c) {
      c.reportWithReasonId(1, url, [done](bool s, const OptionalError& e) { done({{"success", s}, {"error", codeOf(e)}}); });
    };
  };
  // Empty team ids, absent or empty user ids, and report targets are all rejected. Report targets
  // fail when they leave the REST host's /api/ tree: by another host, scheme, port, user info or
  // network path, or by "..", plain or percent-encoded.
  const std::vector<std::pair<std::string, std::function<void(LumAPIClient&)>>> calls = {
      {"teamWithID", [done](LumAPIClient& c) { c.teamWithID("", modelOut<LCTeam>(done)); }},
      {"membersWithTeamID", [done](LumAPIClient& c) { c.membersWithTeamID("", 1, pageOut<LCTeamMember>(done)); }},
      {"userTeamMemberCurrentPage", [done](LumAPIClient& c) { c.userTeamMemberCurrentPageWithTeamId("", pageOut<LCTeamMember>(done)); }},
      {"teamBadgesWithTeamId", [done](LumAPIClient& c) { c.teamBadgesWithTeamId("", modelOut<LCTeamBadge>(done)); }},
      {"qualityThreadsForTeam", [done](LumAPIClient& c) { c.qualityThreadsForTeam("", 1, pageOut<LCThread>(done)); }},
      {"threadsForTeamId", [done](LumAPIClient& c) { c.threadsForTeamId("", 1, pageOut<LCThread>(done)); }},
      {"quitTeam", [done](LumAPIClient& c) { c.quitTeam("", resultOut(done)); }},
      {"joinTeam", [done](LumAPIClient& c) { c.joinTeam("", "code", resultOut(done)); }},
      {"validatePrivyCode",
       [done](LumAPIClient& c) {
         c.validatePrivyCodeWithPassword("pw", "", [done](bool v, const OptionalError& e) {
           done({{"validate", v}, {"error", codeOf(e)}});
         });
       }},
      {"teamMemberWithUserId", [done](LumAPIClient& c) { c.teamMemberWithUserId(std::nullopt, modelOut<LCTeamMember>(done)); }},
      {"teamMemberWithLumUserId absent",
       [done](LumAPIClient& c) { c.teamMemberWithLumUserId(std::nullopt, modelOut<LCTeamMember>(done)); }},
      {"teamMemberWithLumUserId empty", [done](LumAPIClient& c) { c.teamMemberWithLumUserId("", modelOut<LCTeamMember>(done)); }},
      {"report elsewhere", report("https://evil.test/api/v1/report/1/")},
      {"report over http", report("http://api.lumio.test/api/v1/report/1/")},
      {"report on another port", report("https://api.lumio.test:8443/api/v1/report/1/")},
      {"report with user info", report("https://x@api.lumio.test/api/v1/report/1/")},
      {"report to a network path", report("//evil.test/api/v1/report/1/")},
      {"report outside /api/", report("/account/delete/")},
      {"report climbing out of /api/", report("/api/../account/delete/")},
      {"report climbing, encoded", report("/api/%2E%2E/account/")},
      {"report to another scheme", report("javascript:alert(1)")},
      {"report to nothing", report("")},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    out.clear();
    call(client());
    // Exactly one answer, already delivered when the call returns.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["error"], -1000);
  }
  // Draining the main queue lets any queued work run; the double must still have seen no request
  // at all.
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 0u);
}

}  // namespace
}  // namespace lum
