// The look-up flow and the word window against the service double.
#include <gtest/gtest.h>

#include "lum/model/user/lm_user.h"
#include "lum/platform/notification_center.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/recording_presenters.h"
#include "lum/vocabulary/lm_word_translation_datasource.h"
#include "lum/vocabulary/lm_word_translation_window.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// Wraps data in the success shape the client expects, status_code 0 with the payload under "data".
// The "missing" route instead answers HTTP 200 with status_code 404 and no data, so the datasource
// must treat the body's status as the failure.
std::string envelope(const Json& data) { return toJsonText(Json{{"status_code", 0}, {"data", data}}); }

// Records every dispatcher callback in arrival order, so tests can check both the sequence and the
// count. A reply that the datasource drops leaves no entry at all.
struct RecordingDispatcher : LMWordTranslationDispatcher {
  std::vector<std::string> words;  // content of each record heard, "error" for a failure
  // The applet status passed with each vocabulary callback, one entry per call, empty when none
  // was given.
  std::vector<std::optional<LMAppletStatus>> collins;
  // The size of each example list delivered, one entry per didRequestExamples call.
  std::vector<size_t> exampleCounts;
  void didRequestVocabulary(const std::optional<LMVocabulary>& vocabulary, const OptionalError& error,
                            const std::optional<LMAppletStatus>& collinsStatus) override {
    // Error is checked first, so a failure records "error" even if a vocabulary came with it. A
    // record without content records "".
    words.push_back(error ? "error" : vocabulary ? vocabulary->content.value_or("") : "none");
    collins.push_back(collinsStatus);
  }
  void didRequestExamples(const std::vector<LMExample>& examples) override { exampleCounts.push_back(examples.size()); }
};

class WordLookupTest : public test::ApiTest {
 protected:
  WordLookupTest() : ui_(installRecordingPresentation()) {
    // The look-up answers with the word it was asked for; "slow" takes a while
    // and "missing" is unknown.
    service_.on("GET", "/api/v1/lexio/search/", [](const test::RecordedRequest& r) {
      // A request with no word parameter is answered as the word "".
      const std::string word = r.queryParam("word").value_or("");
      if (word == "missing") return ScriptedResponse{200, {}, R"({"status_code":404,"msg":"没有找到"})"};
      // The id is the word's length, so "run" gets id 3, which the first test expects back as
      // vocabulary_id. learning_id 50 is the id the window's forget request targets. The
      // definition "to run fast" with pos "v." becomes the card's "v. to run fast".
      ScriptedResponse response{200, {}, envelope({{"id", word.size()},
                                                   {"learning_id", 50},
                                                   {"content", word},
                                                   {"sense_id", 0},
                                                   {"definitions", {{"en", {{{"pos", "v."}, {"defn", "to " + word + " fast"}}}}}}})};
      // The 600 ms delay lets a later request for another word answer first, so tests can observe
      // an out-of-order reply.
      if (word == "slow") response.delay = std::chrono::milliseconds(600);
      return response;
    });
    // Always two examples, one without an annotation. Both the dispatcher count and the card's
    // example list expect 2.
    service_.on("GET", "/api/v1/lexio/example/sys/",
                ScriptedResponse{200, {}, envelope(Json::array({{{"id", 1}, {"annotation", "a"}}, {{"id", 2}}}))});
  }
  // Stores user 42 as the signed-in user. Tests that skip this call check that no examples are
  // requested.
  void signIn() {
    LMUser user;
    user.user_id = 42;
    user.username = "ann";
    LMUserInfoStore::storeUser(user, true);
  }
  // Counts recorded requests whose path equals the given one. A look-up for any word counts under
  // the same search path.
  size_t requestsTo(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : service_.requests()) n += r.path == path;
    return n;
  }

  RecordingPresentation ui_;
  // The shared instance, so the current vocabulary and delegates live across calls within a test.
  // The window test reads the same instance back through sharedInstance().
  std::shared_ptr<LMWordTranslationDatasource> datasource_ = LMWordTranslationDatasource::sharedInstance();
  std::shared_ptr<RecordingDispatcher> dispatcher_ = std::make_shared<RecordingDispatcher>();
};

