// The forum, thread and message screens over the service double with the
// recording presenters: what each sends, shows and keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lum/community/lc_forum_screens.h"
#include "lum/community/lc_message_screens.h"
#include "lum/community/lc_thread_screens.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/resources.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/text/styled_text.h"
#include "lum/ui/recording_presenters.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// Wraps a data JSON text in a success envelope with status_code 0 and an empty msg, so each
// scripted answer only spells its data part; envelope("null") gives
// {"status_code":0,"msg":"","data":null}.
std::string envelope(const std::string& data) { return R"({"status_code":0,"msg":"","data":)" + data + "}"; }

// Each test gets the recording presenters and a navigation stack rooted at a plain home screen,
// set as the key window's root so screens have something to present on and dismiss from.
class ForumScreensTest : public test::ApiTest {
 protected:
  ForumScreensTest() : ui_(installRecordingPresentation()) {
    stack_ = std::make_shared<NavigationController>(std::make_shared<Screen>("HomeViewController"));
    Window::keyWindow().setRootViewController(stack_);
  }

  // Scripts an HTTP 200 answer for one method and path. Scripting the same method and path again
  // makes later requests get the new answer, which the paging tests below depend on.
  void on(const std::string& method, const std::string& path, const std::string& data) {
    service_.on(method, path, ScriptedResponse{200, {}, envelope(data)});
  }
  template <class T>
  std::shared_ptr<T> make(const char* name, const Json& arguments = Json::object()) {
    // The registry builds the screen by name and the cast checks its type. An unknown name or the
    // wrong class yields null, which records a non-fatal failure naming the screen and is still
    // returned, so callers ASSERT on it.
    auto screen = std::dynamic_pointer_cast<T>(ScreenRegistry::shared().make(name, arguments));
    EXPECT_TRUE(screen) << name;
    return screen;
  }
  // Runs `start` with a block and waits for that block.
  void await(const std::function<void(std::function<void(const OptionalError&)>)>& start,
             OptionalError* error = nullptr) {
    // The block sets done and copies the error out, both through references to this frame. waitFor
    // runs until the block has been called. The drain afterwards lets work queued on the main
    // queue after the block, such as alerts or closing, finish before the test checks it. A
    // timeout ends only this helper, not the test.
    bool done = false;
    start([&](const OptionalError& e) {
      done = true;
      if (error) *error = e;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    MainQueue::shared()->drain();
  }
  // The texts of the short messages the alert presenter recorded, oldest first, so back() is the
  // latest.
  std::vector<std::string> shortMessages() const {
    std::vector<std::string> out;
    for (const auto& m : ui_.alerts->messages()) out.push_back(m.text);
    return out;
  }

  RecordingPresentation ui_;
  std::shared_ptr<NavigationController> stack_;
};

// Each name the dispatcher opens must build a real screen whose class name is that name and which
// keeps the arguments it was given. threadId 3 is passed to every screen only to check that
// arguments are stored.
TEST_F(ForumScreensTest, DispatcherScreensAreRealOnes) {
  for (const char* name : {screens::kForumHome, screens::kForumMentioned, screens::kForum, screens::kThread,
                           screens::kMessageHome, screens::kMessagePost}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ScreenRegistry::shared().isPlaceholder(name));
    auto screen = ScreenRegistry::shared().make(name, {{"threadId", 3}});
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->className(), name);
    EXPECT_EQ(screen->argument("threadId"), 3);
  }
}

