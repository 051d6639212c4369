// Every general endpoint of the API client against the sandbox, signed in:
// each answer decodes into the records the client promises, and the state
// the sandbox keeps (plans, feedback, notifications, badges, share mode)
// reads back through the client.
#include <gtest/gtest.h>

#include "integration/sandbox_fixture.h"
#include "lum/api/lum_api_client.h"
#include "lum/plan/lm_plan_type.h"
#include "lum/model/ask/lum_ask_answer.h"
#include "lum/model/ask/lum_ask_comment.h"

namespace lum::test {
namespace {

using Done = std::function<void(std::string)>;

// Formats an error as "error <code> <description>", the form the expected strings use; it
// dereferences e, so it must be given a present error.
std::string errorText(const OptionalError& e) { return "error " + std::to_string(e->code) + " " + e->localizedDescription(); }

// Reduces a model reply to one string. The error text comes first, then "array N" for a list of N,
// then "model" or "nothing" for a single or absent record, so one expected string covers either
// shape.
template <typename T>
LumModelBlock<T> model(Done done) {
  return [done](ModelResult<T> r, const OptionalError& e) {
    if (e) return done(errorText(e));
    if (const auto* list = r.array()) return done("array " + std::to_string(list->size()));
    done(r.model() ? "model" : "nothing");
  };
}

// "ok" when failed is false, otherwise the error text.
LumResultBlock result(Done done) {
  return [done](bool failed, const OptionalError& e) { done(failed ? errorText(e) : "ok"); };
}

// Error text first, then "data" for any body and "nothing" for none.
LumDataBlock data(Done done) {
  return [done](const std::optional<Json>& d, const OptionalError& e) { done(e ? errorText(e) : d ? "data" : "nothing"); };
}

// Every case starts with the client started and a fresh user carol registered and loaded, whose id
// is kept in userId_.
class SandboxEndpointsTest : public SandboxTest {
 protected:
  void SetUp() override {
    // launch runs first, so the client is started before registering.
    launch();
    ASSERT_EQ(run([&](Done d) { client().registWithUsername("carol", "carol-pw", "carol-pw", "carol@lumio.test", result(d)); }),
              "ok");
    const std::string loaded = run([&](Done d) {
      // userId_ stays 0 if the reply has no model or no id; the cases pass it on as "me".
      client().loadUserWithBlock([this, d](ModelResult<LMUser> r, const OptionalError& e) {
        if (const LMUser* u = r.model()) userId_ = u->user_id.value_or(0);
        d(e ? errorText(e) : "ok");
      });
    });
    ASSERT_EQ(loaded, "ok");
  }

  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }
  // Each request ends as one string, which the tables compare with their expected text.
  std::string run(const std::function<void(Done)>& call) { return await<std::string>(call); }
  void launch() {
    // The start's outcome is ignored; done gets "" either way.
    run([&](Done d) { client().initWithBlock([d](int64_t, const OptionalError&) { d(""); }); });
  }

