/*
 * Runs lumctl's audio command: takes the word and options, gets mirror URLs and an audio name from
 * --url/--name or from a blocking look-up, downloads through the audio store's queue unless the
 * file is already stored, then plays it and waits on the main queue. Every outcome prints the
 * single JSON object `out`, whose fields are filled in as each step succeeds. Any failure prints
 * it with "error" set and returns 1. Each callback API is turned into a bounded wait by await, and
 * an empty result is treated as no answer.
 */
#include "audio_commands.h"

#include <iostream>

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/audio/lm_audio_store.h"
#include "lum/audio/lm_audio_store_error.h"
#include "lum/audio/lm_store_audio_operation.h"
#include "lum/platform/audio_output.h"
#include "lum/platform/audio_playback.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/url.h"
#include "command_support.h"

namespace lumctl {
namespace {

constexpr const char* kAudioUsage = "usage: lumctl [--settings FILE] audio WORD [--url URL ...] [--name NAME]\n";
// --name takes a value, --url may repeat, and the command needs no sign-in.
const OptionSpec kSpec{.valued = {"--name"}, .repeatable = {"--url"}, .signIn = false};

int audioUsage(const std::string& problem) { return usage(problem, kAudioUsage); }

// The word's audio name and mirrors from the look-up.
std::optional<lum::Error> lookUp(const std::string& word, std::string* name, std::vector<std::string>* urls) {
  using Answer = std::pair<std::optional<lum::Json>, lum::OptionalError>;
  const auto answer = await<Answer>(std::chrono::minutes(2), [&](auto done) {
    lum::LumAPIClient::sharedClient()->dataWithAPI(
        "/api/v1/lexio/search/?word=" + lum::percentEncodeComponent(word) + "&version=2", "GET", lum::Json(), true,
        [done](const std::optional<lum::Json>& data, const lum::OptionalError& error) { done(Answer{data, error}); });
  });
  // An empty wait result is reported as error -1001.
  if (!answer) return lum::Error::make("lumctl", -1001, "no answer from the look-up");
  const auto& [data, error] = *answer;
  if (error) return error;
  // Only audio_name and audio_addresses are copied into a fresh vocabulary. urlsForAudioSetting
  // then picks the URLs by the user's audio setting.
  lum::LMVocabulary vocabulary;
  if (data && data->is_object()) {
    if (auto it = data->find("audio_name"); it != data->end() && it->is_string())
      vocabulary.audio_name = it->get<std::string>();
    if (auto it = data->find("audio_addresses"); it != data->end()) vocabulary.audio_addresses = *it;
  }
  *urls = lum::LMAudioStore::urlsForAudioSetting(vocabulary);
  // Without an audio_name the caller's name stays as it is, and the word is used instead.
  if (vocabulary.audio_name) *name = *vocabulary.audio_name;
  return std::nullopt;
}

}  // namespace

int audio(const std::vector<std::string>& args) {
  if (args.empty()) return audioUsage("audio needs a WORD");
  const std::string word = args[0];
  const Options o = parseOptions(std::vector<std::string>(args.begin() + 1, args.end()), kSpec);
  if (o.problem) {
    using Kind = OptionProblem::Kind;
    // A repeated option reports its own text. Any other problem names the offending option.
    const bool repeated = o.problem->kind == Kind::Repeated;
    return audioUsage(repeated ? o.problem->text() : "unexpected argument " + o.problem->option);
  }
  if (!o.rest.empty()) return audioUsage("unexpected argument " + o.rest[0]);
  std::string name = o.value("--name").value_or("");
  std::vector<std::string> urls = o.all("--url");
  lum::Json out = {{"word", word}, {"mirror", nullptr}, {"stored", false}, {"duration", nullptr},
                   {"output", nullptr}, {"error", nullptr}};
  // The look-up runs only without --url. With --url and no --name, the word itself becomes the
  // audio name.
  if (urls.empty()) {
    if (auto error = lookUp(word, &name, &urls)) {
      out["error"] = errorJson(*error);
      printJson(out);
      return 1;
    }
  }
  if (name.empty()) name = word;
  out["audio_name"] = name;

  auto store = lum::LMAudioStore::storeForAudioSetting();
  const std::string path = store->storeFilePathForAudioName(name);
  const bool cached = store->isLocalAudioExistForAudioName(name);
  // Which mirror served the file: the first URL after the ones that failed.
  bool saved = cached;
  lum::OptionalError failure;
  size_t served = 0;
  if (!cached) {
    using Stored = std::pair<bool, lum::OptionalError>;
    std::shared_ptr<lum::LMStoreAudioOperation> operation;
    // operation is captured by reference so its download index can be read after the wait. Its
    // directory and DNS setting are assigned before it is queued.
    const auto stored = await<Stored>(std::chrono::minutes(5), [&](auto done) {
      operation = lum::LMStoreAudioOperation::initWithAudioUrls(
          urls, name, path, nullptr, [done](bool ok, const lum::OptionalError& error) { done(Stored{ok, error}); });
      operation->store_directory = store->directoryPathForStoreFile();
      operation->httpDNSEnabled = store->enableHTTPDNS();
      store->storeQueue()->addOperation(operation);
    });
    if (stored) {
      saved = stored->first;
      if (!saved) failure = stored->second;
    } else {
      failure = lum::Error::make("lumctl", -1001, "the download did not finish");
    }
    // The index of the URL that served the file, compared against urls.size() below before it is
    // used.
    served = operation->downloadIndex();
  }
  if (!saved) {
    // A failed store with no error of its own is reported as no mirror having succeeded.
    out["error"] = errorJson(failure.value_or(lum::audioStoreError(lum::LMAudioStoreErrorNoMirrorSucceeded)));
    printJson(out);
    return 1;
  }
  out["stored"] = true;
  // A file already in the store keeps "mirror" null.
  if (!cached && served < urls.size()) out["mirror"] = urls[served];

  auto output = lum::AudioOutput::makeDefault();
  out["output"] = output->name();
  lum::Error error;
  auto playback = lum::AudioPlayback::create(path, output, &error);
  if (!playback) {
    // A stored file that cannot be opened for playback is removed, so a later run downloads it
    // again.
    lum::LMAudioStore::removeLocalAudioForLocalPath(path);
    out["error"] = errorJson(error);
    printJson(out);
    return 1;
  }
  out["duration"] = playback->duration();
  // finished ends the wait below, and ok becomes the exit status.
  struct Waiter : lum::AudioPlaybackDelegate {
    std::atomic<bool> finished{false};
    std::atomic<bool> ok{false};
    void playbackDidFinish(lum::AudioPlayback&, bool successfully) override {
      ok = successfully;
      finished = true;
    }
  };
  auto waiter = std::make_shared<Waiter>();
  playback->setDelegate(waiter);
  if (auto failed = playback->play()) {
    out["error"] = errorJson(*failed);
    printJson(out);
    return 1;
  }
  // Runs the main queue until playback finishes or two minutes pass. On timeout ok stays false, so
  // the exit status is 1.
  lum::MainQueue::shared()->runUntil([&] { return waiter->finished.load(); }, std::chrono::minutes(2));
  printJson(out);
  return waiter->ok ? 0 : 1;
}

}  // namespace lumctl