TEST_F(WordLookupTest, LooksTheWordUpAndLoadsExamplesForASignedInUser) {
  signIn();
  LMAppletStatus collins;
  collins.code_name = "collins";
  collins.state = 1;
  // The stored collins status with state 1 is what the dispatcher later receives alongside the
  // vocabulary.
  LMUserInfoStore::storeAppletStatus(collins, nullptr);
  datasource_->addDelegate(dispatcher_);
  datasource_->setWord("run");
  std::vector<bool> completions;
  // Looks up the word and then, for the signed-in user, loads examples. The wait ends only once
  // the examples callback has arrived.
  datasource_->loadVocabularyWithMoreData(true, [&](bool done) { completions.push_back(done); });
  ASSERT_TRUE(waitFor([&] { return !dispatcher_->exampleCounts.empty(); }));
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_EQ(dispatcher_->words, std::vector<std::string>{"run"});
  ASSERT_TRUE(dispatcher_->collins.at(0));
  EXPECT_EQ(dispatcher_->collins[0]->state, 1);
  EXPECT_EQ(dispatcher_->exampleCounts, std::vector<size_t>{2});
  // The examples request carries the id the double gave "run" (its length, 3).
  EXPECT_EQ(service_.requests().back().queryParam("vocabulary_id"), "3");
  ASSERT_TRUE(datasource_->vocabulary());
  EXPECT_EQ(datasource_->vocabulary()->content, "run");

  // A failed look-up reaches the dispatchers; the record stays.
  datasource_->setWord("missing");
  completions.clear();
  datasource_->loadVocabularyWithMoreData(true, [&](bool done) { completions.push_back(done); });
  ASSERT_TRUE(waitFor([&] { return completions.size() == 1; }));
  EXPECT_EQ(dispatcher_->words, (std::vector<std::string>{"run", "error"}));
  EXPECT_EQ(datasource_->vocabulary()->content, "run");
  // Still only the one examples request from before, so a failed look-up does not load examples.
  EXPECT_EQ(requestsTo("/api/v1/lexio/example/sys/"), 1u);
}

TEST_F(WordLookupTest, EmptyWordsAndSignedOutUsersSendNothing) {
  std::vector<bool> completions;
  // No word is set yet, so the completion runs synchronously with false.
  datasource_->loadVocabularyWithMoreData(true, [&](bool done) { completions.push_back(done); });
  EXPECT_EQ(completions, std::vector<bool>{false});  // at once

  datasource_->addDelegate(dispatcher_);
  datasource_->setWord("walk");
  // No user is signed in here. The look-up still completes, and only the examples request is
  // asserted absent.
  datasource_->loadVocabularyWithMoreData(true, [&](bool done) { completions.push_back(done); });
  ASSERT_TRUE(waitFor([&] { return completions.size() == 2; }));
  // Calling loadExamples directly and draining the main queue still sends nothing for a signed-out
  // user.
  datasource_->loadExamples();
  MainQueue::shared()->drain();
  EXPECT_EQ(requestsTo("/api/v1/lexio/example/sys/"), 0u);
  EXPECT_TRUE(dispatcher_->exampleCounts.empty());
}

TEST_F(WordLookupTest, RepliesForAnEarlierWordAreDropped) {
  datasource_->addDelegate(dispatcher_);
  std::vector<std::string> blocks;
  auto record = [&](const std::optional<LMVocabulary>& v, const OptionalError&) {
    blocks.push_back(v ? v->content.value_or("") : "none");
  };
  // Both look-ups are in flight together. "fast" answers first because the double delays "slow" by
  // 600 ms.
  datasource_->requestVocabularyWithWord("slow", false, record);
  datasource_->requestVocabularyWithWord("fast", false, record);
  ASSERT_TRUE(waitFor([&] { return blocks.size() == 2; }));
  // Each block runs once, in arrival order. Only the later-requested "fast" reaches the
  // dispatchers and the stored vocabulary; the stale "slow" reply reaches only its own block.
  EXPECT_EQ(blocks, (std::vector<std::string>{"fast", "slow"}));  // each block once
  EXPECT_EQ(dispatcher_->words, std::vector<std::string>{"fast"});
  EXPECT_EQ(datasource_->vocabulary()->content, "fast");

  // A reply arriving after a reset changes nothing either.
  auto late = std::make_shared<RecordingDispatcher>();
  datasource_->requestVocabularyWithWord("slow", false, record);
  // The reset happens before the delayed reply lands. A delegate added afterwards must not hear
  // that reply.
  datasource_->resetData();
  datasource_->addDelegate(late);
  // Waiting for the third block call proves the reply did arrive and was ignored.
  ASSERT_TRUE(waitFor([&] { return blocks.size() == 3; }));
  EXPECT_FALSE(datasource_->vocabulary());
  EXPECT_TRUE(late->words.empty());
}

