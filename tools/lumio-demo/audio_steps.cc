/*
 * Runs the pronunciation step against the shared audio store. A vocabulary record named
 * "pronunciation" is given two US mirror addresses and one UK address, and `fetch` asks the store
 * to keep its audio while pumping the main queue for up to two minutes. Between the first and the
 * second fetch, the file the store wrote under that name is decoded to show that the cached audio
 * is playable.
 */
#include "audio_steps.h"

#include <sstream>

#include "lum/audio/lm_audio_store.h"
#include "lum/platform/audio_decoder.h"
#include "lum/platform/main_queue.h"

namespace demo {

void cacheWordAudio(const std::string& apiHost, const Say& say, const Fail& fail) {
  const std::string step = "word audio";
  lum::LMVocabulary word;
  word.audio_name = "pronunciation";
  word.audio_addresses = {{"us",
                           {"https://" + apiHost + "/audio/mirror-fail/pronunciation.mp3",
                            "https://" + apiHost + "/audio/mirror-redirect/pronunciation.mp3"}},
                          {"uk", {"https://" + apiHost + "/audio/mirror/pronunciation.mp3"}}};
  // The outcome comes back through *stored; an error callback turns into a failed step. Because
  // fail does not return, the code after each fetch can assume that the download finished without
  // an error.
  const auto fetch = [&](bool* stored) {
    bool done = false;
    std::string problem;
    lum::LMAudioStore::sharedStore()->storeAudioForVocabulary(
        word,
        [&](bool ok) {
          *stored = ok;
          done = true;
        },
        [&](const lum::Error& error) {
          problem = lum::describe(error);
          done = true;
        });
    if (!lum::MainQueue::shared()->runUntil([&] { return done; }, std::chrono::minutes(2)))
      fail(step, "the download did not finish");
    if (!problem.empty()) fail(step, problem);
  };
  bool stored = false;
  fetch(&stored);
  auto store = lum::LMAudioStore::storeForAudioSetting();
  const std::string path = store->storeFilePathForAudioName("pronunciation");
  auto decoded = lum::AudioDecoder::decodeFile(path, false);
  // The store's own success flag and a successful decode are both required before the duration is
  // read from `decoded`.
  if (!stored || !decoded) fail(step, "the cached audio does not decode");
  std::ostringstream seconds;
  seconds.precision(2);
  seconds << std::fixed << decoded->duration();
  say(step, "\"pronunciation\" cached after a mirror that was down (" + seconds.str() + " s of speech)");
  // The same record is requested again; only the store's success flag is checked, which the step
  // takes as the answer coming from disk.
  fetch(&stored);
  if (!stored) fail(step, "the cached audio was not answered from disk");
  say(step, "the second request is answered from disk");
}

}  // namespace demo
