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

namespace lumctl {
namespace {

int usage(const std::string& problem) {
  std::cerr << "lumctl: " << problem << "\nusage: lumctl [--settings FILE] audio WORD [--url URL ...] [--name NAME]\n";
  return 2;
}

lum::Json errorJson(const lum::Error& error) {
  return {{"domain", error.domain}, {"code", error.code}, {"description", error.localizedDescription()}};
}

// The word's audio name and mirrors from the look-up.
std::optional<lum::Error> lookUp(const std::string& word, std::string* name, std::vector<std::string>* urls) {
  bool done = false;
  std::optional<lum::Error> failure;
  lum::LumAPIClient::sharedClient()->dataWithAPI(
      "/api/v1/lexio/search/?word=" + lum::percentEncodeComponent(word) + "&version=2", "GET", lum::Json(), true,
      [&](const std::optional<lum::Json>& data, const lum::OptionalError& error) {
        done = true;
        if (error) {
          failure = *error;
          return;
        }
        lum::LMVocabulary vocabulary;
        if (data && data->is_object()) {
          if (auto it = data->find("audio_name"); it != data->end() && it->is_string())
            vocabulary.audio_name = it->get<std::string>();
          if (auto it = data->find("audio_addresses"); it != data->end()) vocabulary.audio_addresses = *it;
        }
        *urls = lum::LMAudioStore::urlsForAudioSetting(vocabulary);
        if (vocabulary.audio_name) *name = *vocabulary.audio_name;
      });
  if (!lum::MainQueue::shared()->runUntil([&] { return done; }, std::chrono::minutes(2)))
    return lum::Error::make("lumctl", -1001, "no answer from the look-up");
  return failure;
}

}  // namespace

int audio(const std::vector<std::string>& args) {
  if (args.empty()) return usage("audio needs a WORD");
  const std::string word = args[0];
  std::string name;
  std::vector<std::string> urls;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--url" && i + 1 < args.size()) {
      urls.push_back(args[++i]);
    } else if (args[i] == "--name" && i + 1 < args.size()) {
      name = args[++i];
    } else {
      return usage("unexpected argument " + args[i]);
    }
  }
  lum::Json out = {{"word", word}, {"mirror", nullptr}, {"stored", false}, {"duration", nullptr},
                   {"output", nullptr}, {"error", nullptr}};
  if (urls.empty()) {
    if (auto error = lookUp(word, &name, &urls)) {
      out["error"] = errorJson(*error);
      std::cout << lum::toJsonText(out) << "\n";
      return 1;
    }
  }
  if (name.empty()) name = word;
  out["audio_name"] = name;

  auto store = lum::LMAudioStore::storeForAudioSetting();
  const std::string path = store->storeFilePathForAudioName(name);
  const bool cached = store->isLocalAudioExistForAudioName(name);
  // Which mirror served the file: the first URL after the ones that failed.
  bool done = false;
  bool saved = cached;
  lum::OptionalError failure;
  size_t served = 0;
  if (!cached) {
    auto operation = lum::LMStoreAudioOperation::initWithAudioUrls(
        urls, name, path, nullptr, [&](bool ok, const lum::OptionalError& error) {
          saved = ok;
          if (!ok) failure = error;
          done = true;
        });
    operation->store_directory = store->directoryPathForStoreFile();
    operation->httpDNSEnabled = store->enableHTTPDNS();
    store->storeQueue()->addOperation(operation);
    if (!lum::MainQueue::shared()->runUntil([&] { return done; }, std::chrono::minutes(5)))
      failure = lum::Error::make("lumctl", -1001, "the download did not finish");
    served = operation->downloadIndex();
  }
  if (!saved) {
    out["error"] = errorJson(failure.value_or(lum::audioStoreError(lum::LMAudioStoreErrorNoMirrorSucceeded)));
    std::cout << lum::toJsonText(out) << "\n";
    return 1;
  }
  out["stored"] = true;
  if (!cached && served < urls.size()) out["mirror"] = urls[served];

  auto output = lum::AudioOutput::makeDefault();
  out["output"] = output->name();
  lum::Error error;
  auto playback = lum::AudioPlayback::create(path, output, &error);
  if (!playback) {
    lum::LMAudioStore::removeLocalAudioForLocalPath(path);
    out["error"] = errorJson(error);
    std::cout << lum::toJsonText(out) << "\n";
    return 1;
  }
  out["duration"] = playback->duration();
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
    std::cout << lum::toJsonText(out) << "\n";
    return 1;
  }
  lum::MainQueue::shared()->runUntil([&] { return waiter->finished.load(); }, std::chrono::minutes(2));
  std::cout << lum::toJsonText(out) << "\n";
  return waiter->ok ? 0 : 1;
}

}  // namespace lumctl
