// The forum, thread, post, private-message and blacklist endpoints against the
// service double: one table of request and answer (escaping cases included),
// then the calls that answer at once without sending anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lum/api/lum_api_client.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::Pairs;
using test::ScriptedResponse;
using Done = std::function<void(std::string)>;

// Appends the error code to an outcome, e.g. " error 403"; with no error it adds nothing.
std::string errorText(const OptionalError& e) { return e ? " error " + std::to_string(e->code) : ""; }

// Records summarised by their ids (bodies for replies), so a row shows which
// records came back and from which key.
Json idOf(const LCThread& t) { return t.thread_id ? Json(*t.thread_id) : Json(); }
Json idOf(const LCPost& p) { return p.post_id ? Json(*p.post_id) : Json(); }
Json idOf(const LCMessage& m) { return m.message_id ? Json(*m.message_id) : Json(); }
Json idOf(const LCMessageReply& r) { return r.body ? Json(*r.body) : Json(); }

// Turns a model callback into one outcome text: a single model becomes its id, an array becomes a
// JSON array of ids, and a result with neither stays null and prints "null". The array branch runs
// last, so it wins if both are present.
template <class T>
LumModelBlock<T> models(Done done) {
  return [done](ModelResult<T> r, const OptionalError& e) {
    Json out;
    if (const T* one = r.model()) out = idOf(*one);
    if (const auto* many = r.array()) {
      out = Json::array();
      for (const T& m : *many) out.push_back(idOf(m));
    }
    done(toJsonText(out) + errorText(e));
  };
}
// Prints "page P total T [ids]", with -1 for a missing page or total, or "no page" when the
// callback got none. No reply in the table carries a page number, so the printed page is the one
// the call requested, e.g. "page 4" for teamHottestThreadsWithPage(4).
template <class T>
LumPagedBlock<T> page(Done done) {
  return [done](std::optional<LMObjectsModel<T>> p, const OptionalError& e) {
    if (!p) return done("no page" + errorText(e));
    Json ids = Json::array();
    for (const T& m : p->objects) ids.push_back(idOf(m));
    done("page " + std::to_string(p->page.value_or(-1)) + " total " + std::to_string(p->total.value_or(-1)) + " " +
         toJsonText(ids) + errorText(e));
  };
}
// Maps the failure flag to "failed" or "ok".
LumResultBlock result(Done done) {
  return [done](bool failed, const OptionalError& e) { done((failed ? "failed" : "ok") + errorText(e)); };
}
// Prints the returned data as JSON text, or "nothing" when absent.
LumDataBlock data(Done done) {
  return [done](const std::optional<Json>& d, const OptionalError& e) {
    done((d ? toJsonText(*d) : "nothing") + errorText(e));
  };
}
// Maps the blacklist flag to "blocked" or "free".
LCBlackListBlock blocked(Done done) {
  return [done](bool b, const OptionalError& e) { done((b ? "blocked" : "free") + errorText(e)); };
}

// Wraps data in the service's success envelope: status code 0 and an empty message.
std::string envelope(const std::string& data) { return R"({"status_code":0,"msg":"","data":)" + data + "}"; }

