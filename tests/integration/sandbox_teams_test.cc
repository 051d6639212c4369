// The team operations against the sandbox: the lists, a private team
// created by one user and joined with its code by another, posting in a
// team (members only), leaving, the membership the client stores, the study
// room's message count, avatars and reports.
#include <gtest/gtest.h>

#include "integration/sandbox_fixture.h"
#include "lum/api/lum_api_client.h"
#include "lum/store/lm_user_info_store.h"

namespace lum::test {
namespace {

using Done = std::function<void(std::string)>;

// Dereferences e without checking, so callers pass it only when an error is present. The text is
// "error CODE DESCRIPTION", e.g. code 404 with the service's message gives "error 404 小组不存在",
// which the cases below compare verbatim.
std::string errorText(const OptionalError& e) {
  return "error " + std::to_string(e->code) + " " + e->localizedDescription();
}
template <typename T>
LumModelBlock<T> model(Done done) {
  return [done](ModelResult<T> r, const OptionalError& e) {
    if (e) return done(errorText(e));
    if (const auto* list = r.array()) return done("array " + std::to_string(list->size()));
    done(r.model() ? "model" : "nothing");
  };
}
template <typename T>
LumPagedBlock<T> page(Done done) {
  return [done](std::optional<LMObjectsModel<T>> p, const OptionalError& e) {
    if (e) return done(errorText(e));
    done(p ? "page " + std::to_string(p->objects.size()) + " of " + std::to_string(p->total.value_or(-1)) : "nothing");
  };
}
// The failed flag alone decides the outcome; the error is read only when failed is true.
LumResultBlock result(Done done) {
  return [done](bool failed, const OptionalError& e) { done(failed ? errorText(e) : "ok"); };
}

class SandboxTeamsTest : public SandboxTest {
 protected:
  // Every helper and case goes through the one shared client, so a sign-in or sign-out made in one
  // step holds for every later step of the test.
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }
  // Blocks in the fixture's await until the callback hands over its string, which keeps each call
  // strictly in order.
  std::string run(const std::function<void(Done)>& call) { return await<std::string>(call); }
  // Registers with a password and address derived from the name, then loads the user so the store
  // holds the current user id that later steps read. ASSERT_EQ inside this void helper only
  // returns from the helper, not from the calling test.
  void signUp(const std::string& name) {
    ASSERT_EQ(run([&](Done d) { client().registWithUsername(name, name + "-pw", name + "-pw", name + "@lumio.test", result(d)); }),
              "ok");
    ASSERT_EQ(run([&](Done d) {
                client().loadUserWithBlock([d](ModelResult<LMUser> r, const OptionalError& e) { d(e ? errorText(e) : r.model() ? "ok" : "none"); });
              }),
              "ok");
  }
  // Formats the join log as "never" or "joined", with ", in a team" appended while the user is
  // still a member.
  std::string log() {
    return run([&](Done d) {
      client().getUserJoinTeamLogWithBlock([d](bool joined, bool inTeam, const OptionalError& e) {
        d(e ? errorText(e) : std::string(joined ? "joined" : "never") + (inTeam ? ", in a team" : ""));
      });
    });
  }
  // Posts a thread through the raw API to the team's thread path. The service accepts it only from
  // members and otherwise answers 403 with its own message.
  std::string postInTeam(int64_t teamId) {
    return run([&](Done d) {
      client().dataWithAPI("/api/v1/team/" + std::to_string(teamId) + "/thread/", "POST",
                           Json{{"title", "打卡"}, {"body", "第一天"}}, true,
                           [d](const std::optional<Json>&, const OptionalError& e) { d(e ? errorText(e) : "ok"); });
    });
  }
};

TEST_F(SandboxTeamsTest, ListsOfTeams) {
  // The first request is a read whose answer hands out the CSRF cookie that the writes below need.
  // Its status and error are ignored.
  run([&](Done d) { client().initWithBlock([d](int64_t, const OptionalError&) { d(""); }); });
  signUp("carol");
  struct Case {
    const char* name;
    std::function<void(LumAPIClient&, Done)> invoke;
    std::string expected;
  };
  // Each case pairs a call with the string its adapter should produce. The "考研&rank" case expects
  // an empty page, so the '&' has to reach the service as part of the tag rather than split the
  // query. In the same way, "%" is searched as a literal character.
  const std::vector<Case> cases = {
      {"newest", [](auto& c, Done d) { c.newCreatTeamWithPage(1, page<LCTeam>(d)); }, "page 3 of 3"},
      {"ranking", [](auto& c, Done d) { c.teamRankingWithPage(1, page<LCTeam>(d)); }, "page 3 of 3"},
      {"liveness", [](auto& c, Done d) { c.activityTeamRankWithPage(1, page<LCTeam>(d)); }, "page 3 of 3"},
      {"ranking page of my team", [](auto& c, Done d) { c.userTeamRankCurrentPageWithBlock(page<LCTeam>(d)); },
       "page 3 of 3"},
      {"recommend", [](auto& c, Done d) { c.recommendTeamWithBlock(model<LCTeam>(d)); }, "array 3"},
      {"recommended", [](auto& c, Done d) { c.recommendedTeamListWithBlock(model<LCTeam>(d)); }, "array 3"},
      {"tags", [](auto& c, Done d) { c.getTagsWithBlock(model<LCTeamTag>(d)); }, "array 3"},
      {"square", [](auto& c, Done d) { c.taggedTeamListWithPage(1, page<LCTaggedTeamList>(d)); }, "page 3 of 3"},
      {"by tag", [](auto& c, Done d) { c.teamListWithTag("考研", 1, page<LCTeam>(d)); }, "page 1 of 1"},
      {"a tag with a query in it", [](auto& c, Done d) { c.teamListWithTag("考研&rank", 1, page<LCTeam>(d)); },
       "page 0 of 0"},
      {"search", [](auto& c, Done d) { c.searchTeamWithKeyWord("英语", 1, page<LCTeam>(d)); }, "page 1 of 1"},
      {"search wildcard is a letter", [](auto& c, Done d) { c.searchTeamWithKeyWord("%", 1, page<LCTeam>(d)); },
       "page 0 of 0"},
      {"one team", [](auto& c, Done d) { c.teamWithID("1", model<LCTeam>(d)); }, "model"},
      {"no such team", [](auto& c, Done d) { c.teamWithID("99", model<LCTeam>(d)); }, "error 404 小组不存在"},
      {"badges", [](auto& c, Done d) { c.teamBadgesWithTeamId("1", model<LCTeamBadge>(d)); }, "array 1"},
      {"members", [](auto& c, Done d) { c.membersWithTeamID("1", 1, page<LCTeamMember>(d)); }, "page 0 of 0"},
      {"threads", [](auto& c, Done d) { c.threadsForTeamId("1", 1, page<LCThread>(d)); }, "page 0 of 0"},
      {"quality threads", [](auto& c, Done d) { c.qualityThreadsForTeam("1", 1, page<LCThread>(d)); }, "page 0 of 0"},
      {"no membership", [](auto& c, Done d) { c.memberWithBlock(model<LCTeamMember>(d)); }, "error 404 还没有加入小组"},
      {"study room messages",
       [](auto& c, Done d) {
         c.getStudyRoomMessageCount([d](int64_t n, const OptionalError& e) { d(e ? errorText(e) : std::to_string(n)); });
       },
       "0"},
      {"avatar", [](auto& c, Done d) { c.uploadAvatarWithImageData("\xff\xd8 avatar", result(d)); }, "ok"},
  };
  // SCOPED_TRACE tags any failure with the case's name. EXPECT_EQ lets the remaining cases run
  // after a mismatch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run([&](Done d) { c.invoke(client(), d); }), c.expected);
  }
  // Reading lists and the own-membership lookup leave the join log untouched: Carol has never
  // joined.
  EXPECT_EQ(log(), "never");
}

