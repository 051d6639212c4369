// The word endpoints, the word's applets and the resolver stand-in against
// the sandbox, signed in: the study list and applet ownership read back
// through the client.
#include <gtest/gtest.h>

#include "integration/sandbox_fixture.h"
#include "lum/api/lum_api_client.h"
#include "lum/dnspod/dpd_plus.h"
#include "lum/store/lm_user_info_store.h"

namespace lum::test {
namespace {

using Done = std::function<void(std::string)>;

// Keeps only the code, so the expectations here read like "error 404". e must hold an error.
std::string errorText(const OptionalError& e) { return "error " + std::to_string(e->code); }

class SandboxWordTest : public SandboxTest {
 protected:
  // Each test starts signed in as a freshly registered "dora". An ASSERT failing here stops the
  // test body from running.
  void SetUp() override {
    // The first answer hands out the CSRF cookie every write needs.
    run([&](Done d) { client().initWithBlock([d](int64_t, const OptionalError&) { d(""); }); });
    ASSERT_EQ(run([&](Done d) {
                client().registWithUsername("dora", "dora-pw", "dora-pw", "dora@lumio.test",
                                            [d](bool failed, const OptionalError& e) { d(failed ? errorText(e) : "ok"); });
              }),
              "ok");
    ASSERT_EQ(run([&](Done d) {
                client().loadUserWithBlock([d](ModelResult<LMUser> r, const OptionalError& e) {
                  d(e ? errorText(e) : r.model() ? "ok" : "nothing");
                });
              }),
              "ok");
  }
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }
  std::string run(const std::function<void(Done)>& call) { return await<std::string>(call); }
};

TEST_F(SandboxWordTest, LookUpLearnAndForget) {
  std::optional<LMVocabulary> word;
  EXPECT_EQ(run([&](Done d) {
              client().searchWord("C++", [&, d](ModelResult<LMVocabulary> r, const OptionalError& e) {
                // Copies the model out before d runs, so word is set by the time run returns.
                if (r.model()) word = *r.model();
                d(e ? errorText(e) : "ok");
              });
            }),
            "ok");
  ASSERT_TRUE(word);
  EXPECT_EQ(word->content, "C++");
  // One highlight of length 3, the length of "C++", starting at offset 27.
  EXPECT_EQ(word->getActualVocabHighlightRanges(), (std::vector<TextRange>{{27, 3}}));
  EXPECT_EQ(run([&](Done d) {
              // A word containing '&' comes back unchanged, so it is not split as a query
              // separator.
              client().searchWord("a&b", [d](ModelResult<LMVocabulary> r, const OptionalError& e) {
                d(e ? errorText(e) : r.model()->content.value_or(""));
              });
            }),
            "a&b");
  EXPECT_EQ(run([&](Done d) {
              client().searchWord("nothing-like-it", [d](ModelResult<LMVocabulary>, const OptionalError& e) {
                d(e ? errorText(e) : "found");
              });
            }),
            "error 404");

  EXPECT_EQ(run([&](Done d) {
              client().addWord(*word, [d](const std::optional<Json>&, const OptionalError& e) { d(e ? errorText(e) : "ok"); });
            }),
            "ok");
  std::optional<LMVocabulary> learnt;
  EXPECT_EQ(run([&](Done d) {
              // After addWord, a lowercase lookup returns the learning record: it carries a
              // learning_id and reports that it came from the learning API.
              client().searchWord("c++", [&, d](ModelResult<LMVocabulary> r, const OptionalError& e) {
                if (r.model()) learnt = *r.model();
                d(e ? errorText(e) : "ok");
              });
            }),
            "ok");
  ASSERT_TRUE(learnt && learnt->learning_id);
  EXPECT_TRUE(learnt->fromLearningAPI());
  EXPECT_EQ(run([&](Done d) {
              client().applySenseId(0, learnt->learning_id,
                                    [d](const std::optional<Json>&, const OptionalError& e) { d(e ? errorText(e) : "ok"); });
            }),
            "ok");
  EXPECT_EQ(run([&](Done d) {
              client().iForgot(*learnt, [d](const std::optional<Json>&, const OptionalError& e) { d(e ? errorText(e) : "ok"); });
            }),
            "ok");
  // queryLearningsWithIds returns an object whose then takes a success handler and a failure
  // handler. Exactly one learning is expected back.
  EXPECT_EQ(run([&](Done d) {
              client().queryLearningsWithIds({*learnt->learning_id})
                  .then([d](const std::vector<LMVocabulary>& list) { d(std::to_string(list.size())); },
                        [d](const Error& e) { d("error " + std::to_string(e.code)); });
            }),
            "1");
  EXPECT_EQ(run([&](Done d) {
              client().translateWord("hello", [d](ModelResult<LumTranslateResult> r, const OptionalError& e) {
                d(e ? errorText(e) : r.model()->translated.value_or(""));
              });
            }),
            "你好");
}

TEST_F(SandboxWordTest, AppletsArePricedBoughtAndSwitched) {
  EXPECT_EQ(run([&](Done d) {
              // The second argument is passed as true. Two prices are expected for the "collins"
              // applet.
              client().pricesForApplet("collins", true, [d](ModelResult<LMPrice> r, const OptionalError& e) {
                d(e ? errorText(e) : std::to_string(r.array() ? r.array()->size() : 0));
              });
            }),
            "2");
  EXPECT_EQ(run([&](Done d) {
              client().buyAppletWithCodeName("collins", "1",
                                             [d](const std::optional<Json>&, const OptionalError& e) { d(e ? errorText(e) : "ok"); });
            }),
            "ok");
  std::optional<LMUserApplet> applet;
  EXPECT_EQ(run([&](Done d) {
              client().myApplet("collins", [&, d](ModelResult<LMUserApplet> r, const OptionalError& e) {
                if (r.model()) applet = *r.model();
                d(e ? errorText(e) : "ok");
              });
            }),
            "ok");
  ASSERT_TRUE(applet && applet->user_applet);
  // Reading the applet also updates the stored applet status, which now reports "collins" as
  // available.
  EXPECT_TRUE(LMUserInfoStore::appletsStatus().at("collins").available());
  EXPECT_EQ(run([&](Done d) {
              // Disabling yields the state 3 in the answer, and the stored status turns
              // unavailable.
              client().setDisable(1, *applet, [d](ModelResult<LMAppletStatus> r, const OptionalError& e) {
                d(e ? errorText(e) : std::to_string(r.model()->state.value_or(-1)));
              });
            }),
            "3");
  EXPECT_FALSE(LMUserInfoStore::appletsStatus().at("collins").available());
}

TEST_F(SandboxWordTest, TheResolverStandInAnswersForTheServiceDomain) {
  auto resolver = DPDPlus::sharedInstance();
  // Registers one service domain and one outside domain. The lookups run asynchronously.
  resolver->registerDomainList({"media.lumio.test", "elsewhere.example"});
  // Pumps the main queue until no lookups are in flight, giving up after 30 seconds.
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return resolver->lookupsInFlight() == 0; }, std::chrono::seconds(30)));
  // The service domain resolves to loopback, and the outside domain gets no answer at all
  // (nullopt).
  EXPECT_EQ(DPDPlus::ipAddressesForDomain("media.lumio.test"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(DPDPlus::ipAddressesForDomain("elsewhere.example"), std::nullopt);
}

}  // namespace
}  // namespace lum::test