// Sorting makes the comparison ignore parameter order; the order itself is checked in
// QueryTextsAreSentAsWritten.
Pairs sorted(Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// One endpoint case: the call, the request the service double must receive, the scripted reply and
// the expected outcome text.
struct Row {
  std::string name;
  std::function<void(LumAPIClient&, Done)> call;
  std::string method;
  std::string path;  // as sent, percent-encoded
  Pairs query;       // decoded
  Pairs form;        // decoded
  // The whole reply body, envelope included, so error rows can carry their own status code and
  // message.
  std::string reply;
  std::string expected;
};

class ForumEndpointsTest : public test::ApiTest {
 protected:
  // Runs one call on the shared client and returns its only outcome. The wait covers an
  // asynchronous answer; draining the main queue afterwards lets any later posted callback run, so
  // a second callback fails the size check instead of going unseen. An empty string stands for no
  // outcome.
  std::string run(const std::function<void(LumAPIClient&, Done)>& call) {
    std::vector<std::string> outcomes;
    call(*LumAPIClient::sharedClient(), [&outcomes](std::string o) { outcomes.push_back(std::move(o)); });
    EXPECT_TRUE(waitFor([&] { return !outcomes.empty(); }));
    MainQueue::shared()->drain();
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? "" : outcomes.front();
  }
};

TEST_F(ForumEndpointsTest, EndpointTable) {
  // Shared reply keyed "threads", with ipp and total but no page number.
  const std::string threadsPage = envelope(R"({"ipp":20,"total":41,"threads":[{"id":5},{"id":6}]})");
  // Notable rows: a reply keyed "objects" instead of "threads" is still read; a single object
  // where a list may come prints as one id; flag-like keys such as "hottest" or "reverse" are sent
  // with empty values; a nonzero status code fails the call and passes that code as the error;
  // editPost prints the raw data with keys in alphabetical order; "&", "/" and "?" in values stay
  // inside their own parameter or path segment; a missing forum id is sent as an empty forum_id;
  // recipients are joined with commas; a missing blocked flag reads as free.
  const std::vector<Row> rows = {
      {"threadsForForumId", [](LumAPIClient& c, Done d) { c.threadsForForumId(3, 2, page<LCThread>(d)); }, "GET",
       "/api/v1/forum/3/thread/", {{"page", "2"}}, {}, threadsPage, "page 2 total 41 [5,6]"},
      {"threadsForForumId falls back to objects",
       [](LumAPIClient& c, Done d) { c.threadsForForumId(3, 1, page<LCThread>(d)); }, "GET", "/api/v1/forum/3/thread/",
       {{"page", "1"}}, {}, envelope(R"({"ipp":20,"total":1,"objects":[{"id":9}]})"), "page 1 total 1 [9]"},
      {"hottestThreads", [](LumAPIClient& c, Done d) { c.hottestThreadsWithBlock(models<LCThread>(d)); }, "GET",
       "/api/v1/forum/thread/", {{"hottest", ""}}, {}, envelope(R"([{"id":1},{"id":2}])"), "[1,2]"},
      {"teamHottestThreads", [](LumAPIClient& c, Done d) { c.teamHottestThreadsWithPage(4, page<LCThread>(d)); },
       "GET", "/api/v1/forum/thread/", {{"team_hottest", ""}, {"ipp", "20"}, {"page", "4"}}, {}, threadsPage,
       "page 4 total 41 [5,6]"},
      {"latestActivities", [](LumAPIClient& c, Done d) { c.latestActivitiesWithPage(1, page<LCThread>(d)); }, "GET",
       "/api/v1/forum/thread/", {{"team_activity", ""}, {"ipp", "20"}, {"page", "1"}}, {}, threadsPage,
       "page 1 total 41 [5,6]"},
      {"recentThreads", [](LumAPIClient& c, Done d) { c.recentThreadsWithBlock(models<LCThread>(d)); }, "GET",
       "/api/v1/forum/thread/", {{"latest", ""}}, {}, envelope(R"({"id":8})"), "8"},
      {"recentThreadsForPage", [](LumAPIClient& c, Done d) { c.recentThreadsForPage(3, page<LCThread>(d)); }, "GET",
       "/api/v1/forum/thread/", {{"new", ""}, {"page", "3"}, {"ipp", "20"}}, {}, threadsPage, "page 3 total 41 [5,6]"},
      {"myRepliedThreads", [](LumAPIClient& c, Done d) { c.myRepliedThreadsWithBlock(models<LCPost>(d)); }, "GET",
       "/api/v1/forum/post/", {{"mine", ""}}, {}, envelope(R"([{"id":70}])"), "[70]"},
      {"postsForThreadId reversed",
       [](LumAPIClient& c, Done d) { c.postsForThreadId(7, 2, true, page<LCPost>(d)); }, "GET",
       "/api/v1/forum/thread/7/post/", {{"page", "2"}, {"reverse", ""}}, {},
       envelope(R"({"ipp":10,"total":12,"posts":[{"id":71,"body":"**hi**"}]})"), "page 2 total 12 [71]"},
      {"postsForThreadId in order", [](LumAPIClient& c, Done d) { c.postsForThreadId(7, 1, false, page<LCPost>(d)); },
       "GET", "/api/v1/forum/thread/7/post/", {{"page", "1"}}, {}, envelope(R"({"ipp":10,"total":0,"posts":[]})"),
       "page 1 total 0 []"},
      {"postThread", [](LumAPIClient& c, Done d) { c.postThreadWithForum_id(3, "Title", "# body", result(d)); },
       "POST", "/api/v1/forum/3/thread/", {}, {{"title", "Title"}, {"body", "# body"}}, envelope("null"), "ok"},
      {"postThread refused",
       [](LumAPIClient& c, Done d) { c.postThreadWithForum_id(2, "Q", "body", result(d)); }, "POST",
       "/api/v1/forum/2/thread/", {}, {{"title", "Q"}, {"body", "body"}},
       R"({"status_code":403,"msg":"不能发帖","data":null})", "failed error 403"},
      {"replyPost", [](LumAPIClient& c, Done d) { c.replyPostWithPost_id(71, "me too", models<LCPost>(d)); }, "POST",
       "/api/v1/forum/post/71/", {}, {{"body", "me too"}}, envelope(R"({"id":72,"body":"me too"})"), "72"},
      {"editPost", [](LumAPIClient& c, Done d) { c.editPostWithPost_id(71, "fixed", data(d)); }, "PUT",
       "/api/v1/forum/post/71/", {}, {{"body", "fixed"}}, envelope(R"({"id":71,"body":"fixed"})"),
       R"({"body":"fixed","id":71})"},
      {"searchThreads C++ in a forum",
       [](LumAPIClient& c, Done d) { c.searchThreadsForTarget("C++", 3, 1, page<LCThread>(d)); }, "GET",
       "/api/v1/forum/thread/search/", {{"target", "C++"}, {"forum_id", "3"}, {"page", "1"}}, {},
       envelope(R"({"ipp":10,"total":1,"objects":[{"id":4}]})"), "page 1 total 1 [4]"},
      {"searchThreads cannot add parameters",
       [](LumAPIClient& c, Done d) { c.searchThreadsForTarget("x&forum_id=3", std::nullopt, 2, page<LCThread>(d)); },
       "GET", "/api/v1/forum/thread/search/", {{"target", "x&forum_id=3"}, {"forum_id", ""}, {"page", "2"}}, {},
       envelope(R"({"ipp":10,"total":0,"objects":[]})"), "page 2 total 0 []"},
      {"getAllMessages", [](LumAPIClient& c, Done d) { c.getAllMessagesWithIpp(15, 2, page<LCMessage>(d)); }, "GET",
       "/api/v1/message/", {{"ipp", "15"}, {"page", "2"}}, {},
       envelope(R"({"ipp":15,"total":16,"messages":[{"id":30}]})"), "page 2 total 16 [30]"},
      {"getSingelMeassge", [](LumAPIClient& c, Done d) { c.getSingelMeassgeWithID(30, models<LCMessage>(d)); }, "GET",
       "/api/v1/message/30/", {}, {}, envelope(R"({"id":30,"subject":"hi"})"), "30"},
      {"getAllReplies", [](LumAPIClient& c, Done d) { c.getAllRepliesWithMessageID(30, models<LCMessageReply>(d)); },
       "GET", "/api/v1/message/30/reply/", {}, {}, envelope(R"([{"body":"a"},{"body":"b"}])"), R"(["a","b"])"},
      {"sendNewMessage to two",
       [](LumAPIClient& c, Done d) { c.sendNewMessageWithRecipient({"ann", "bob"}, "Hi", "Hello", result(d)); },
       "POST", "/api/v1/message/", {}, {{"recipient", "ann,bob"}, {"subject", "Hi"}, {"body", "Hello"}},
       envelope("null"), "ok"},
      {"sendNewMessage unknown recipient",
       [](LumAPIClient& c, Done d) { c.sendNewMessageWithRecipient({"nobody"}, "Hi", "Hello", result(d)); }, "POST",
       "/api/v1/message/", {}, {{"recipient", "nobody"}, {"subject", "Hi"}, {"body", "Hello"}},
       R"({"status_code":404,"msg":"收件人不存在","data":null})", "failed error 404"},
      {"replyMessage", [](LumAPIClient& c, Done d) { c.replyMessageWithMessageID(30, "re", result(d)); }, "POST",
       "/api/v1/message/30/reply/", {}, {{"body", "re"}}, envelope("null"), "ok"},
      {"deleteMessage", [](LumAPIClient& c, Done d) { c.deleteMessageWithID(30, result(d)); }, "DELETE",
       "/api/v1/message/30/", {}, {}, envelope("null"), "ok"},
      {"searchMessage by user",
       [](LumAPIClient& c, Done d) { c.searchMessageWithquery("ann&target=subject", "user", 1, page<LCMessage>(d)); },
       "GET", "/api/v1/message/search/", {{"q", "ann&target=subject"}, {"target", "user"}, {"page", "1"}}, {},
       envelope(R"({"ipp":10,"total":1,"messages":[{"id":31}]})"), "page 1 total 1 [31]"},
      {"searchMessage by subject",
       [](LumAPIClient& c, Done d) { c.searchMessageWithquery("C++ 学习", "subject", 3, page<LCMessage>(d)); }, "GET",
       "/api/v1/message/search/", {{"q", "C++ 学习"}, {"target", "subject"}, {"page", "3"}}, {},
       envelope(R"({"ipp":10,"total":0,"messages":[]})"), "page 3 total 0 []"},
      {"addBlackList", [](LumAPIClient& c, Done d) { c.addBlackListWithUserId("42", result(d)); }, "POST",
       "/api/v1/message/blacklist/", {}, {{"user_id", "42"}}, envelope("null"), "ok"},
      {"removeFromBlacklist", [](LumAPIClient& c, Done d) { c.removeFromBlacklistWithUserId("42", result(d)); },
       "DELETE", "/api/v1/message/blacklist/42/", {}, {}, envelope("null"), "ok"},
      {"removeFromBlacklist keeps the id one segment",
       [](LumAPIClient& c, Done d) { c.removeFromBlacklistWithUserId("../7/x?y", result(d)); }, "DELETE",
       "/api/v1/message/blacklist/..%2F7%2Fx%3Fy/", {}, {}, envelope("null"), "ok"},
      {"userExistInBlackList", [](LumAPIClient& c, Done d) { c.userExistInBlackList("42", blocked(d)); }, "GET",
       "/api/v1/message/blacklist/", {{"user_id", "42"}}, {}, envelope(R"({"blocked":true})"), "blocked"},
      {"userExistInBlackList without the flag",
       [](LumAPIClient& c, Done d) { c.userExistInBlackList("43", blocked(d)); }, "GET", "/api/v1/message/blacklist/",
       {{"user_id", "43"}}, {}, envelope(R"({})"), "free"},
      {"userExistInBlackList refused", [](LumAPIClient& c, Done d) { c.userExistInBlackList("44", blocked(d)); },
       "GET", "/api/v1/message/blacklist/", {{"user_id", "44"}}, {}, R"({"status_code":401,"msg":"请登录","data":null})",
       "free error 401"},
  };

  // Comparing the request count before and after each call shows that every row sent exactly one
  // request, which is then checked for method, encoded path and decoded parameters.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Several rows share a path with different replies, so each row's expectation relies on this
    // registration replacing the previous one for that path.
    service_.on(row.method, row.path, ScriptedResponse{200, {}, row.reply});
    const size_t sent = service_.requestCount();
    EXPECT_EQ(run(row.call), row.expected);
    auto requests = service_.requests();
    // ASSERT ends the row on a mismatch, before back() could read another row's request or an
    // empty list.
    ASSERT_EQ(requests.size(), sent + 1);
    const auto& r = requests.back();
    EXPECT_EQ(r.method, row.method);
    EXPECT_EQ(r.path, row.path);
    EXPECT_EQ(sorted(r.queryParams), sorted(row.query));
    EXPECT_EQ(sorted(r.formFields), sorted(row.form));
  }
}

