// The general, question-and-answer, badge and notification endpoints against
// the service double: one table of request/answer cases, then the rules that
// are more than a mapping.
#include <gtest/gtest.h>

#include "lum/api/lum_api_client.h"
#include "lum/platform/log.h"
#include "lum/store/lm_user_info_store.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::Pairs;
using test::ScriptedResponse;
using Done = std::function<void(std::string)>;

// Reduces an error to its numeric code only, so every expectation in this file compares plain text
// such as "error -1000" and ignores the domain and message.
std::string errorText(const Error& e) { return "error " + std::to_string(e.code); }

// Turns a ModelResult callback into one line of text, checked in this order: an error wins over
// any result, then a single model's JSON, then an array as a JSON list, and "nothing" when neither
// is set. The empty FAQ row expects "nothing" for a "[]" reply, so there the client hands over
// neither a model nor an array.
template <class T>
LumModelBlock<T> model(Done done) {
  return [done](ModelResult<T> r, const OptionalError& e) {
    if (e) return done(errorText(*e));
    if (const T* one = r.model()) return done(toJsonText(one->json()));
    if (const auto* many = r.array()) {
      Json list = Json::array();
      for (const T& m : *many) list.push_back(m.json());
      return done(toJsonText(list));
    }
    done("nothing");
  };
}
// Raw-data variant of the adapter: the error text if an error came, otherwise the payload as JSON
// text, otherwise "nothing".
LumDataBlock data(Done done) {
  return [done](const std::optional<Json>& d, const OptionalError& e) {
    done(e ? errorText(*e) : d ? toJsonText(*d) : "nothing");
  };
}
// The failed flag picks the prefix and the error text is appended. For example, a failed call with
// code -1000 gives "failed error -1000", which is the text the missing-arguments test expects for
// the feedback reply.
LumResultBlock result(Done done) {
  return [done](bool failed, const OptionalError& e) {
    done(std::string(failed ? "failed " : "ok") + (e ? errorText(*e) : ""));
  };
}
// Callbacks that carry only an optional error become "ok" on success.
LumErrorBlock errorOnly(Done done) {
  return [done](const OptionalError& e) { done(e ? errorText(*e) : "ok"); };
}

// One table row describes a single request and its answer: how to call the client, the exact
// request the service double must record, the canned payload, and the text the adapter must
// produce.
struct EndpointCase {
  const char* name;
  std::function<void(LumAPIClient&, Done)> invoke;
  const char* method;
  const char* path;   // as sent, percent-encoded
  // Compared with the sent pairs only after those are sorted, so rows must list their pairs in
  // sorted order, as the search row does with ipp, page, q.
  Pairs query;        // decoded
  // Sorted before comparison in the same way as the query, so rows list form fields
  // alphabetically.
  Pairs form;         // decoded form body
  // reply() wraps this text in a success envelope; the client must unwrap it before the adapter
  // sees it.
  const char* reply;  // the "data" of the envelope
  const char* expected;
  // Runs after the request checks and sees the state left by this row and every earlier row, so
  // the order of the rows matters, for example the two own-badge rows.
  std::function<void()> sideEffect = nullptr;  // checks what was stored
};

class LumAPIEndpointsTest : public test::ApiTest {
 protected:
  // The client is a shared instance, so settings, the stored user and cached data carry over from
  // one call to the next within a test.
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }
  // Serves a success envelope (status_code 0, HTTP 200) around the given data. Tests register the
  // same path again with another reply and expect the newer one, so a later registration for a
  // path takes effect.
  void reply(const std::string& method, const std::string& path, const std::string& data) {
    service_.on(method, path, ScriptedResponse{200, {}, R"({"status_code":0,"data":)" + data + "}"});
  }
  // A service-level failure: HTTP 200 but a nonzero status_code. The client reports that code as
  // the error code, so 31 becomes "error 31".
  void replyError(const std::string& method, const std::string& path, int code) {
    const std::string body = R"({"status_code":)" + std::to_string(code) + R"(,"msg":"no"})";
    service_.on(method, path, ScriptedResponse{200, {}, body});
  }
  // Runs `invoke` and waits for its one answer.
  std::string answer(const std::function<void(Done)>& invoke) {
    // Set by the callback; stays empty until the client answers.
    std::optional<std::string> got;
    // Counts deliveries so that a callback invoked twice fails the test.
    int calls = 0;
    invoke([&](std::string text) {
      got = std::move(text);
      ++calls;
    });
    // Polls until the first answer arrives. On a timeout the failure is recorded and "no answer"
    // is returned instead of aborting.
    EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
    // Draining the main queue after the first answer lets any second delivery queued there run
    // before the call count is checked.
    MainQueue::shared()->drain();
    EXPECT_EQ(calls, 1);
    return got.value_or("no answer");
  }
  // Rewrites the app section of the settings and installs it for every later call. A nullopt short
  // version removes the key entirely, so the client sees no short version rather than an empty
  // one.
  void runAs(const std::string& bundleIdentifier, std::optional<std::string> shortVersion) {
    Json root = settingsRoot();
    root["app"]["bundleIdentifier"] = bundleIdentifier;
    if (shortVersion) root["app"]["shortVersion"] = *shortVersion;
    else root["app"].erase("shortVersion");
    Settings::install(std::make_shared<const Settings>(root));
  }
};