TEST_F(ForumScreensTest, NewMessageWarnsInOrderAndSendsNothing) {
  struct Case {
    std::string recipient, subject, body, warning;
  };
  // The cases follow the order of the checks. The recipient is checked first, so case two still
  // gets the recipient warning even though it has a subject and a body. Text made only of spaces,
  // tabs or newlines counts as empty.
  const std::vector<Case> cases = {
      {" \n ", "", "", "message_edit_norecipient_warning"},
      {"", "subject", "body", "message_edit_norecipient_warning"},
      {"ann", "  ", "", "message_edit_nosubject_warning"},
      {"ann", "subject", " \t", "message_edit_nocontent_warning"},
  };
  auto screen = make<LCMessagePostScreen>(screens::kMessagePost);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    EXPECT_FALSE(screen->send(c.recipient, c.subject, c.body));
    ASSERT_FALSE(shortMessages().empty());
    EXPECT_EQ(shortMessages().back(), LMResourceHelper::localizedString(c.warning));
    // The key must localize to a non-empty text, or the equality just above would also hold when
    // no warning is shown.
    EXPECT_FALSE(LMResourceHelper::localizedString(c.warning).empty());
  }
  // The drain lets any request that was deferred to the main queue go out before the count is
  // taken.
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(ForumScreensTest, NewMessageSendsTrimmedPostsDoneAndCloses) {
  // A null data part is enough for a send to succeed.
  on("POST", "/api/v1/message/", "null");
  int done = 0;
  ScopedObserver observer(NotificationCenter::defaultCenter(), LCMessageSendDoneNotification,
                                [&](const Notification& n) {
                                  // The done notification carries no userInfo and is posted once
                                  // for each successful send.
                                  EXPECT_TRUE(n.userInfo.empty());
                                  ++done;
                                });
  auto screen = make<LCMessagePostScreen>(screens::kMessagePost);
  // The screen is presented inside its own navigation controller, so its closing can be seen as
  // the stack's presentedViewController becoming empty.
  stack_->presentViewController(std::make_shared<NavigationController>(screen), false);
  ASSERT_TRUE(stack_->presentedViewController());

  await([&](auto block) { EXPECT_TRUE(screen->send("  ann ", " Hello ", "\n body \n", block)); });
  const auto request = service_.requests().back();
  // Recipient, subject and body are trimmed of surrounding whitespace, including newlines, before
  // they become form fields.
  EXPECT_EQ(request.formField("recipient"), "ann");
  EXPECT_EQ(request.formField("subject"), "Hello");
  EXPECT_EQ(request.formField("body"), "body");
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(screen->isClosed());
  EXPECT_FALSE(stack_->presentedViewController());
  EXPECT_FALSE(ui_.alerts->isLoadingVisible());
}

TEST_F(ForumScreensTest, NewMessageErrorIsShownAndTheScreenStays) {
  // HTTP 200 with a non-zero status_code is still a failure. The error code comes from
  // status_code, and msg becomes the alert's message.
  service_.on("POST", "/api/v1/message/",
              ScriptedResponse{200, {}, R"({"status_code":404,"msg":"收件人不存在","data":null})"});
  int done = 0;
  ScopedObserver observer(NotificationCenter::defaultCenter(), LCMessageSendDoneNotification,
                                [&](const Notification&) { ++done; });
  auto screen = make<LCMessagePostScreen>(screens::kMessagePost);
  stack_->presentViewController(std::make_shared<NavigationController>(screen), false);
  OptionalError error;
  await([&](auto block) { screen->send("nobody", "Hi", "Hello", block); }, &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 404);
  ASSERT_TRUE(ui_.alerts->lastAlert());
  EXPECT_EQ(ui_.alerts->lastAlert()->message(), "收件人不存在");
  // On failure no done notification is posted, and the screen stays presented so the user can
  // correct the form.
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(screen->isClosed());
  EXPECT_TRUE(stack_->presentedViewController());
}

TEST_F(ForumScreensTest, MessageSearchPicksItsTargetAndPagesFromOne) {
  // With ipp 1 and total 2 the search has two pages, so after page 1 there is a next page.
  on("GET", "/api/v1/message/search/", R"({"ipp":1,"total":2,"messages":[{"id":5}]})");
  auto home = make<LCMessageHomeScreen>(screens::kMessageHome, {{"type", 1}});
  EXPECT_EQ(home->type(), 1);
  LCMessageSearch& search = home->search();

  // A leading @ chooses the user target. Everything after it, including the literal
  // "&target=subject", is sent as q and does not become a separate parameter.
  await([&](auto block) { search.search("@ann&target=subject", block); });
  auto r = service_.requests().back();
  EXPECT_EQ(r.queryParam("q"), "ann&target=subject");
  EXPECT_EQ(r.queryParam("target"), "user");
  EXPECT_EQ(r.queryParam("page"), "1");
  EXPECT_TRUE(search.hasNextPage());

  // Page 2 answers with id 5 again. The search keeps a single 5, so the results are 5 and 6, and 2
  // pages of 1 cover the total of 2.
  on("GET", "/api/v1/message/search/", R"({"ipp":1,"total":2,"messages":[{"id":5},{"id":6}]})");
  await([&](auto block) { search.loadNextPage(block); });
  EXPECT_EQ(service_.requests().back().queryParam("page"), "2");
  ASSERT_EQ(search.results().size(), 2u);  // 5 was shown already
  EXPECT_EQ(search.results()[1].message_id, 6);
  EXPECT_FALSE(search.hasNextPage());

  // An @ that is not at the start leaves the target as subject. A new search starts again at page
  // 1 and replaces the old results; the size is 2 because the scripted answer still holds two
  // messages.
  await([&](auto block) { search.search("word@mail", block); });
  r = service_.requests().back();
  EXPECT_EQ(r.queryParam("q"), "word@mail");
  EXPECT_EQ(r.queryParam("target"), "subject");
  EXPECT_EQ(r.queryParam("page"), "1");
  EXPECT_EQ(search.results().size(), 2u);  // the new search's page, not added to the old
  EXPECT_TRUE(search.hasNextPage());
  EXPECT_TRUE(ui_.alerts->alerts().empty());
}

