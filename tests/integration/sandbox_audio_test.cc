/*
 * Runs the audio store's download operation and the lumctl audio command against the sandbox's
 * speech mirrors, where the path kind in each URL picks how the mirror answers: failing,
 * mislabelling or redirecting. fetch queues an LMStoreAudioOperation on the store's queue and
 * waits for its completion block, handing the operation back so its per-mirror errors and chosen
 * mirror can be read afterwards. Each test is skipped when no speech audio can be produced.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "integration/sandbox_fixture.h"
#include "lum/audio/lm_audio_store.h"
#include "lum/audio/lm_store_audio_operation.h"
#include "lum/platform/audio_decoder.h"
#include "support/lumctl_run.h"
#include "support/speech_audio.h"

namespace lum {
namespace {

class SandboxAudioTest : public test::SandboxTest {
 protected:
  void SetUp() override {
    // A probe word checks that speech audio can be made; without it the mirrors have nothing to
    // serve.
    if (!test::speechMP3("probe")) GTEST_SKIP() << "espeak-ng or lame is missing: the mirrors have no speech";
  }
  static std::string mirror(const std::string& kind, const std::string& word) {
    return "https://api.lumio.test/audio/" + kind + "/" + word + ".mp3";
  }
};

TEST_F(SandboxAudioTest, MirrorsFailRedirectAndMislabelAsTheyShould) {
  auto store = LMAudioStoreUS::sharedStore();
  struct Outcome {
    bool saved = false;
    OptionalError error;
  };
  // The operation is returned through op so it stays alive after completion for storeErrors and
  // downloadIndex.
  const auto fetch = [&](std::vector<std::string> urls, const std::string& name,
                         std::shared_ptr<LMStoreAudioOperation>* op) {
    return await<Outcome>([&](std::function<void(Outcome)> done) {
      *op = LMStoreAudioOperation::initWithAudioUrls(std::move(urls), name, store->storeFilePathForAudioName(name),
                                                     nullptr, [done](bool saved, const OptionalError& error) {
                                                       done(Outcome{saved, error});
                                                     });
      store->storeQueue()->addOperation(*op);
    });
  };
  std::shared_ptr<LMStoreAudioOperation> op;
  // The failing mirror records code 53 with its 503 status, the mislabelling one records code 102,
  // and yet its file decodes as audio and is kept, so downloadIndex is 1, the second URL.
  auto out = fetch({mirror("mirror-fail", "hello"), mirror("mirror-html", "hello"), mirror("mirror", "hello")},
                   "hello", &op);
  EXPECT_TRUE(out.saved);
  const auto errors = op->storeErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 53);
  EXPECT_EQ(errors[0].userInfo["LMAudioStoreErrorInfoKey"]["status_code"], 503);
  EXPECT_EQ(errors[1].code, 102);
  EXPECT_EQ(op->downloadIndex(), 1u);  // the mislabelled file was good audio and was kept
  EXPECT_TRUE(store->isLocalAudioValidForAudioName("hello"));

  out = fetch({mirror("mirror-redirect", "world")}, "world", &op);
  EXPECT_TRUE(out.saved);
  EXPECT_FALSE(out.error);
  auto decoded = AudioDecoder::decodeFile(store->storeFilePathForAudioName("world"), false);
  ASSERT_TRUE(decoded);
  EXPECT_GT(decoded->duration(), 0.2);

  // A name outside the word rule has no audio.
  out = fetch({mirror("mirror", "BAD..name")}, "bad", &op);
  // The name breaks the word rule, so nothing is saved and the error is code 53.
  EXPECT_FALSE(out.saved);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, 53);
}

TEST_F(SandboxAudioTest, LumctlFetchesFromTheMirrorsAndPlays) {
  const std::string settings = appDir_.file("settings.json");
  std::ofstream(settings) << toJsonText(root_);
  // The first mirror fails and the second redirects; the output names the redirecting mirror as
  // the one that served.
  auto run = test::runLumctl("--settings " + settings + " audio speech --url " + mirror("mirror-fail", "speech") +
                             " --url " + mirror("mirror-redirect", "speech"));
  ASSERT_EQ(run.status, 0) << run.out;
  auto out = parseJson(run.out);
  ASSERT_TRUE(out) << run.out;
  EXPECT_EQ((*out)["mirror"], mirror("mirror-redirect", "speech"));
  EXPECT_EQ((*out)["stored"], true);
  EXPECT_GT((*out)["duration"].get<double>(), 0.2);
  EXPECT_TRUE((*out)["error"].is_null());

  // Now answered from the store: no mirror.
  run = test::runLumctl("--settings " + settings + " audio speech --url " + mirror("mirror-fail", "speech"));
  // A second run with only the failing mirror succeeds from the store, so no mirror is reported.
  ASSERT_EQ(run.status, 0) << run.out;
  out = parseJson(run.out);
  ASSERT_TRUE(out);
  EXPECT_TRUE((*out)["mirror"].is_null());

  // Every mirror down: the first error, exit status 1.
  run = test::runLumctl("--settings " + settings + " audio other --url " + mirror("mirror-fail", "other"));
  // A new word with only the failing mirror cannot be fetched: exit status 1 and error code 53.
  EXPECT_EQ(run.status, 1);
  out = parseJson(run.out);
  ASSERT_TRUE(out) << run.out;
  EXPECT_EQ((*out)["error"]["code"], 53);
}

}  // namespace
}  // namespace lum