TEST_F(LumAPIEndpointsTest, EveryOperationSendsItsRequestAndMapsItsAnswer) {
  // The stored user has numeric id 42 and lum id "lum42". Rows that ask for 42 or "lum42"
  // therefore count as the user's own and are cached, while other ids are not.
  LMUser me;
  me.user_id = 42;
  me.user_id_str = "lum42";  // the lum id is not the numeric id in text
  ASSERT_TRUE(LMUserInfoStore::storeUser(me, true));
  // Rows run in order against one client and one store.
  const EndpointCase cases[] = {
      // The client's own operations.
      {"recommends", [](auto& c, Done d) { c.updateRecommendsWithBlock(model<LMRecommend>(d)); }, "GET",
       "/api/v1/display/devices/iphone/", {}, {}, R"([{"app":"x","extra":[1]}])", R"([{"app":"x","extra":[1]}])"},
      {"promotions", [](auto& c, Done d) { c.mobilePromotionListWithBlock(data(d)); }, "GET",
       "/api/v1/mobile/promotion/log/", {}, {}, R"({"a":1})", R"({"a":1})"},
      {"help categories", [](auto& c, Done d) { c.helpCategoriesWithBlock(model<LMHelpCategory>(d)); }, "GET",
       "/api/v1/help/category/", {}, {}, R"([{"slug":"s","name":"n","articles":[{"slug":"a"}]}])",
       R"([{"articles":[{"slug":"a"}],"name":"n","slug":"s"}])"},
      {"help article", [](auto& c, Done d) { c.helpArticlesForSlug("a/b", model<LMHelpArticle>(d)); }, "GET",
       "/api/v1/help/article/a%2Fb", {}, {}, R"({"slug":"a/b","title":"t"})", R"({"slug":"a/b","title":"t"})"},
      {"empty help faq", [](auto& c, Done d) { c.helpFAQWithBlock(model<LMHelpFAQ>(d)); }, "GET", "/api/v1/help/faq/",
       {}, {}, "[]", "nothing",
       [] {
         // An empty FAQ reply stores nothing and leaves the list expired, so a later call still
         // fetches it.
         EXPECT_TRUE(LMUserInfoStore::getFAQList().empty());
         EXPECT_TRUE(LMUserInfoStore::isFAQListExpired());
       }},
      {"help faq", [](auto& c, Done d) { c.helpFAQWithBlock(model<LMHelpFAQ>(d)); }, "GET", "/api/v1/help/faq/", {},
       {}, R"([{"id":3,"title":"q"}])", R"([{"id":3,"title":"q"}])",
       [] { EXPECT_EQ(LMUserInfoStore::getFAQList().size(), 1u); }},
      {"help search",
       [](auto& c, Done d) {
         // The keyword "a&b" must arrive decoded as the single q value, so the client encodes the
         // ampersand instead of letting it split the query.
         c.searchHelpWithKeyword("a&b", 20, 2, [d](auto page, const OptionalError&) {
           d(page ? std::to_string(*page->total) + " " + *page->objects.at(0).title : "nothing");
         });
       },
       "GET", "/api/v1/help/search/", {{"ipp", "20"}, {"page", "2"}, {"q", "a&b"}}, {},
       R"({"total":31,"objects":[{"title":"t","is_faq":true}]})", "31 t"},
      {"my book comments", [](auto& c, Done d) { c.getMyCommentsWithBookID("7", model<LMBookComment>(d)); }, "GET",
       "/api/v1/libra/comment/lexio/7/mine/", {}, {}, R"({"id":1,"x":"y"})", R"({"id":1,"x":"y"})"},
      {"all book comments", [](auto& c, Done d) { c.getAllCommentsWithBookID("7", model<LMBookComment>(d)); }, "GET",
       "/api/v1/libra/comment/lexio/7/all/", {}, {}, R"([{"id":1}])", R"([{"id":1}])"},
      {"book comment page",
       [](auto& c, Done d) {
         // The total arrives as the string "12" and must come out as the integer 12, next to the
         // two parsed comments.
         c.getCommentsWithBookID("7", 3, [d](int64_t total, std::vector<LMBookComment> list, const OptionalError&) {
           d(std::to_string(total) + " " + std::to_string(list.size()));
         });
       },
       "GET", "/api/v1/libra/comment/lexio/7/pagination/", {{"page", "3"}}, {},
       R"({"total":"12","comments":[{"id":1},{"id":2}]})", "12 2"},
      {"post book comment",
       [](auto& c, Done d) {
         // The form expectation includes an empty title field next to book_id and content.
         c.postCommentWithBookID("7", "nice", [d](auto comment, const OptionalError&) {
           d(comment ? toJsonText(comment->json()) : "nothing");
         });
       },
       "POST", "/api/v1/libra/comment/lexio/", {}, {{"book_id", "7"}, {"content", "nice"}, {"title", ""}},
       R"({"id":9})", R"({"id":9})"},
      {"update book comment",
       [](auto& c, Done d) {
         c.updateCommentWithCommenId("9", "better", [d](auto comment, const OptionalError&) {
           d(comment ? toJsonText(comment->json()) : "nothing");
         });
       },
       "PUT", "/api/v1/libra/comment/9/", {}, {{"content", "better"}}, R"({"id":9})", R"({"id":9})"},
      // Questions and answers.
      {"today answers", [](auto& c, Done d) { c.todayAnswersWithBlock(model<LumAskAnswer>(d)); }, "GET",
       "/api/v2/ask/answers/today/", {}, {}, R"({"id":"a1","num_vote":"3","voted":true})",
       R"({"id":"a1","num_vote":3,"voted":true})"},
      {"one answer", [](auto& c, Done d) { c.answerWithAnswerId("a 1", model<LumAskAnswer>(d)); }, "GET",
       "/api/v2/ask/answers/a%201/", {}, {}, R"({"id":"a1"})", R"({"id":"a1"})"},
      {"answer archive", [](auto& c, Done d) { c.allAnswersWithPage(2, model<LumAskAnswer>(d)); }, "GET",
       "/api/v2/ask/answers/", {{"ipp", "10"}, {"page", "2"}}, {}, R"({"objects":[{"id":"x1"},{"id":"x2"}]})",
       R"([{"id":"x1"},{"id":"x2"}])"},
      {"my comment", [](auto& c, Done d) { c.userCommentWithAnswerID("5", model<LumAskComment>(d)); }, "GET",
       "/api/v2/ask/user/answers/5/comment/", {}, {},
       R"({"id":"c","body":"b","user":{"id":"u1","nickname":"n"},"num_vote":4})",
       R"({"body":"b","id":"c","num_vote":4,"user":{"id":"u1","nickname":"n"}})"},
      {"comments", [](auto& c, Done d) { c.commentsWithAnswerID("5", model<LumAskComment>(d)); }, "GET",
       "/api/v2/ask/answers/5/comments/", {}, {}, R"([{"id":"c"}])", R"([{"id":"c"}])"},
      {"create comment", [](auto& c, Done d) { c.createCommentForAnswer("5", "hi", model<LumAskComment>(d)); },
       "POST", "/api/v2/ask/answers/5/comments/", {}, {{"body", "hi"}}, R"({"id":"c"})", R"({"id":"c"})"},
      {"update comment", [](auto& c, Done d) { c.updateCommentWithID("c", "yo", model<LumAskComment>(d)); }, "PUT",
       "/api/v2/ask/comments/c/", {}, {{"body", "yo"}}, R"({"id":"c"})", R"({"id":"c"})"},
      {"delete comment", [](auto& c, Done d) { c.deleteCommentWithID("c", errorOnly(d)); }, "DELETE",
       "/api/v2/ask/comments/c/", {}, {}, "null", "ok"},
      {"vote answer", [](auto& c, Done d) { c.voteAnswerWithAnswerId("5", true, errorOnly(d)); }, "POST",
       "/api/v2/ask/answers/5/vote/", {}, {}, "null", "ok"},
      {"withdraw answer vote", [](auto& c, Done d) { c.voteAnswerWithAnswerId("5", false, errorOnly(d)); }, "DELETE",
       "/api/v2/ask/answers/5/vote/", {}, {}, "null", "ok"},
      {"vote comment", [](auto& c, Done d) { c.voteCommentWithCommentId("c", errorOnly(d)); }, "POST",
       "/api/v2/ask/comments/c/vote/", {}, {}, "null", "ok"},
      {"cancel comment vote", [](auto& c, Done d) { c.cancelVoteForCommentId("c", errorOnly(d)); }, "DELETE",
       "/api/v2/ask/comments/c/vote/", {}, {}, "null", "ok"},
      {"my comment promise",
       [](auto& c, Done d) {
         // The promise form resolves with the parsed comment or rejects with the error; both paths
         // produce text.
         c.myCommentPromiseWithAnswerId("5").then([d](const LumAskComment& m) { d(toJsonText(m.json())); },
                                                  [d](const Error& e) { d(errorText(e)); });
       },
       "GET", "/api/v2/ask/user/answers/5/comment/", {}, {}, R"({"id":"c"})", R"({"id":"c"})"},
      {"other comments promise",
       [](auto& c, Done d) {
         // This call sends a page size of 8, while the answer archive row sends 10.
         c.otherCommentsPromiseWithAnswerId("5", 3).then([d](const Json& j) { d(toJsonText(j)); },
                                                         [d](const Error& e) { d(errorText(e)); });
       },
       "GET", "/api/v2/ask/answers/5/comments/", {{"ipp", "8"}, {"page", "3"}}, {}, R"({"objects":[]})",
       R"({"objects":[]})"},
      {"top comment promise",
       [](auto& c, Done d) {
         c.topCommentWithAnswerId("5").then([d](const LumAskComment& m) { d(toJsonText(m.json())); },
                                            [d](const Error& e) { d(errorText(e)); });
       },
       "GET", "/api/v2/ask/answers/5/comments/top/", {}, {}, R"({"id":"t"})", R"({"id":"t"})"},
      // Badges and points.
      {"deferred badges", [](auto& c, Done d) { c.deferredBadgesWithBlock(model<LumUserBadge>(d)); }, "GET",
       "/api/v1/badger/award/", {{"deferred", ""}}, {}, R"([{"title":"b"}])", R"([{"title":"b"}])"},
      {"badges not achieved", [](auto& c, Done d) { c.badgeNotAchieveWithBlock(model<LumUserBadge>(d)); }, "GET",
       "/api/v1/badger/award/", {{"notachieve", ""}}, {}, R"([{"title":"b"}])", R"([{"title":"b"}])"},
      {"award badge", [](auto& c, Done d) { c.awardBadgeWithID("11", data(d)); }, "POST",
       "/api/v1/badger/award/badge/11", {}, {}, R"({"ok":1})", R"({"ok":1})"},
      {"badge share info", [](auto& c, Done d) { c.badgeShareInfoWithID("11", data(d)); }, "GET", "/api/v1/badger/11",
       {}, {}, R"({"img":"i"})", R"({"img":"i"})"},
      {"other user's badges", [](auto& c, Done d) { c.userBadgesWithUserId(7, model<LumUserBadge>(d)); }, "GET",
       "/api/v1/badger/award/7", {}, {}, R"([{"title":"other"}])", R"([{"title":"other"}])",
       [] { EXPECT_FALSE(LMUserInfoStore::getUserBadges()); }},
      {"numeric id as a lum id", [](auto& c, Done d) { c.userBadgesWithLumUserId("42", model<LumUserBadge>(d)); },
       "GET", "/api/v1/badger/award/42", {}, {}, R"([{"title":"whose"}])", R"([{"title":"whose"}])",
       [] { EXPECT_FALSE(LMUserInfoStore::getUserBadges()); }},
      {"own badges by lum id",
       [](auto& c, Done d) { c.userBadgesWithLumUserId("lum42", model<LumUserBadge>(d)); }, "GET",
       "/api/v1/badger/award/lum42", {}, {}, R"([{"title":"mine"}])", R"([{"title":"mine"}])",
       [] { EXPECT_EQ(LMUserInfoStore::getUserBadges().value().at(0).title, "mine"); }},
      {"own badges by id", [](auto& c, Done d) { c.userBadgesWithUserId(42, model<LumUserBadge>(d)); }, "GET",
       "/api/v1/badger/award/42", {}, {}, R"({"title":"again"})", R"({"title":"again"})",
       [] { EXPECT_EQ(LMUserInfoStore::getUserBadges().value().at(0).title, "again"); }},
      {"today badges", [](auto& c, Done d) { c.userTodayBadgesWithBlock(data(d)); }, "GET", "/api/v1/badger/award/",
       {{"today", ""}}, {}, R"([1])", R"([1])"},
      {"other user's points", [](auto& c, Done d) { c.userPointsWithUserId(7, model<LMPoints>(d)); }, "GET",
       "/api/v1/points/7", {}, {}, R"({"points":99})", R"({"points":99})",
       [] { EXPECT_FALSE(LMUserInfoStore::getUserPoints()); }},
      {"own points", [](auto& c, Done d) { c.userPointsWithUserId(42, model<LMPoints>(d)); }, "GET",
       "/api/v1/points/42", {}, {}, R"({"points":5})", R"({"points":5})",
       [] { EXPECT_EQ(LMUserInfoStore::getUserPoints().value().points, 5); }},
      // Notifications and feedback.
      {"new notifications", [](auto& c, Done d) { c.newNotifications(model<LumUserNotification>(d)); }, "GET",
       "/api/v2/notification/usernotifications/", {}, {},
       R"([{"id":"n1","notification":{"event":"reply","event_name":"R"},"subscribed":1}])",
       R"([{"id":"n1","notification":{"event":"reply","event_name":"R"},"subscribed":1}])"},
      {"mark read", [](auto& c, Done d) { c.setNotificaionAsReadWithId("n1", result(d)); }, "POST",
       "/api/v2/notification/usernotifications/n1/clear/", {}, {}, "null", "ok"},
      {"settings", [](auto& c, Done d) { c.canBeDisabledNotifications(model<LumUserNotification>(d)); }, "GET",
       "/api/v2/notification/settings/", {}, {}, R"([{"id":"s"}])", R"([{"id":"s"}])"},
      {"broadcasts", [](auto& c, Done d) { c.broadcastsWithBlock(model<LumBroadcast>(d)); }, "GET",
       "/api/v2/notification/broadcasts/active/", {}, {}, R"([{"id":"b","content":"c","redirect_url":"u"}])",
       R"([{"content":"c","id":"b","redirect_url":"u"}])"},
      {"post feedback", [](auto& c, Done d) { c.postFeedback("help", result(d)); }, "POST", "/api/v1/feedback/", {},
       {{"content", "help"}}, "null", "ok"},
      {"one feedback", [](auto& c, Done d) { c.feedbackForId("3", model<LMFeedback>(d)); }, "GET",
       "/api/v1/feedback/", {{"id", "3"}}, {}, R"({"feedback":{"id":3,"status":2}})", R"({"id":3,"status":2})"},
      {"feedbacks", [](auto& c, Done d) { c.feedbacksWithBlock(model<LMFeedback>(d)); }, "GET", "/api/v1/feedback/",
       {}, {}, R"([{"id":1},{"id":2,"feedback_replies":[{"id":5,"content":"r"}]}])",
       R"([{"feedback_replies":[],"id":1},{"feedback_replies":[{"content":"r","id":5}],"id":2}])"},
      {"reply feedback", [](auto& c, Done d) { c.replyFeedback("3", "thanks", result(d)); }, "POST",
       "/api/v1/feedback/reply/", {}, {{"content", "thanks"}, {"feedback_id", "3"}}, "null", "ok"},
      // The community calls the controller dispatcher needs.
      {"forums", [](auto& c, Done d) { c.forumsWithBlock(model<LCForum>(d)); }, "GET", "/api/v1/forum/", {}, {},
       R"([{"id":4,"title":"t","slug":"uses"}])", R"([{"id":4,"slug":"uses","title":"t"}])",
       [] {
         // The forum list must also land in the cache, not only reach the callback.
         const auto cached = LMUserInfoStore::forumsFromCache();
         ASSERT_TRUE(cached);
         EXPECT_EQ(cached->at(0).slug, "uses");
       }},
      {"team notices", [](auto& c, Done d) { c.teamNotificationWithBlock(model<LCTeamNotification>(d)); }, "GET",
       "/api/v1/team/notification/", {}, {}, R"([{"team_id":8,"content":"c"}])", R"([{"content":"c","team_id":8}])"},
      {"study room of a user",
       [](auto& c, Done d) {
         // The user id "a/b" must be percent-encoded into one path segment, and asking about
         // another user must not touch the stored flag.
         c.getStudyRoomStatusWithUserId("a/b", [d](bool created, const OptionalError& e) {
           d(std::string(created ? "created" : "not created") + (e ? " " + errorText(*e) : ""));
         });
       },
       "GET", "/api/v2/studyroom/users/a%2Fb/active/", {}, {}, R"({"created":true})", "created",
       [] { EXPECT_FALSE(LMUserInfoStore::studyRoomCreated()); }},
      {"own study room",
       [](auto& c, Done d) {
         // With no user id the client asks about its own room and stores the result, as the side
         // effect checks.
         c.getStudyRoomStatusWithUserId(std::nullopt, [d](bool created, const OptionalError&) {
           d(created ? "created" : "not created");
         });
       },
       "GET", "/api/v2/studyroom/user/active/", {}, {}, R"({"created":true})", "created",
       [] { EXPECT_TRUE(LMUserInfoStore::studyRoomCreated()); }},
  };

  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Registers the reply under the path without any query part, since the double matches method
    // and path only.
    const std::string bare = std::string(c.path).substr(0, std::string(c.path).find('?'));
    reply(c.method, bare, c.reply);
    // Taking the count first lets the check below prove that exactly one request was sent for this
    // row.
    const size_t before = service_.requestCount();
    EXPECT_EQ(answer([&](Done done) { c.invoke(client(), done); }), c.expected);
    auto requests = service_.requests();
    // Exactly one new request; ASSERT stops this row before back() could read a stale request.
    ASSERT_EQ(requests.size(), before + 1);
    const auto& sent = requests.back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.path, c.path);
    // The order of query parameters is not part of the contract, so both sides are compared
    // sorted.
    Pairs query = sent.queryParams;
    std::sort(query.begin(), query.end());
    EXPECT_EQ(query, c.query);
    Pairs form = sent.formFields;
    std::sort(form.begin(), form.end());
    EXPECT_EQ(form, c.form);
    // Store checks run last, after the answer has been delivered and the main queue drained.
    if (c.sideEffect) c.sideEffect();
  }
}