TEST_F(WordLookupTest, TheWindowShowsTheCardAndPostsItsNotifications) {
  signIn();
  auto window = LMWordTranslationWindow::sharedInstance();
  std::vector<std::string> posted;
  std::vector<Json> infos;
  std::vector<ScopedObserver> observers;
  for (const char* name : {LMWordTranslationViewWillAppeartNotification, LMWordTranslationViewDidDisappearNotification,
                           kDidTriggerAddWordActionNotification, kDidTriggerForgetWordActionNotification}) {
    // Each observer appends the notification's name and userInfo, so order and payload can be
    // checked together.
    observers.emplace_back(NotificationCenter::defaultCenter(), name, [&](const Notification& n) {
      posted.push_back(n.name);
      infos.push_back(n.userInfo);
    });
  }

  // Posting ShouldAppear with a word drives the window. WillAppear is already posted when the call
  // returns, as the next check shows.
  NotificationCenter::defaultCenter().post(LMWordTranslationViewShouldAppearNotificationName,
                                           {{LMWordTranslationNotificationUserInfoWordKeyName, "run"}});
  EXPECT_EQ(posted, std::vector<std::string>{LMWordTranslationViewWillAppeartNotification});
  EXPECT_TRUE(ui_.wordWindow->isWordWindowVisible());
  EXPECT_EQ(ui_.wordWindow->words(), std::vector<std::string>{"run"});
  // The card fills asynchronously. Two examples on it means both the look-up and the examples
  // request have answered.
  ASSERT_TRUE(waitFor([&] { return ui_.wordWindow->currentCard()["examples"].size() == 2; }));
  const Json card = ui_.wordWindow->currentCard();
  EXPECT_EQ(card["vocabulary"]["content"], "run");
  EXPECT_EQ(card["definition"], "v. to run fast");
  // "run" in "v. to run fast" starts after the 6 units of "v. to " and is 3 units long.
  EXPECT_EQ(card["ranges"], Json::array({Json::array({6, 3})}));
  EXPECT_FALSE(Global::sharedGlobal()->isLoadingVisible());

  // The same word again shows the window without a new look-up.
  NotificationCenter::defaultCenter().post(LMWordTranslationViewShouldAppearNotificationName,
                                           {{LMWordTranslationNotificationUserInfoWordKeyName, "run"}});
  MainQueue::shared()->drain();
  // The second post for the same word adds no search request.
  EXPECT_EQ(requestsTo("/api/v1/lexio/search/"), 1u);
  EXPECT_EQ(posted, std::vector<std::string>(2, LMWordTranslationViewWillAppeartNotification));

  // Adding succeeds with learning id 50. Forgetting sends a PUT to that id, and the double answers
  // with status_code 500.
  service_.on("POST", "/api/v1/lexio/learning/", ScriptedResponse{200, {}, envelope({{"id", 50}})});
  service_.on("PUT", "/api/v1/lexio/learning/50", ScriptedResponse{200, {}, R"({"status_code":500,"msg":"down"})"});
  window->addWord();
  ASSERT_TRUE(waitFor([&] { return posted.size() == 3; }));
  EXPECT_EQ(posted.back(), kDidTriggerAddWordActionNotification);
  EXPECT_EQ(infos.back()["vocabulary"]["content"], "run");
  window->forgetWord();  // fails: silent
  // Waits until the PUT is recorded, then drains so any notification it could post has run before
  // the count is checked.
  ASSERT_TRUE(waitFor([&] { return requestsTo("/api/v1/lexio/learning/50") == 1; }));
  MainQueue::shared()->drain();
  EXPECT_EQ(posted.size(), 3u);

  // Closing posts DidDisappear, clears the window's word and the shared datasource's vocabulary,
  // and hides the window.
  ui_.wordWindow->close();
  EXPECT_EQ(posted.back(), LMWordTranslationViewDidDisappearNotification);
  EXPECT_EQ(window->word(), "");
  EXPECT_FALSE(LMWordTranslationDatasource::sharedInstance()->vocabulary());
  EXPECT_FALSE(ui_.wordWindow->isWordWindowVisible());
}

}  // namespace
}  // namespace lum