TEST_F(ForumScreensTest, MessageSearchWithoutResultOrErrorShowsParameterError) {
  // The data is a list, which is neither a page nor an error answer.
  on("GET", "/api/v1/message/search/", "[]");
  LCMessageSearch search;
  OptionalError error;
  await([&](auto block) { search.search("hello", block); }, &error);
  // The completion reports no error, yet the fixed alert text is shown and no results are kept.
  EXPECT_FALSE(error);
  ASSERT_TRUE(ui_.alerts->lastAlert());
  EXPECT_EQ(ui_.alerts->lastAlert()->message(), "paramater error!");
  EXPECT_TRUE(search.results().empty());
}

TEST_F(ForumScreensTest, PostEditLimitCutsAtCodePointBoundary) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string name, text;
    bool cut;
    size_t units;  // of the result
  };
  // The limit is 4096 UTF-16 units. 4095 a's plus the emoji make 4097 units; cutting at 4096 would
  // split the surrogate pair, so the whole emoji goes and 4095 units remain. With 4094 a's, the
  // emoji ends exactly at 4096 and only the b is dropped. Each Chinese character is three UTF-8
  // bytes but one unit, so 4100 of them become 4096.
  const std::vector<Case> cases = {
      {"at the limit", std::string(4096, 'a'), false, 4096},
      {"one over", std::string(4097, 'a'), true, 4096},
      {"pair across the limit", std::string(4095, 'a') + emoji, true, 4095},
      {"pair just inside", std::string(4094, 'a') + emoji + "b", true, 4096},
      {"Chinese counts one each", std::string() + [] {
         std::string s;
         for (int i = 0; i < 4100; ++i) s += "字";
         return s;
       }(),
       true, 4096},
  };
  // Editor for post 71 without a save callback. Only textDidChange is used here, so no service
  // answer is scripted.
  LCPostEditor editor(71, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts are counted per case: a cut adds exactly one, and text within the limit adds none.
    const size_t alertsBefore = ui_.alerts->alerts().size();
    const std::string out = editor.textDidChange(c.text, false);
    // The limit alert reaches the presenter through the main queue, so the queue is drained before
    // counting.
    MainQueue::shared()->drain();
    EXPECT_EQ(toUnicode(out).length(), static_cast<int32_t>(c.units));
    // rfind at position 0 checks that the result is a byte prefix of the input. The round trip
    // through UTF-16 then checks that the cut did not leave a broken UTF-8 sequence.
    EXPECT_EQ(c.text.rfind(out, 0), 0u);  // a prefix, valid UTF-8
    EXPECT_EQ(toUTF8(toUnicode(out)), out);
    EXPECT_EQ(ui_.alerts->alerts().size(), alertsBefore + (c.cut ? 1 : 0));
  }
  // The last alert comes from the Chinese case. It has the tips title, the out-of-limit message
  // and one confirm button.
  auto alert = ui_.alerts->lastAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), LMResourceHelper::localizedString("alert_tips"));
  EXPECT_EQ(alert->message(), LMResourceHelper::localizedString("alert_words_outlimit"));
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{LMResourceHelper::localizedString("button_confirm")});
  // An unfinished composition is left alone.
  EXPECT_EQ(editor.textDidChange(std::string(5000, 'a'), true).size(), 5000u);
}

TEST_F(ForumScreensTest, PostEditRefusesEmptyAndSendsTheEdit) {
  on("PUT", "/api/v1/forum/post/71/", R"({"id":71})");
  std::vector<std::string> edited;
  LCPostEditor editor(71, [&](const std::string& body) { edited.push_back(body); });
  // Blank text is refused before any request, with the no-content warning as a short message.
  EXPECT_FALSE(editor.save(" \n"));
  ASSERT_FALSE(shortMessages().empty());
  EXPECT_EQ(shortMessages().back(), LMResourceHelper::localizedString("post_nocontent_warning"));
  MainQueue::shared()->drain();
  EXPECT_EQ(service_.requestCount(), 0u);

  // save returns true at once. The PUT and the closing happen later, so the test waits for
  // isClosed. The body is sent and handed to the callback exactly as typed, markdown included.
  EXPECT_TRUE(editor.save("**new** body"));
  ASSERT_TRUE(waitFor([&] { return editor.isClosed(); }));
  EXPECT_EQ(service_.requests().back().formField("body"), "**new** body");
  EXPECT_EQ(edited, std::vector<std::string>{"**new** body"});
}