TEST_F(LumAPIEndpointsTest, AppStartReadsTheStatusAndKeepsZeroForServiceErrors) {
  // Captures log output so the test can check what init writes.
  LogCapture log;
  auto init = [&](const std::string& body, int http) {
    service_.on("GET", "/api/v1/lexio/init/", ScriptedResponse{http, {}, body});
    return answer([&](Done done) {
      client().initWithBlock([done](int64_t status, const OptionalError& e) {
        // The status, followed by the error's domain and code when there is one, tells the three
        // failure kinds apart.
        done(std::to_string(status) + (e ? " " + e->domain + " " + std::to_string(e->code) : ""));
      });
    });
  };
  // The service sends init_status as the string "2"; the client parses it to 2 and logs it.
  EXPECT_EQ(init(R"({"status_code":0,"data":{"init_status":"2"}})", 200), "2");
  EXPECT_TRUE(log.contains("init_status : 2"));
  // A service error reads status 0 and still hands the error on.
  EXPECT_EQ(init(R"({"status_code":17,"msg":"later"})", 200), "0 com.lumio.error.network 17");
  // A transport or HTTP error is -1.
  const std::string failed = init("oops", 500);
  // A non-JSON 500 body reports -1, and the error must not be in the network domain used for
  // service errors.
  EXPECT_EQ(failed.substr(0, 3), "-1 ");
  EXPECT_EQ(failed.find(LumNetworkErrorDomain), std::string::npos);
  // Transport failures are logged with the URL and the error on separate lines.
  EXPECT_TRUE(log.contains("url:/api/v1/lexio/init/\nerror:"));
  // So is an HTTP status error whose body is an envelope.
  EXPECT_EQ(init(R"({"status_code":503,"msg":"busy"})", 503), "-1 com.lumio.error.url -1011");
  EXPECT_TRUE(log.contains("initWithBlock"));
}

