// Shared pieces of the audio tests: a service double that also answers for
// the audio mirror hosts, real speech MP3 made at test time, and a control
// that records its enabled states.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lum/audio/lm_audio_store.h"
#include "lum/platform/main_queue.h"
#include "lum/ui/control.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/speech_audio.h"
#include "support/temp_dir.h"

namespace lum::test {

// Each test gets a temp dir, a service double that answers for the API host and three audio
// mirrors, and scoped settings built from both. The settings are created in the constructor, so
// they already apply when SetUp runs.
class AudioTest : public ::testing::Test {
 protected:
  AudioTest() {
    root_ = baseSettings(dir_.path().string());
    root_.merge_patch(
        service_.settings({"api.lumio.test", "audio1.lumio.test", "audio2.lumio.test", "audio3.lumio.test"}).root());
    // A mirror whose port nobody listens on: a transport error.
    root_["network"]["connectTo"].push_back(
        {{"host", "down.lumio.test"}, {"port", 443}, {"address", "127.0.0.1"}, {"toPort", 1}});
    // The settings apply from here, after the unreachable mirror entry has been added.
    settings_ = std::make_unique<ScopedSettings>(root_);
  }

  void SetUp() override {
    // static: the MP3 is synthesized once per process and reused by every test; an empty result
    // means synthesis failed.
    static const std::string mp3 = speechMP3("hello").value_or("");
    if (mp3.empty()) GTEST_SKIP() << "espeak-ng or lame is missing: no speech to test with";
    mp3_ = mp3;
  }

  // Runs the main queue while waiting, so work posted to it can make done true; gives up after 30
  // seconds.
  bool waitFor(const std::function<bool()>& done) {
    return MainQueue::shared()->runUntil(done, std::chrono::seconds(30));
  }

  ScriptedResponse audio(const std::string& contentType = "audio/mpeg") const {
    return ScriptedResponse{200, {}, mp3_, contentType};
  }

  // Only non-directory entries, sorted by name; a missing folder yields an empty list, because
  // errors go to ec instead of throwing.
  static std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_directory()) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are destroyed in reverse order, so the settings go first, then the service double, and
  // the temp dir last.
  TempDir dir_;
  ServiceDouble service_;
  Json root_;
  std::unique_ptr<ScopedSettings> settings_;
  std::string mp3_;
};

// Records every setEnabled call in order; isEnabled reports the last one, or true before any call.
// The mutex lets player threads and the test use it concurrently.
class RecordingControl : public Control {
 public:
  const std::string& name() const override { return name_; }
  bool isEnabled() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return states_.empty() ? true : states_.back();
  }
  void setEnabled(bool enabled) override {
    std::lock_guard<std::mutex> lock(mu_);
    states_.push_back(enabled);
  }
  std::vector<bool> states() const {
    std::lock_guard<std::mutex> lock(mu_);
    return states_;
  }

 private:
  std::string name_ = "speaker";
  mutable std::mutex mu_;
  std::vector<bool> states_;
};

}  // namespace lum::test