// The literal query texts the service matches on, spelled as sent.
TEST_F(ForumEndpointsTest, QueryTextsAreSentAsWritten) {
  struct Case {
    std::function<void(LumAPIClient&, Done)> call;
    // The raw query text exactly as it went over the wire, compared without decoding or sorting.
    std::string query;
  };
  // Here order and encoding count: "hottest" and "reverse" are sent with no "=", "+" becomes %2B
  // and a space %20, and parameters keep the order the client writes them in.
  const std::vector<Case> cases = {
      {[](LumAPIClient& c, Done d) { c.hottestThreadsWithBlock(models<LCThread>(d)); }, "hottest"},
      {[](LumAPIClient& c, Done d) { c.recentThreadsForPage(2, page<LCThread>(d)); }, "new&page=2&ipp=20"},
      {[](LumAPIClient& c, Done d) { c.postsForThreadId(7, 2, true, page<LCPost>(d)); }, "page=2&reverse"},
      {[](LumAPIClient& c, Done d) { c.searchThreadsForTarget("C++", 3, 1, page<LCThread>(d)); },
       "target=C%2B%2B&forum_id=3&page=1"},
      {[](LumAPIClient& c, Done d) { c.searchMessageWithquery("a b", "user", 2, page<LCMessage>(d)); },
       "q=a%20b&target=user&page=2"},
  };
  // Registered once for every case; the contents do not matter, only that each call gets an answer
  // so run() can finish.
  service_.on("GET", "/api/v1/forum/thread/", ScriptedResponse{200, {}, envelope("[]")});
  service_.on("GET", "/api/v1/forum/thread/7/post/", ScriptedResponse{200, {}, envelope("{}")});
  service_.on("GET", "/api/v1/forum/thread/search/", ScriptedResponse{200, {}, envelope("{}")});
  service_.on("GET", "/api/v1/message/search/", ScriptedResponse{200, {}, envelope("{}")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    run(c.call);
    // The last request is this case's, because run() returns only after the answer arrived.
    EXPECT_EQ(service_.requests().back().query, c.query);
  }
}

// Calls that would send nothing useful answer -1000 at once, on this thread.
TEST_F(ForumEndpointsTest, MissingArgumentsAnswerAtOnceWithoutSending) {
  struct Case {
    std::string name;
    std::function<void(LumAPIClient&, Done)> call;
    std::string expected;
  };
  // Eleven copies of one name, more recipients than the client accepts.
  const std::vector<std::string> eleven(11, "ann");
  // Each row passes an argument the client refuses before sending: a missing id, an endpoint with
  // no path (threadWithId refuses even with an id), an empty or eleven-name recipient list or one
  // containing an empty name, a search target other than "user" or "subject", or an empty user id.
  // Every refusal carries error -1000 and the empty form of its callback, e.g. "null" for models
  // and "free" for the blacklist check.
  const std::vector<Case> cases = {
      {"threads without forum",
       [](LumAPIClient& c, Done d) { c.threadsForForumId(std::nullopt, 1, page<LCThread>(d)); }, "no page error -1000"},
      {"posts without thread",
       [](LumAPIClient& c, Done d) { c.postsForThreadId(std::nullopt, 1, false, page<LCPost>(d)); },
       "no page error -1000"},
      {"threadWithId has no path", [](LumAPIClient& c, Done d) { c.threadWithId(7, models<LCThread>(d)); },
       "null error -1000"},
      {"postThread without forum",
       [](LumAPIClient& c, Done d) { c.postThreadWithForum_id(std::nullopt, "t", "b", result(d)); },
       "failed error -1000"},
      {"replyPost without post",
       [](LumAPIClient& c, Done d) { c.replyPostWithPost_id(std::nullopt, "b", models<LCPost>(d)); },
       "null error -1000"},
      {"editPost without post", [](LumAPIClient& c, Done d) { c.editPostWithPost_id(std::nullopt, "b", data(d)); },
       "nothing error -1000"},
      {"message without id",
       [](LumAPIClient& c, Done d) { c.getSingelMeassgeWithID(std::nullopt, models<LCMessage>(d)); },
       "null error -1000"},
      {"replies without id",
       [](LumAPIClient& c, Done d) { c.getAllRepliesWithMessageID(std::nullopt, models<LCMessageReply>(d)); },
       "null error -1000"},
      {"no recipients", [](LumAPIClient& c, Done d) { c.sendNewMessageWithRecipient({}, "s", "b", result(d)); },
       "failed error -1000"},
      {"eleven recipients",
       [eleven](LumAPIClient& c, Done d) { c.sendNewMessageWithRecipient(eleven, "s", "b", result(d)); },
       "failed error -1000"},
      {"an empty recipient",
       [](LumAPIClient& c, Done d) { c.sendNewMessageWithRecipient({"ann", ""}, "s", "b", result(d)); },
       "failed error -1000"},
      {"reply without message",
       [](LumAPIClient& c, Done d) { c.replyMessageWithMessageID(std::nullopt, "b", result(d)); },
       "failed error -1000"},
      {"delete without message", [](LumAPIClient& c, Done d) { c.deleteMessageWithID(std::nullopt, result(d)); },
       "failed error -1000"},
      {"search with an unknown target",
       [](LumAPIClient& c, Done d) { c.searchMessageWithquery("ann", "body", 1, page<LCMessage>(d)); },
       "no page error -1000"},
      {"blacklist add without user", [](LumAPIClient& c, Done d) { c.addBlackListWithUserId("", result(d)); },
       "failed error -1000"},
      {"blacklist removal without user is a failure",
       [](LumAPIClient& c, Done d) { c.removeFromBlacklistWithUserId("", result(d)); }, "failed error -1000"},
      {"blacklist check without user", [](LumAPIClient& c, Done d) { c.userExistInBlackList("", blocked(d)); },
       "free error -1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> outcomes;
    // No waiting here: the outcome must already be recorded when the call returns, on the calling
    // thread.
    c.call(*LumAPIClient::sharedClient(), [&](std::string o) { outcomes.push_back(std::move(o)); });
    // ASSERT keeps outcomes[0] from being read when nothing arrived.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], c.expected);
  }
  // Draining after all cases lets any queued work run first, so the zero count also covers
  // requests that would have been sent late.
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 0u);
}

}  // namespace
}  // namespace lum