TEST_F(LumAPIEndpointsTest, AppStatusAsksForTheBuildAsItIsAndStoresTheRelease) {
  // An inhouse bundle id with short version 2.9 is what the status request must carry unchanged.
  runAs("com.lumio.lexio.inhouse", "2.9");
  auto status = [&] {
    return answer([&](Done done) {
      client().appStatusWithBlock([done](int64_t s, const OptionalError& e) {
        done(std::to_string(s) + (e ? " " + errorText(*e) : ""));
      });
    });
  };
  reply("GET", "/api/v1/mobile/app/version/", R"({"status":1,"version":"3.0"})");
  EXPECT_EQ(status(), "1");
  const auto sent = service_.requests().back();
  // Unlike the update check, the status request keeps the ".inhouse" suffix in code_name and sends
  // the running version.
  EXPECT_EQ(sent.queryParam("code_name"), "com.lumio.lexio.inhouse");
  EXPECT_EQ(sent.queryParam("version"), "2.9");

  runAs("com.lumio.lexio", "2.9");  // an internal build always counts as released
  EXPECT_EQ(status(), "1");
  // Service status 1 is stored as the current version being released.
  EXPECT_TRUE(LMUserInfoStore::isCurrentVersionReleased());

  replyError("GET", "/api/v1/mobile/app/version/", 31);
  // A service error still passes its code through as the status, here 31, together with the error.
  EXPECT_EQ(status(), "31 error 31");
  EXPECT_TRUE(LMUserInfoStore::isCurrentVersionReleased());  // a failure changes nothing

  reply("GET", "/api/v1/mobile/app/version/", R"({"status":0})");
  EXPECT_EQ(status(), "0");
  // Status 0 is stored as not released, overwriting the earlier true.
  EXPECT_FALSE(LMUserInfoStore::isCurrentVersionReleased());
}