TEST_F(ForumScreensTest, ThreadLoadsPagesRendersBodiesAndStopsAtTheEnd) {
  // With ipp 2 and total 3 the thread has two pages. Bodies are markdown rendered into styled
  // text.
  on("GET", "/api/v1/forum/thread/7/post/",
     R"js({"ipp":2,"total":3,"posts":[{"id":1,"body":"**bold** and *em*"},{"id":2,"body":"[a](https://x.test/)"}]})js");
  // A thread object argument gives both the id and the title; compare the bare threadId used for
  // thread 9 below.
  auto screen = make<LCThreadScreen>(screens::kThread, {{"thread", {{"id", 7}, {"title", "Hello"}}}});
  EXPECT_EQ(screen->threadId(), 7);
  EXPECT_EQ(screen->title(), "Hello");
  await([&](auto block) { screen->loadNextPage(block); });
  ASSERT_EQ(screen->posts().size(), 2u);
  ASSERT_TRUE(screen->posts()[0].attributedBody);
  const StyledText& first = *screen->posts()[0].attributedBody;
  EXPECT_EQ(first.plainText(), "bold and em");
  // The first character comes from the **bold** span and the last from the *em* span.
  EXPECT_TRUE(first.attributesAt(0).font->bold);
  EXPECT_TRUE(first.attributesAt(first.length() - 1).font->oblique);
  EXPECT_EQ(screen->posts()[1].attributedBody->attributesAt(0).link, "https://x.test/");
  EXPECT_TRUE(screen->hasNextPage());

  // Page 2 repeats post 2 (a post came in meanwhile) and is the last.
  on("GET", "/api/v1/forum/thread/7/post/", R"({"ipp":2,"total":3,"posts":[{"id":2},{"id":3,"body":"c"}]})");
  await([&](auto block) { screen->loadNextPage(block); });
  // The thread asks with page only, without ipp.
  EXPECT_EQ(service_.requests().back().query, "page=2");
  // Post 2 comes back on page 2 and is merged away, leaving posts 1, 2 and 3.
  ASSERT_EQ(screen->posts().size(), 3u);
  EXPECT_EQ(screen->posts()[2].post_id, 3);
  EXPECT_FALSE(screen->hasNextPage());
  const size_t sent = service_.requestCount();
  // After the last page, loadNextPage still completes but sends nothing.
  await([&](auto block) { screen->loadNextPage(block); });
  EXPECT_EQ(service_.requestCount(), sent);

  // Changing a post renders its new body again. The heading marker is dropped and its following
  // space stays.
  screen->postDidChange(3, "# title");
  EXPECT_EQ(screen->posts()[2].attributedBody->plainText(), " title");

  // Switching the order empties the list and starts again at page 1, with the reverse flag in the
  // query.
  screen->setReverse(true);
  EXPECT_TRUE(screen->posts().empty());
  await([&](auto block) { screen->loadNextPage(block); });
  EXPECT_EQ(service_.requests().back().query, "page=1&reverse");
}

TEST_F(ForumScreensTest, ThreadErrorsAreShown) {
  service_.on("GET", "/api/v1/forum/thread/9/post/",
              ScriptedResponse{200, {}, R"({"status_code":404,"msg":"帖子不存在","data":null})"});
  auto screen = make<LCThreadScreen>(screens::kThread, {{"threadId", 9}});
  OptionalError error;
  await([&](auto block) { screen->loadNextPage(block); }, &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(ui_.alerts->lastAlert()->message(), "帖子不存在");
  // A failed page does not count as loaded, so it can be asked for again.
  EXPECT_TRUE(screen->hasNextPage());  // may be tried again

  // A thread screen made without an id asks for nothing.
  auto empty = make<LCThreadScreen>(screens::kThread);
  const size_t sent = service_.requestCount();
  // The error variable is reused; the block overwrites it with this call's result.
  await([&](auto block) { empty->loadNextPage(block); }, &error);
  ASSERT_TRUE(error);
  // -1000 is the error the screen gives when it has no thread id to ask for.
  EXPECT_EQ(error->code, -1000);
  EXPECT_EQ(service_.requestCount(), sent);
}

TEST_F(ForumScreensTest, ForumHomeListsTheSelectedForumsThreads) {
  on("GET", "/api/v1/forum/2/thread/", R"({"ipp":20,"total":1,"threads":[{"id":20}]})");
  on("GET", "/api/v1/forum/1/thread/", R"({"ipp":20,"total":1,"threads":[{"id":10}]})");
  // Index 1 selects the second forum, id 2, so the first load asks for forum 2's threads. With ipp
  // 20 and total 1 there is no further page.
  auto home = make<LCForumHomeScreen>(
      screens::kForumHome, {{"index", 1}, {"forums", Json::array({{{"id", 1}, {"slug", "uses"}}, {{"id", 2}}})}});
  ASSERT_EQ(home->forums().size(), 2u);
  EXPECT_EQ(home->selectedIndex(), 1u);
  await([&](auto block) { home->loadNextPage(block); });
  ASSERT_EQ(home->threads().size(), 1u);
  EXPECT_EQ(home->threads()[0].thread_id, 20);
  EXPECT_FALSE(home->hasNextPage());

  // Selecting another forum clears the threads; the next load asks for that forum's threads from
  // its first page.
  home->selectForumAtIndex(0);
  EXPECT_TRUE(home->threads().empty());
  await([&](auto block) { home->loadNextPage(block); });
  EXPECT_EQ(service_.requests().back().path, "/api/v1/forum/1/thread/");
  EXPECT_EQ(home->threads()[0].thread_id, 10);
}

TEST_F(ForumScreensTest, ForumBySlugLoadsTheForumListWhenNotCached) {
  // The forum list answer is a bare array. The slug "methods" is found in it, which gives id 3 and
  // title "M".
  on("GET", "/api/v1/forum/", R"([{"id":1,"slug":"uses","title":"Uses"},{"id":3,"slug":"methods","title":"M"}])");
  on("GET", "/api/v1/forum/3/thread/", R"({"ipp":20,"total":1,"threads":[{"id":30}]})");
  auto forum = make<LCForumScreen>(screens::kForum, {{"slug", "methods"}});
  EXPECT_FALSE(forum->forum());
  // The first screen has no forum yet, so loading fetches the list and then the threads.
  await([&](auto block) { forum->loadNextPage(block); });
  ASSERT_TRUE(forum->forum());
  EXPECT_EQ(forum->forum()->forum_id, 3);
  EXPECT_EQ(forum->title(), "M");
  ASSERT_EQ(forum->threads().size(), 1u);

  // Now cached: a new screen goes straight to the threads.
  auto again = make<LCForumScreen>(screens::kForum, {{"slug", "methods"}});
  ASSERT_TRUE(again->forum());
  const size_t sent = service_.requestCount();
  await([&](auto block) { again->loadNextPage(block); });
  EXPECT_EQ(service_.requestCount(), sent + 1);

  OptionalError error;
  auto unknown = make<LCForumScreen>(screens::kForum, {{"slug", "nope"}});
  // A slug that matches no forum ends with the same -1000 error as a thread screen without an id.
  await([&](auto block) { unknown->loadNextPage(block); }, &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -1000);
}

TEST_F(ForumScreensTest, MentionedListsRepliedPostsRendered) {
  // The mentioned posts come as a bare array, asked for with the query "mine", and their bodies
  // are rendered like thread posts.
  on("GET", "/api/v1/forum/post/", R"([{"id":5,"body":"__strong__"}])");
  auto screen = make<LCForumMentionedScreen>(screens::kForumMentioned);
  await([&](auto block) { screen->load(block); });
  EXPECT_EQ(service_.requests().back().query, "mine");
  ASSERT_EQ(screen->posts().size(), 1u);
  EXPECT_EQ(screen->posts()[0].attributedBody->plainText(), "strong");
}

TEST_F(ForumScreensTest, MessageHomePagesConversations) {
  // The message home sends ipp 20 and page 1. A total of 21 leaves a second page.
  on("GET", "/api/v1/message/", R"({"ipp":20,"total":21,"messages":[{"id":1},{"id":2}]})");
  auto home = make<LCMessageHomeScreen>(screens::kMessageHome);
  await([&](auto block) { home->loadNextPage(block); });
  auto r = service_.requests().back();
  EXPECT_EQ(r.queryParam("ipp"), "20");
  EXPECT_EQ(r.queryParam("page"), "1");
  EXPECT_EQ(home->messages().size(), 2u);
  EXPECT_TRUE(home->hasNextPage());
  // A reload asks for page 1 again and replaces the list rather than adding to it, so the count
  // stays at 2.
  await([&](auto block) { home->reload(block); });
  EXPECT_EQ(service_.requests().back().queryParam("page"), "1");
  EXPECT_EQ(home->messages().size(), 2u);
}

}  // namespace
}  // namespace lum
