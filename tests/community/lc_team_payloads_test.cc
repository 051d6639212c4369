// The team answers read by hand (the square of tagged teams, the creation
// envelope) and the report URL rule, on values.
#include <gtest/gtest.h>

#include "lum/community/lc_team_payloads.h"

namespace lum {
namespace {

// A relative URL must start with /api/. An absolute one must be https on the given host, with the
// host's case ignored and an explicit port 443 allowed. Dot segments, encoded dots, a missing
// leading slash, protocol-relative forms, a longer host or user info before the host, http,
// another port, control characters, spaces, backslashes and the empty string are all refused.
TEST(LCTeamPayloadsTest, ReportURLsStayOnTheService) {
  const std::pair<const char*, bool> cases[] = {
      {"/api/v1/report/comment/5/", true},
      {"/api/v2/ask/comments/5/report/?reason=1", true},
      {"https://api.lumio.test/report/ask/5/", true},
      {"https://API.lumio.test:443/x", true},
      {"/api/./v1/", false},
      {"/api/v1/../../account/", false},
      {"/api/%2e%2e/account/", false},
      {"/apiv1/report/", false},
      {"api/v1/report/", false},
      {"//api.lumio.test/api/v1/", false},
      {"https://api.lumio.test.evil.test/api/", false},
      {"https://evil.test/?h=api.lumio.test", false},
      {"https://api.lumio.test@evil.test/api/", false},
      {"http://api.lumio.test/api/", false},
      {"https://api.lumio.test:444/api/", false},
      {"/api/v1/report/\n", false},
      {"/api/v1/re port/", false},
      {"/api\\..\\x", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(lcIsAllowedReportURL(url, "api.lumio.test"), allowed) << url;
  // With an empty expected host, no absolute URL is accepted.
  EXPECT_FALSE(lcIsAllowedReportURL("https://x/api/", ""));
}

TEST(LCTeamPayloadsTest, TaggedTeamRowsDecodeOneByOne) {
  // A top-level array is not a page. An ipp given as the text "10" is read as the number 10.
  EXPECT_FALSE(lcTaggedTeamListPage(Json::array()));
  auto empty = lcTaggedTeamListPage(Json{{"ipp", "10"}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->ipp, 10);
  EXPECT_TRUE(empty->objects.empty());

  // Rows are decoded one at a time, and a bad row is dropped without losing the others. "c", whose
  // tag_teams is not a list, is dropped, as are null and {}. "b", whose team id is an object, and
  // "d", which has no tag_teams, stay. total is kept as sent even though it differs from the row
  // count.
  auto page = lcTaggedTeamListPage(Json::parse(R"({"total":3,"objects":[
      {"tag_name":"a","tag_teams":[{"id":1},{"id":2}]},
      {"tag_name":"b","tag_teams":[{"id":{"x":1}}]},
      {"tag_name":"c","tag_teams":7},
      null, {},
      {"tag_name":"d"}]})"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 3);
  std::vector<std::string> names;
  for (const auto& row : page->objects) names.push_back(row.tag_name.value_or("?"));
  // "c" holds something that is not a list, {} decodes to nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d"}));
  ASSERT_TRUE(page->objects[0].tag_teams);
  EXPECT_EQ(page->objects[0].tag_teams->size(), 2u);
}

TEST(LCTeamPayloadsTest, CreationAnswers) {
  struct Case {
    const char* answer;
    std::optional<int64_t> team;
    std::optional<int64_t> code;
  };
  // Status 0 or no status with data holding an id gives the team. A non-zero numeric status gives
  // -999. A non-numeric status, null or empty data, data without an id, or an answer that is not
  // an object gives -998.
  const Case cases[] = {
      {R"({"status_code":0,"data":{"id":5}})", 5, std::nullopt},
      {R"({"data":{"id":6}})", 6, std::nullopt},  // no status code reads as success
      {R"({"status_code":7,"msg":"x","data":{"id":5}})", std::nullopt, -999},
      {R"({"status_code":"zero","data":{"id":5}})", std::nullopt, -998},
      {R"({"status_code":0,"data":null})", std::nullopt, -998},
      {R"({"status_code":0,"data":{}})", std::nullopt, -998},
      {R"({"status_code":0,"data":{"forum":"not a forum"}})", std::nullopt, -998},
      {R"("text")", std::nullopt, -998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto [team, error] = lcTeamFromCreateAnswer(Json::parse(c.answer));
    EXPECT_EQ(team ? team->team_id : std::nullopt, c.team);
    EXPECT_EQ(error ? std::optional<int64_t>(error->code) : std::nullopt, c.code);
  }
  // A missing answer is treated like a malformed one.
  EXPECT_EQ(lcTeamFromCreateAnswer(std::nullopt).second->code, -998);
}

}  // namespace
}  // namespace lum