TEST_F(LumAPIEndpointsTest, UpdateCheckComparesVersionsNumerically) {
  struct Case {
    const char* running;
    const char* service;  // the payload's "version"; nullptr: none
    const char* expected;
  };
  // These cases show the comparison is numeric per component: running 2.9 against service 2.10
  // needs an update because 9 < 10, whereas a string comparison would say the opposite. An empty
  // or missing version yields no model and no update.
  const Case cases[] = {
      {"2.9", "2.10", "needed 2.10"},
      {"2.10", "2.10", "current 2.10"},
      {"2.10", "2.9", "current 2.9"},
      {"2.9", "", "current no model"},
      {"2.9", nullptr, "current no model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " vs " + (c.service ? c.service : "none"));
    runAs("com.lumio.lexio.inhouse", c.running);
    reply("GET", "/api/v1/mobile/app/version/",
          c.service ? Json{{"version", c.service}, {"status", 1}}.dump() : R"({"status":1})");
    const std::string got = answer([&](Done done) {
      client().isUpdateNeeded([done](bool needed, const std::optional<LMAppVersion>& v, const OptionalError& e) {
        if (e) return done(errorText(*e));
        done(std::string(needed ? "needed " : "current ") + (v ? *v->version : "no model"));
      });
    });
    EXPECT_EQ(got, c.expected);
    // The update check asks for the public app: ".inhouse" is removed.
    EXPECT_EQ(service_.requests().back().queryParam("code_name"), "com.lumio.lexio");
    // The update check sends no version parameter at all.
    EXPECT_FALSE(service_.requests().back().queryParam("version"));
  }
  // Components compare as numbers, letters compare without regard to case, an extra component
  // makes a version greater, and leading zeros are ignored, so "010" equals "10".
  EXPECT_LT(lumCompareVersions("1.9", "1.10"), 0);
  EXPECT_EQ(lumCompareVersions("1.0A", "1.0a"), 0);
  EXPECT_GT(lumCompareVersions("2.0.1", "2.0"), 0);
  EXPECT_EQ(lumCompareVersions("2.010", "2.10"), 0);
}

TEST_F(LumAPIEndpointsTest, FeedbackStaysEnabledUnlessTheServiceSaysOtherwise) {
  auto enabled = [&] {
    return answer(
        [&](Done done) { client().feedbackAPIStatusWithBlock([done](bool on) { done(on ? "on" : "off"); }); });
  };
  // Only an explicit enable:false turns feedback off.
  reply("GET", "/api/v1/feedback/status/", R"({"enable":false})");
  EXPECT_EQ(enabled(), "off");
  reply("GET", "/api/v1/feedback/status/", R"({"enable":true})");
  EXPECT_EQ(enabled(), "on");
  // A reply that is not an object, and a service error below, both leave feedback on.
  reply("GET", "/api/v1/feedback/status/", R"([false])");
  EXPECT_EQ(enabled(), "on");
  replyError("GET", "/api/v1/feedback/status/", 3);
  EXPECT_EQ(enabled(), "on");
}

TEST_F(LumAPIEndpointsTest, LanguageAndSubscriptionRequests) {
  // A current user id is set before the language call.
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(42));
  reply("GET", "/api/v1/lang_prefer/preference/", R"({"language_code":"en","other":1})");
  // getLanguage takes no callback, so the test polls the store until the language code from the
  // reply is saved.
  client().getLanguage();
  ASSERT_TRUE(waitFor([] { return LMUserInfoStore::getLanguageCode() == "en"; }));

  reply("PUT", "/api/v2/notification/settings/", "null");
  // Changing a subscription sends a PUT with a JSON body instead of form fields.
  EXPECT_EQ(answer([&](Done d) { client().changeNotificationSubscribeStatus(false, "n1", errorOnly(d)); }), "ok");
  const auto sent = service_.requests().back();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_NE(sent.header("Content-Type").find("application/json"), std::string::npos);
  // The body is compared as parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(parseJson(sent.body), (Json{{"notification_id", "n1"}, {"subscribed", false}}));
}

