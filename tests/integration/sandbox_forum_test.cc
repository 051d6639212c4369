// Forums, threads, posts, private messages and the blacklist against the
// sandbox: a thread posted with markdown reads back as styled text, and the
// sandbox enforces who may edit a post and who may receive a message.
#include <gtest/gtest.h>

#include "integration/sandbox_fixture.h"
#include "lum/api/lum_api_client.h"
#include "lum/community/lc_thread_screens.h"
#include "lum/ui/screen_names.h"
#include "lum/ui/screen_registry.h"

namespace lum::test {
namespace {

using Done = std::function<void(std::string)>;

// Turns an optional error into the strings the tests compare against: "ok" when it is empty,
// otherwise "error " and the numeric code, so a 403 reads as "error 403".
std::string errorText(const OptionalError& e) { return e ? "error " + std::to_string(e->code) : "ok"; }

// Adapts a Done to the client's result block. A failed call reports errorText(e), which still
// reads "ok" if no error object came with it; a call that did not fail reports "ok" whatever e
// holds.
LumResultBlock result(Done done) {
  return [done](bool failed, const OptionalError& e) { done(failed ? errorText(e) : "ok"); };
}

// The body has CRLF line breaks, a heading, bold and italic words, a reference-style link whose
// target is defined on the last line, and a bulleted item; the first test checks each of these in
// the styled text.
constexpr const char* kMarkdown =
    "# Week one\r\n\r\n**Review** the *new* words with [the guide][1].\r\n\r\n - every day\r\n\r\n"
    "[1]: https://www.lumio.test/guide/";

// The three forum tests share this fixture: SetUp inits the shared client, then each test signs
// users up or in and waits for every answer through run, page or currentUserId.
class SandboxForumTest : public SandboxTest {
 protected:
  // The app's first request fetches the CSRF cookie every write echoes.
  void SetUp() override {
    // The init result is thrown away and d("") only ends the wait, so a failed init shows up only
    // when later writes fail.
    run([&](Done d) { client().initWithBlock([d](int64_t, const OptionalError&) { d(""); }); });
  }
  // Every call goes through the one shared client, so each sign-up or sign-in changes which user
  // the calls after it act as.
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }
  // Blocks until the call hands its string to Done and returns that string.
  std::string run(const std::function<void(Done)>& call) { return await<std::string>(call); }