  int64_t userId_ = 0;
};

// Each case's call is reduced to a string by the helpers above and compared with its expected
// text.
TEST_F(SandboxEndpointsTest, GeneralEndpointsAnswerWithTheirRecords) {
  struct Case {
    const char* name;
    // Takes the client and the done callback; the table's generic lambdas convert to this type.
    std::function<void(LumAPIClient&, Done)> invoke;
    std::string expected;
  };
  // Copied to a local so the table's lambdas can capture it by value.
  const int64_t me = userId_;
  // The cases run in the listed order against one account, and the sandbox keeps state between
  // them, so several expect what an earlier case left. Deferred badges go from "array 1" to
  // "nothing" after a badge is awarded, notifications go from 2 to 1 after one is marked read, and
  // the share type goes from 0 to 1. The e-mail change with the old password fails only because
  // "change password" ran first, so moving or removing a case changes what later ones see.
  const std::vector<Case> cases = {
      {"recommends", [](auto& c, Done d) { c.updateRecommendsWithBlock(model<LMRecommend>(d)); }, "array 1"},
      {"promotions", [](auto& c, Done d) { c.mobilePromotionListWithBlock(data(d)); }, "data"},
      {"app status",
       [](auto& c, Done d) {
         // The status comes back as a number, so success prints it, "1" here.
         c.appStatusWithBlock([d](int64_t s, const OptionalError& e) { d(e ? errorText(e) : std::to_string(s)); });
       },
       "1"},
      {"update check",
       [](auto& c, Done d) {
         // Combines the flag with whether a version record came back, e.g. "current model" when no
         // update is needed and a record arrived.
         c.isUpdateNeeded([d](bool needed, const std::optional<LMAppVersion>& v, const OptionalError& e) {
           d(e ? errorText(e) : std::string(needed ? "needed " : "current ") + (v ? "model" : "nothing"));
         });
       },
       "current model"},
      {"help categories", [](auto& c, Done d) { c.helpCategoriesWithBlock(model<LMHelpCategory>(d)); }, "array 1"},
      {"help article", [](auto& c, Done d) { c.helpArticlesForSlug("checkin", model<LMHelpArticle>(d)); }, "model"},
      {"missing article", [](auto& c, Done d) { c.helpArticlesForSlug("nope", model<LMHelpArticle>(d)); },
       "error 404 文章不存在"},
      {"help FAQ", [](auto& c, Done d) { c.helpFAQWithBlock(model<LMHelpFAQ>(d)); }, "array 2"},
      {"help search",
       [](auto& c, Done d) {
         // Asks for page 1 with 10 per page and prints how many results that page holds.
         c.searchHelpWithKeyword("打卡", 10, 1, [d](std::optional<LMObjectsModel<LMHelpSearchResult>> page,
                                                  const OptionalError& e) {
           d(e ? errorText(e) : page ? "page " + std::to_string(page->objects.size()) : "nothing");
         });
       },
       "page 1"},
      {"reading plans", [](auto& c, Done d) { c.availablePlan(kLMPlanTypeReading, false, model<LMPlan>(d)); },
       "array 2"},
      {"charged plans", [](auto& c, Done d) { c.availablePlan(kLMPlanTypeReading, true, model<LMPlan>(d)); },
       "array 1"},
      {"join plan", [](auto& c, Done d) { c.joinPlanType(kLMPlanTypeReading, 2, model<LMUserPlan>(d)); }, "model"},
      {"my plans", [](auto& c, Done d) { c.userPlansWithType(kLMPlanTypeReading, model<LMUserPlan>(d)); }, "array 1"},
      {"quit plan", [](auto& c, Done d) { c.quitPlanType(kLMPlanTypeReading, model<LMUserPlan>(d)); }, "model"},
      {"join unknown plan", [](auto& c, Done d) { c.joinPlanType(kLMPlanTypeReading, 9, model<LMUserPlan>(d)); },
       "error 404 计划不存在"},
      {"word quote", [](auto& c, Done d) { c.fetchSoupWithType(0, model<LumSoup>(d)); }, "model"},
      {"ask quote", [](auto& c, Done d) { c.fetchSoupWithType(2, model<LumSoup>(d)); }, "model"},
      {"badges to earn", [](auto& c, Done d) { c.badgeNotAchieveWithBlock(model<LumUserBadge>(d)); }, "array 2"},
      {"deferred badges", [](auto& c, Done d) { c.deferredBadgesWithBlock(model<LumUserBadge>(d)); }, "array 1"},
      {"award badge", [](auto& c, Done d) { c.awardBadgeWithID("1", data(d)); }, "data"},
      {"deferred after", [](auto& c, Done d) { c.deferredBadgesWithBlock(model<LumUserBadge>(d)); }, "nothing"},
      {"own badges", [me](auto& c, Done d) { c.userBadgesWithUserId(me, model<LumUserBadge>(d)); }, "array 1"},
      {"today badges", [](auto& c, Done d) { c.userTodayBadgesWithBlock(data(d)); }, "data"},
      {"badge share", [](auto& c, Done d) { c.badgeShareInfoWithID("2", data(d)); }, "data"},
      {"points", [me](auto& c, Done d) { c.userPointsWithUserId(me, model<LMPoints>(d)); }, "model"},
      {"notifications", [](auto& c, Done d) { c.newNotifications(model<LumUserNotification>(d)); }, "array 2"},
      {"mark read", [](auto& c, Done d) { c.setNotificaionAsReadWithId("1", result(d)); }, "ok"},
      {"notifications after", [](auto& c, Done d) { c.newNotifications(model<LumUserNotification>(d)); }, "array 1"},
      {"notification settings", [](auto& c, Done d) { c.canBeDisabledNotifications(model<LumUserNotification>(d)); },
       "array 2"},
      {"unsubscribe",
       [](auto& c, Done d) {
         // A subscription change reports only an error, so "ok" means none.
         c.changeNotificationSubscribeStatus(false, "2", [d](const OptionalError& e) { d(e ? errorText(e) : "ok"); });
       },
       "ok"},
      {"broadcasts", [](auto& c, Done d) { c.broadcastsWithBlock(model<LumBroadcast>(d)); }, "array 1"},
      {"raise event",
       [](auto& c, Done d) {
         // Raises a notification through the sandbox's control path; the next case expects the
         // count to stay at 1, and an unknown event name gets 404.
         c.dataWithAPI("/sandbox/notifications/", "POST", Json{{"event", "auris.plan_failed"}}, true, data(d));
       },
       "data"},
      {"raised but not switched off", [](auto& c, Done d) { c.newNotifications(model<LumUserNotification>(d)); },
       "array 1"},
      {"raise unknown event",
       [](auto& c, Done d) { c.dataWithAPI("/sandbox/notifications/", "POST", Json{{"event", "no.such"}}, true, data(d)); },
       "error 404 通知不存在"},
      {"switch a fixed kind",
       [](auto& c, Done d) {
         // Kind "14" is one the service refuses to switch off, and it answers 400.
         c.changeNotificationSubscribeStatus(false, "14", [d](const OptionalError& e) { d(e ? errorText(e) : "ok"); });
       },
       "error 400 该通知不能关闭"},
      {"feedback status",
       [](auto& c, Done d) { c.feedbackAPIStatusWithBlock([d](bool on) { d(on ? "on" : "off"); }); }, "on"},
      {"post feedback", [](auto& c, Done d) { c.postFeedback("它坏了 & 100%", result(d)); }, "ok"},
      {"feedbacks", [](auto& c, Done d) { c.feedbacksWithBlock(model<LMFeedback>(d)); }, "array 1"},
      {"reply feedback", [](auto& c, Done d) { c.replyFeedback("1", "more", result(d)); }, "ok"},
      {"one feedback", [](auto& c, Done d) { c.feedbackForId("1", model<LMFeedback>(d)); }, "model"},
      {"someone else's feedback", [](auto& c, Done d) { c.feedbackForId("99", model<LMFeedback>(d)); },
       "error 404 反馈不存在"},
      {"share type", [](auto& c, Done d) {
         c.requestShareTypeWithBlock([d](int64_t t, const OptionalError& e) { d(e ? errorText(e) : std::to_string(t)); });
       }, "0"},
      {"set share type", [](auto& c, Done d) { c.updateShareTypeForType(1, data(d)); }, "data"},
      {"share type after", [](auto& c, Done d) {
         c.requestShareTypeWithBlock([d](int64_t t, const OptionalError& e) { d(e ? errorText(e) : std::to_string(t)); });
       }, "1"},
      {"share record", [](auto& c, Done d) { c.shareContent("hello", 1, result(d)); }, "ok"},
      {"share image", [](auto& c, Done d) { c.imageForAppShareWithBlock(data(d)); }, "data"},
      {"share log", [](auto& c, Done d) { c.logShareUrl("https://www.lumio.test/x?a=1&b=2", result(d)); }, "ok"},
      {"referral", [](auto& c, Done d) { c.userReferralBlock(data(d)); }, "data"},
      {"verify account", [](auto& c, Done d) { c.verifyAccount("carol@lumio.test", result(d)); }, "ok"},
      {"verify unknown account", [](auto& c, Done d) { c.verifyAccount("nobody", result(d)); }, "error 404 账号不存在"},
      {"email verify", [](auto& c, Done d) { c.verifyEmailWithBlock(result(d)); }, "ok"},
      {"unbind", [](auto& c, Done d) { c.disconnectLoginPlatform(2, result(d)); }, "ok"},
      {"change password", [](auto& c, Done d) { c.resetPWD("carol-pw2", "carol-pw2", "carol-pw", result(d)); }, "ok"},
      {"change e-mail, wrong password",
       [](auto& c, Done d) { c.resetEmail("new@lumio.test", "carol-pw", result(d)); }, "error 403 当前密码错误"},
      {"change e-mail", [](auto& c, Done d) { c.resetEmail("new@lumio.test", "carol-pw2", result(d)); }, "ok"},
      {"rename", [](auto& c, Done d) { c.modifyUsername("carol2", model<LMUser>(d)); }, "model"},
      {"reset by mail", [](auto& c, Done d) { c.resetPasswordWithEmail("new@lumio.test", result(d)); }, "ok"},
  };
  // SCOPED_TRACE tags each failure with the case's name, and because EXPECT_EQ does not stop the
  // loop, a failing case still lets the later ones run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run([&](Done d) { c.invoke(client(), d); }), c.expected);
  }