// Missing arguments, and an app that has no comment app name, are answered at
// once on the caller's thread with -1000, and nothing is sent.
TEST_F(LumAPIEndpointsTest, MissingArgumentsAnswerAtOnceWithoutARequest) {
  // A libra inhouse bundle with no short version makes the book-comment calls fail for lack of a
  // comment app name and makes appStatus fail for lack of a version.
  runAs("com.lumio.libra.inhouse", std::nullopt);
  std::vector<std::string> answers;
  Done done = [&](std::string text) { answers.push_back(std::move(text)); };
  auto& c = client();
  // A missing numeric user id is rejected with code -1000 and the message "uId is nil!!".
  c.userBadgesWithUserId(std::nullopt, [&](ModelResult<LumUserBadge>, const OptionalError& e) {
    answers.push_back(std::to_string(e->code) + " " + e->localizedDescription());
  });
  // An empty lum id gets the same message.
  c.userBadgesWithLumUserId("", [&](ModelResult<LumUserBadge>, const OptionalError& e) {
    answers.push_back(e->localizedDescription());
  });
  c.helpArticlesForSlug("", model<LMHelpArticle>(done));
  c.getMyCommentsWithBookID("7", model<LMBookComment>(done));  // internal build: no comment app name
  c.getAllCommentsWithBookID("7", model<LMBookComment>(done));
  c.getCommentsWithBookID("7", 1,
                          [&](int64_t, std::vector<LMBookComment>, const OptionalError& e) { done(errorText(*e)); });
  c.postCommentWithBookID("7", "x", [&](auto, const OptionalError& e) { done(errorText(*e)); });
  c.updateCommentWithCommenId("9", "", [&](auto, const OptionalError& e) { done(errorText(*e)); });
  c.appStatusWithBlock([&](int64_t, const OptionalError& e) { done(errorText(*e)); });  // no short version
  c.answerWithAnswerId("", model<LumAskAnswer>(done));
  c.deleteCommentWithID("", errorOnly(done));
  c.feedbackForId("", model<LMFeedback>(done));
  c.replyFeedback("", "x", result(done));
  // The rejected promise reports through the main queue, so its answer is only counted after the
  // drain below.
  c.topCommentWithAnswerId("").then([](const LumAskComment&) {}, [&](const Error& e) { done(errorText(e)); });
  // An empty bundle id makes the update check fail; its callback also asserts that neither the
  // needed flag nor a model is given.
  runAs("", "1.0");
  c.isUpdateNeeded([&](bool needed, const auto& v, const OptionalError& e) {
    done(std::string(needed || v ? "answer " : "") + errorText(*e));
  });
  // Fourteen synchronous answers: every call except the promise answered before returning.
  EXPECT_EQ(answers.size(), 14u);  // every block answered before its call returned
  MainQueue::shared()->drain();    // the rejected promise reports on the main queue

  ASSERT_EQ(answers.size(), 15u);
  EXPECT_EQ(answers[0], "-1000 uId is nil!!");
  EXPECT_EQ(answers[1], "uId is nil!!");
  // The update check is answer 13 and the promise is answer 14, since it arrives last. Index 12 is
  // replyFeedback, whose result adapter adds the "failed " prefix.
  for (size_t i = 2; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], i == 12 ? "failed error -1000" : "error -1000") << i;
  }
  // None of the rejected calls reached the service.
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(LumAPIEndpointsTest, StudyRoomStatusIsFalseOnErrorsAndKeepsTheStoredFlag) {
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(42));
  // The stored flag starts as true so the test can tell whether an error overwrites it.
  ASSERT_TRUE(LMUserInfoStore::setStudyRoomCreated(true));
  // status_code 500 inside an HTTP 200 reply is a service error, reported as "error 500".
  replyError("GET", "/api/v2/studyroom/user/active/", 500);
  EXPECT_EQ(answer([&](Done d) {
              client().getStudyRoomStatusWithUserId(std::nullopt, [d](bool created, const OptionalError& e) {
                d(std::string(created ? "created" : "not created") + (e ? " " + errorText(*e) : ""));
              });
            }),
            "not created error 500");
  // The failed call left the stored flag untouched.
  EXPECT_TRUE(LMUserInfoStore::studyRoomCreated());
  // A service answer without the flag reads as not created, and is stored.
  reply("GET", "/api/v2/studyroom/user/active/", "{}");
  EXPECT_EQ(answer([&](Done d) {
              client().getStudyRoomStatusWithUserId(std::nullopt,
                                                    [d](bool created, const OptionalError&) { d(created ? "y" : "n"); });
            }),
            "n");
  // A successful reply without "created" counts as false and does overwrite the stored flag.
  EXPECT_FALSE(LMUserInfoStore::studyRoomCreated());
}

}  // namespace
}  // namespace lum