  // Password and both confirmations are name + "-pw", which signIn relies on. An ASSERT inside
  // this void helper only returns from the helper, so the test keeps going after a failed sign-up.
  void signUp(const std::string& name) {
    ASSERT_EQ(run([&](Done d) { client().registWithUsername(name, name + "-pw", name + "-pw", name + "@lumio.test", result(d)); }),
              "ok");
  }
  // Logs in with the password signUp derived from the name.
  void signIn(const std::string& name) {
    ASSERT_EQ(run([&](Done d) { client().loginWithUsername(name, name + "-pw", std::nullopt, result(d)); }), "ok");
  }
  // Runs one paged request and returns its page. An error is recorded as a non-fatal failure with
  // its code, and the page is still handed back, so the caller's ASSERT_TRUE decides what happens
  // next.
  template <class T>
  std::optional<LMObjectsModel<T>> page(const std::function<void(LumPagedBlock<T>)>& call) {
    using Page = std::optional<LMObjectsModel<T>>;
    return await<Page>([&](std::function<void(Page)> done) {
      call([done](Page p, const OptionalError& e) {
        EXPECT_FALSE(e) << errorText(e);
        done(std::move(p));
      });
    });
  }
  // The signed-in user's id.
  int64_t currentUserId() {
    // Returns 0 when no model comes back or the model has no user_id; the message test asserts the
    // ids are non-zero.
    return await<int64_t>([&](std::function<void(int64_t)> done) {
      client().loadUserWithBlock([done](ModelResult<LMUser> r, const OptionalError&) {
        done(r.model() ? r.model()->user_id.value_or(0) : 0);
      });
    });
  }
};

// Posts a markdown thread, checks that forum 2 refuses new threads, then opens the thread through
// its screen, checks how the body renders, and searches for it.
TEST_F(SandboxForumTest, ThreadPostedWithMarkdownReadsBackAsStyledText) {
  signUp("alice");
  ASSERT_EQ(run([&](Done d) { client().postThreadWithForum_id(1, "Study plan", kMarkdown, result(d)); }), "ok");
  // The Q&A forum takes no threads.
  EXPECT_EQ(run([&](Done d) { client().postThreadWithForum_id(2, "Q", "body", result(d)); }), "error 403");

  // Page 1 of forum 1 should hold only this test's thread, because the post to forum 2 was
  // refused.
  auto threads = page<LCThread>([&](auto b) { client().threadsForForumId(1, 1, b); });
  ASSERT_TRUE(threads);
  ASSERT_EQ(threads->objects.size(), 1u);
  const LCThread& thread = threads->objects[0];
  EXPECT_EQ(thread.title, "Study plan");
  ASSERT_TRUE(thread.thread_id);
  EXPECT_TRUE(thread.lastPostTime());

  // Builds the thread screen from the thread's JSON. dynamic_pointer_cast yields null if the
  // registry makes some other screen type, and the next assertion catches that.
  auto screen = std::dynamic_pointer_cast<LCThreadScreen>(
      ScreenRegistry::shared().make(screens::kThread, {{"thread", thread.json()}}));
  ASSERT_TRUE(screen);
  // An empty OptionalError from loadNextPage means the first page of posts loaded.
  ASSERT_FALSE(await<OptionalError>([&](auto done) { screen->loadNextPage(done); }));
  ASSERT_EQ(screen->posts().size(), 1u);
  const LCPost& post = screen->posts()[0];
  EXPECT_EQ(post.body, kMarkdown);  // stored as written
  ASSERT_TRUE(post.attributedBody);
  const StyledText& body = *post.attributedBody;
  // The heading marker becomes a leading space, the bold and italic markers and the link target
  // disappear, each blank-line paragraph break becomes one newline, and the list dash becomes a
  // middle dot.
  EXPECT_EQ(body.plainText(), " Week one\nReview the new words with the guide.\n \u00B7 every day");
  // Offset 1 is the "W" of the heading, which gets a bold font family.
  EXPECT_EQ(body.attributesAt(1).font->family, "Helvetica-Bold");
  // Offsets are lengths of the text before the spot: " Week one\n" is 10 units long, so review is
  // 10, the "R" of "Review".
  const int32_t review = toUnicode(" Week one\n").length();
  EXPECT_TRUE(body.attributesAt(review).font->bold);
  // The prefix is 10 + 26 units, so guide is 36, the first letter of the link text "the guide".
  const int32_t guide = toUnicode(" Week one\nReview the new words with ").length();
  EXPECT_EQ(body.attributesAt(guide).link, "https://www.lumio.test/guide/");
  EXPECT_TRUE(screen->posts()[0].postDate());

  // The search finds it by a title part, and "%" is no wildcard.
  auto found = page<LCThread>([&](auto b) { client().searchThreadsForTarget("plan", 1, 1, b); });
  // "plan" matches only part of the title "Study plan".
  ASSERT_TRUE(found);
  EXPECT_EQ(found->objects.size(), 1u);
  // A literal "%" matches no title, so the page comes back present but empty rather than listing
  // every thread.
  auto none = page<LCThread>([&](auto b) { client().searchThreadsForTarget("%", std::nullopt, 1, b); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->objects.empty());
}

// Alice posts a thread in forum 3 and edits its topic post. Bob, signed up afterwards and so the
// current user, is refused the edit but may reply, and alice then finds his reply among her
// replied threads.
TEST_F(SandboxForumTest, OnlyTheAuthorEditsAndRepliesReachTheAuthor) {
  signUp("alice");
  ASSERT_EQ(run([&](Done d) { client().postThreadWithForum_id(3, "Hello", "first", result(d)); }), "ok");
  // There is exactly one thread across the recent list, the one just posted.
  auto threads = page<LCThread>([&](auto b) { client().recentThreadsForPage(1, b); });
  ASSERT_TRUE(threads && threads->objects.size() == 1);
  // topic_post_id is the post that both the edits and the reply target.
  const std::optional<int64_t> topic = threads->objects[0].topic_post_id;
  ASSERT_TRUE(topic);
  // The callback reports only errorText, so an empty error reads "ok" whatever payload comes back.
  EXPECT_EQ(run([&](Done d) {
              client().editPostWithPost_id(topic, "**edited**", [d](const std::optional<Json>&, const OptionalError& e) {
                d(errorText(e));
              });
            }),
            "ok");

  // Signing up bob makes him the current user, so the next edit is made as bob.
  signUp("bob");
  EXPECT_EQ(run([&](Done d) {
              client().editPostWithPost_id(topic, "hijacked", [d](const std::optional<Json>&, const OptionalError& e) {
                d(errorText(e));
              });
            }),
            "error 403");
  // Reports the reply's body so the check also proves the server echoed the text back; "nothing"
  // tells a missing model apart from an empty body.
  EXPECT_EQ(run([&](Done d) {
              client().replyPostWithPost_id(topic, "welcome", [d](ModelResult<LCPost> r, const OptionalError& e) {
                d(e ? errorText(e) : r.model() ? r.model()->body.value_or("") : "nothing");
              });
            }),
            "welcome");

  // The listing is expected newest first, with true passed as the third argument.
  auto posts = page<LCPost>([&](auto b) { client().postsForThreadId(threads->objects[0].thread_id, 1, true, b); });
  ASSERT_TRUE(posts);
  ASSERT_EQ(posts->objects.size(), 2u);
  EXPECT_EQ(posts->objects[0].body, "welcome");  // newest first
  // The edit replaced the stored body, and the markdown is kept exactly as written.
  EXPECT_EQ(posts->objects[1].body, "**edited**");

  // Back as alice, the replied list must hold only bob's reply; the bodies are joined with ";", so
  // "welcome;" means one post.
  signIn("alice");
  const std::string replied = run([&](Done d) {
    client().myRepliedThreadsWithBlock([d](ModelResult<LCPost> r, const OptionalError& e) {
      if (e) return d(errorText(e));
      std::string bodies;
      if (r.array())
        for (const LCPost& p : *r.array()) bodies += p.body.value_or("") + ";";
      d(bodies);
    });
  });
  EXPECT_EQ(replied, "welcome;");
}

// A send fails with 404 when any recipient is unknown. A message to alice opens one conversation
// that both can search and reply to. The blacklist decides whether bob may send, and deleting the
// conversation empties the list.
TEST_F(SandboxForumTest, MessagesNeedExistingRecipientsAndHonourTheBlacklist) {
  signUp("alice");
  // Asked right after a sign-up, currentUserId gives that new user's id; bob's sign-up then
  // switches the session to him.
  const int64_t alice = currentUserId();
  signUp("bob");
  const int64_t bob = currentUserId();
  ASSERT_NE(alice, 0);
  ASSERT_NE(bob, alice);

  EXPECT_EQ(run([&](Done d) { client().sendNewMessageWithRecipient({"nobody"}, "Hi", "there", result(d)); }),
            "error 404");
  // One unknown name among known recipients fails the whole send.
  EXPECT_EQ(run([&](Done d) { client().sendNewMessageWithRecipient({"alice", "ghost"}, "Hi", "x", result(d)); }),
            "error 404");
  // The subject holds "+" and "&", and the subject search below must match them literally.
  ASSERT_EQ(run([&](Done d) { client().sendNewMessageWithRecipient({"alice"}, "C++ & you", "hello", result(d)); }),
            "ok");

  // Bob's list at 20 per page, page 1: one conversation, with alice as the participant.
  auto mine = page<LCMessage>([&](auto b) { client().getAllMessagesWithIpp(20, 1, b); });
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->objects.size(), 1u);
  const LCMessage& conversation = mine->objects[0];
  ASSERT_TRUE(conversation.participant);
  EXPECT_EQ(conversation.participant->username, "alice");
  EXPECT_TRUE(conversation.getUpdateTime());

  // The partial username "ali" finds the conversation in a user search.
  auto byUser = page<LCMessage>([&](auto b) { client().searchMessageWithquery("ali", LCMessageSearchTargetIsUser, 1, b); });
  ASSERT_TRUE(byUser);
  EXPECT_EQ(byUser->objects.size(), 1u);
  // The subject search succeeds only if "+" and "&" reach the server intact.
  auto bySubject =
      page<LCMessage>([&](auto b) { client().searchMessageWithquery("C++ &", LCMessageSearchTargetIsSubject, 1, b); });
  ASSERT_TRUE(bySubject);
  EXPECT_EQ(bySubject->objects.size(), 1u);

  signIn("alice");
  // Alice replies using the message id read from bob's side of the conversation.
  ASSERT_EQ(run([&](Done d) { client().replyMessageWithMessageID(conversation.message_id, "hi bob", result(d)); }),
            "ok");
  // The original message comes first among the replies, then alice's; bodies are joined with ";".
  const std::string replies = run([&](Done d) {
    client().getAllRepliesWithMessageID(conversation.message_id, [d](ModelResult<LCMessageReply> r, const OptionalError& e) {
      if (e) return d(errorText(e));
      std::string bodies;
      if (r.array())
        for (const auto& reply : *r.array()) bodies += reply.body.value_or("") + ";";
      d(bodies);
    });
  });
  EXPECT_EQ(replies, "hello;hi bob;");

  // Alice blocks bob: his next message is refused until she lifts it.
  const std::string bobId = std::to_string(bob);
  // The blacklist takes the user id as a decimal string.
  ASSERT_EQ(run([&](Done d) { client().addBlackListWithUserId(bobId, result(d)); }), "ok");
  // Reports "blocked", "free" or the error text for bob on the current user's blacklist; both
  // calls run while alice is signed in.
  auto blocked = [&] {
    return run([&](Done d) {
      client().userExistInBlackList(bobId, [d](bool b, const OptionalError& e) { d(e ? errorText(e) : b ? "blocked" : "free"); });
    });
  };
  EXPECT_EQ(blocked(), "blocked");
  signIn("bob");
  // While he is blocked, bob's message to alice is refused with 403.
  EXPECT_EQ(run([&](Done d) { client().sendNewMessageWithRecipient({"alice"}, "Again", "x", result(d)); }), "error 403");
  signIn("alice");
  ASSERT_EQ(run([&](Done d) { client().removeFromBlacklistWithUserId(bobId, result(d)); }), "ok");
  EXPECT_EQ(blocked(), "free");
  // An id that matches no user cannot be blacklisted and is refused with 404.
  EXPECT_EQ(run([&](Done d) { client().addBlackListWithUserId("999999", result(d)); }), "error 404");

  // Alice deletes the conversation, and her list then comes back present but empty.
  ASSERT_EQ(run([&](Done d) { client().deleteMessageWithID(conversation.message_id, result(d)); }), "ok");
  auto after = page<LCMessage>([&](auto b) { client().getAllMessagesWithIpp(20, 1, b); });
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->objects.empty());
}

}  // namespace
}  // namespace lum::test