  // The new password and user name sign in after a sign-out.
  ASSERT_EQ(run([&](Done d) { client().logoutWithBlock(result(d)); }), "ok");
  // Signing in with the renamed user and the second password shows that both changes from the
  // table took effect.
  EXPECT_EQ(run([&](Done d) { client().loginWithUsername("carol2", "carol-pw2", std::nullopt, result(d)); }), "ok");
}

// The same table pattern covers answers, their comments and votes, book comments and an upload,
// followed by a check that the experiment group stays stable.
TEST_F(SandboxEndpointsTest, AnswersCommentsVotesBookCommentsAndUploads) {
  // A captureless lambda stored as a function pointer; it builds error-only callbacks that give
  // "ok" or the error text.
  LumErrorBlock (*errorOnly)(Done) = [](Done d) -> LumErrorBlock {
    return [d](const OptionalError& e) { d(e ? errorText(e) : "ok"); };
  };
  // Gives the same reduction for a single book comment: error text, "model" or "nothing".
  auto bookComment = [](Done d) {
    return [d](const std::optional<LMBookComment>& c, const OptionalError& e) {
      d(e ? errorText(e) : c ? "model" : "nothing");
    };
  };
  struct Case {
    const char* name;
    std::function<void(LumAPIClient&, Done)> invoke;
    std::string expected;
  };
  // Order matters here too. The comment is created, refused a second time with 409, edited, voted
  // and unvoted, then deleted, after which a second delete gives 404. The book id containing a
  // space and a slash is used throughout, and another book has no comments.
  const std::vector<Case> cases = {
      {"today's answer", [](auto& c, Done d) { c.todayAnswersWithBlock(model<LumAskAnswer>(d)); }, "model"},
      {"one answer", [](auto& c, Done d) { c.answerWithAnswerId("2", model<LumAskAnswer>(d)); }, "model"},
      {"unknown answer", [](auto& c, Done d) { c.answerWithAnswerId("9", model<LumAskAnswer>(d)); },
       "error 404 回答不存在"},
      {"no comment yet", [](auto& c, Done d) { c.userCommentWithAnswerID("3", model<LumAskComment>(d)); },
       "error 404 还没有评论"},
      {"comment", [](auto& c, Done d) { c.createCommentForAnswer("3", "Twenty is plenty", model<LumAskComment>(d)); },
       "model"},
      {"second comment", [](auto& c, Done d) { c.createCommentForAnswer("3", "again", model<LumAskComment>(d)); },
       "error 409 已经评论过了"},
      {"my comment", [](auto& c, Done d) { c.userCommentWithAnswerID("3", model<LumAskComment>(d)); }, "model"},
      {"edit comment", [](auto& c, Done d) { c.updateCommentWithID("1", "Thirty", model<LumAskComment>(d)); }, "model"},
      {"comments", [](auto& c, Done d) { c.commentsWithAnswerID("3", model<LumAskComment>(d)); }, "array 1"},
      {"vote answer", [errorOnly](auto& c, Done d) { c.voteAnswerWithAnswerId("3", true, errorOnly(d)); }, "ok"},
      {"unvote answer", [errorOnly](auto& c, Done d) { c.voteAnswerWithAnswerId("3", false, errorOnly(d)); }, "ok"},
      {"vote comment", [errorOnly](auto& c, Done d) { c.voteCommentWithCommentId("1", errorOnly(d)); }, "ok"},
      {"unvote comment", [errorOnly](auto& c, Done d) { c.cancelVoteForCommentId("1", errorOnly(d)); }, "ok"},
      {"delete comment", [errorOnly](auto& c, Done d) { c.deleteCommentWithID("1", errorOnly(d)); }, "ok"},
      {"deleted", [errorOnly](auto& c, Done d) { c.deleteCommentWithID("1", errorOnly(d)); }, "error 404 评论不存在"},
      {"post book comment", [bookComment](auto& c, Done d) { c.postCommentWithBookID("b 7/x", "好书", bookComment(d)); },
       "model"},
      {"edit book comment",
       [bookComment](auto& c, Done d) { c.updateCommentWithCommenId("1", "很好的书", bookComment(d)); }, "model"},
      {"my book comments", [](auto& c, Done d) { c.getMyCommentsWithBookID("b 7/x", model<LMBookComment>(d)); },
       "array 1"},
      {"all book comments", [](auto& c, Done d) { c.getAllCommentsWithBookID("b 7/x", model<LMBookComment>(d)); },
       "array 1"},
      {"book comment page",
       [](auto& c, Done d) {
         // Prints the total and the page's length, "1 1" for the single comment.
         c.getCommentsWithBookID("b 7/x", 1, [d](int64_t total, std::vector<LMBookComment> list, const OptionalError& e) {
           d(e ? errorText(e) : std::to_string(total) + " " + std::to_string(list.size()));
         });
       },
       "1 1"},
      {"other book", [](auto& c, Done d) { c.getAllCommentsWithBookID("b 8", model<LMBookComment>(d)); }, "nothing"},
      {"upload image", [](auto& c, Done d) { c.uploadPostImageWithImageData(std::string("\xff\xd8\xff") + "jpeg", data(d)); },
       "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run([&](Done d) { c.invoke(client(), d); }), c.expected);
  }

  // The experiment group is stable per device.
  auto group = [&] {
    // Asked twice in a row; the second answer must equal the first, whichever group that is.
    return run([&](Done d) {
      client().hasExperimentQualificationWithCodeName("sandbox_demo", [d](bool in) { d(in ? "in" : "out"); });
    });
  };
  const std::string first = group();
  EXPECT_EQ(group(), first);
}

// Loads made for a fresh user, each reduced to a string and compared like the tables above.
TEST_F(SandboxEndpointsTest, WhatTheControllerDispatcherLoads) {
  const int64_t me = userId_;
  // Study-room replies reduce to "created", "not created" or the error text.
  auto room = [](Done d) {
    return [d](bool created, const OptionalError& e) { d(e ? errorText(e) : created ? "created" : "not created"); };
  };
  struct Case {
    const char* name;
    std::function<void(LumAPIClient&, Done)> invoke;
    std::string expected;
  };
  // Asked for a fresh user: three forums, no team yet (404), no study room whether asked with no
  // id or with the user's own id, and 404 for an id that belongs to no user.
  const std::vector<Case> cases = {
      {"forums", [](auto& c, Done d) { c.forumsWithBlock(model<LCForum>(d)); }, "array 3"},
      {"team notices", [](auto& c, Done d) { c.teamNotificationWithBlock(model<LCTeamNotification>(d)); },
       "error 404 还没有加入小组"},
      {"own study room", [room](auto& c, Done d) { c.getStudyRoomStatusWithUserId(std::nullopt, room(d)); },
       "not created"},
      {"study room of a user", [me, room](auto& c, Done d) { c.getStudyRoomStatusWithUserId(std::to_string(me), room(d)); },
       "not created"},
      {"study room of nobody", [room](auto& c, Done d) { c.getStudyRoomStatusWithUserId("999999", room(d)); },
       "error 404 用户不存在"},
      {"user by id", [me](auto& c, Done d) { c.loadUserWithUserId(me, model<LMUser>(d)); }, "model"},
      {"user by text id", [me](auto& c, Done d) { c.loadUserWithLumUserId(std::to_string(me), model<LMUser>(d)); },
       "model"},
      {"help article", [](auto& c, Done d) { c.helpArticlesForSlug("checkin", model<LMHelpArticle>(d)); }, "model"},
      {"deferred badges", [](auto& c, Done d) { c.deferredBadgesWithBlock(model<LumUserBadge>(d)); }, "array 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run([&](Done d) { c.invoke(client(), d); }), c.expected);
  }
}

}  // namespace
}  // namespace lum::test