TEST_F(SandboxTeamsTest, APrivateTeamFromCreationToLeaving) {
  run([&](Done d) { client().initWithBlock([d](int64_t, const OptionalError&) { d(""); }); });
  signUp("carol");
  // Falls back to 0 when the store has no current user. The id is kept so that Dave can later read
  // Carol's membership.
  const int64_t carol = LMUserInfoStore::getCurrentUserId().value_or(0);
  std::optional<int64_t> teamId;
  // Type 1 with the code "k3y" makes the team private. The callback writes teamId before calling
  // d, so the id is set by the time run returns.
  ASSERT_EQ(run([&](Done d) {
              client().createTeamWithType(1, "k3y", "夜读", "晚上一起读书", "坚持", "考研,夜读", "\xff\xd8 emblem",
                                          [&, d](std::optional<LCTeam> t, const OptionalError& e) {
                                            if (t) teamId = t->team_id;
                                            d(e ? errorText(e) : t ? "team" : "nothing");
                                          });
            }),
            "team");
  ASSERT_TRUE(teamId);
  const std::string id = std::to_string(*teamId);
  // Creating the team makes its creator a member, which the join log reports.
  EXPECT_EQ(log(), "joined, in a team");
  EXPECT_EQ(run([&](Done d) { client().memberWithBlock(model<LCTeamMember>(d)); }), "model");
  // The membership lookup stores its result in LMUserInfoStore, and the stored record points at
  // the new team.
  ASSERT_TRUE(LMUserInfoStore::getUserTeamMember());
  EXPECT_EQ(LMUserInfoStore::getUserTeamMember()->team->team_id, teamId);
  EXPECT_EQ(run([&](Done d) { client().teamListWithTag("夜读", 1, page<LCTeam>(d)); }), "page 1 of 1");
  EXPECT_EQ(run([&](Done d) { client().teamNotificationWithBlock(model<LCTeamNotification>(d)); }), "array 1");
  EXPECT_EQ(postInTeam(*teamId), "ok");
  // Team 1 is one that Carol is not in, so her post there is refused.
  EXPECT_EQ(postInTeam(1), "error 403 只有小组成员才能发帖");
  // While Carol is already in a team, a second creation fails with the client-side code -999
  // rather than an HTTP status.
  EXPECT_EQ(run([&](Done d) {
              client().createTeamWithType(0, std::nullopt, "第二个", std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, [d](std::optional<LCTeam>, const OptionalError& e) {
                                            d(e ? errorText(e) : "team");
                                          });
            }),
            "error -999 已经在小组中了");
  ASSERT_EQ(run([&](Done d) { client().logoutWithBlock(result(d)); }), "ok");

  signUp("dave");
  // Checking the code does not join the team: right after a valid check, Dave's post is still
  // refused.
  auto validate = [&](const std::string& code) {
    return run([&](Done d) {
      client().validatePrivyCodeWithPassword(code, id, [d](bool ok, const OptionalError& e) {
        d(e ? errorText(e) : ok ? "valid" : "invalid");
      });
    });
  };
  EXPECT_EQ(validate("wrong"), "invalid");
  EXPECT_EQ(validate("k3y"), "valid");
  EXPECT_EQ(postInTeam(*teamId), "error 403 只有小组成员才能发帖");
  // Joining a private team without a code is refused with 403.
  EXPECT_EQ(run([&](Done d) { client().joinTeam(id, std::nullopt, result(d)); }), "error 403 口令错误");
  EXPECT_EQ(run([&](Done d) { client().joinTeam(id, "k3y", result(d)); }), "ok");
  EXPECT_EQ(postInTeam(*teamId), "ok");
  // Two threads (Carol's and Dave's) and two members now show in the team's listings.
  EXPECT_EQ(run([&](Done d) { client().threadsForTeamId(id, 1, page<LCThread>(d)); }), "page 2 of 2");
  EXPECT_EQ(run([&](Done d) { client().membersWithTeamID(id, 1, page<LCTeamMember>(d)); }), "page 2 of 2");
  EXPECT_EQ(run([&](Done d) { client().userTeamMemberCurrentPageWithTeamId(id, page<LCTeamMember>(d)); }),
            "page 2 of 2");
  // Carol's record is read, not stored for Dave.
  EXPECT_EQ(run([&](Done d) { client().teamMemberWithUserId(carol, model<LCTeamMember>(d)); }), "model");
  // The store still has no membership for Dave: neither joinTeam nor reading Carol's record filled
  // it.
  EXPECT_FALSE(LMUserInfoStore::getUserTeamMember());
  EXPECT_EQ(run([&](Done d) { client().quitTeam(id, result(d)); }), "ok");
  // Leaving a second time fails with 404 because Dave is no longer a member.
  EXPECT_EQ(run([&](Done d) { client().quitTeam(id, result(d)); }), "error 404 不是小组成员");
  // After leaving, the log still records that Dave joined, but no longer that he is in a team.
  EXPECT_EQ(log(), "joined");

  auto report = [&](const std::string& url) {
    return run([&](Done d) {
      // Reports with reason 2 against the given URL. ok is the service's verdict on whether it
      // took the report.
      client().reportWithReasonId(2, url, [d](bool ok, const OptionalError& e) {
        d(e ? errorText(e) : ok ? "taken" : "refused");
      });
    });
  };
  EXPECT_EQ(report("/api/v1/report/thread/1/"), "taken");
  EXPECT_EQ(report("/api/v1/report/thread/1/"), "refused");  // once per user and thread
  // An absolute URL in place of an API path ends in the client's -1000 unknown error.
  EXPECT_EQ(report("https://www.lumio.test/api/v1/report/thread/2/"), "error -1000 未知错误");
}

}  // namespace
}  // namespace lum::test
