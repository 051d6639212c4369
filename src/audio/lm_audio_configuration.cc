/*
 * Keeps the shared audio session in a playback or record category as the app moves between
 * foreground and background. A single lazily created instance applies the foreground policy at
 * once and registers four observers whose lambdas capture this. active_ gates route-change
 * handling, so output ports are overridden only while the app is in the foreground. The other
 * methods let callers prepare the session for playback or recording and read the output volume.
 */
#include "lum/audio/lm_audio_configuration.h"

#include <algorithm>

#include "lum/platform/app_lifecycle.h"
#include "lum/platform/audio_session.h"
#include "lum/platform/lazy_shared.h"

namespace lum {

std::shared_ptr<LMAudioConfiguration> LMAudioConfiguration::defaultConfiguration() {
  static auto* shared = new LazyShared<LMAudioConfiguration>([] { return std::make_shared<LMAudioConfiguration>(); });
  return shared->get();
}

LMAudioConfiguration::LMAudioConfiguration() {
  applyForegroundPolicy();
  auto& center = NotificationCenter::defaultCenter();
  // Entering the foreground marks the app active and reapplies the category, since it may have
  // changed while in the background.
  observers_[0] = ScopedObserver(center, kLumApplicationWillEnterForegroundNotification, [this](const Notification&) {
    active_.store(true);
    applyForegroundPolicy();
  });
  observers_[1] = ScopedObserver(center, kLumApplicationDidBecomeActiveNotification,
                                 [this](const Notification&) { active_.store(true); });
  observers_[2] = ScopedObserver(center, kLumApplicationDidEnterBackgroundNotification, [this](const Notification&) {
    active_.store(false);
    // Deactivating in the background tells other apps' audio they may resume.
    AudioSession::shared()->setActive(false, kAudioSessionNotifyOthersOnDeactivation);
  });
  observers_[3] = ScopedObserver(center, kLumAudioSessionRouteChangeNotification, [this](const Notification& note) {
    // Route changes that arrive while in the background are ignored.
    if (!active_.load()) return;
    const int64_t reason = note.userInfo.value("reason", int64_t{0});
    auto session = AudioSession::shared();
    // When the old device goes away, output is forced to the speaker; when a new device appears,
    // the override is cleared so sound goes to that device; other reasons change nothing.
    if (reason == kAudioSessionRouteChangeOldDeviceUnavailable) {
      session->overrideOutputAudioPort(AudioSessionPortOverride::Speaker);
    } else if (reason == kAudioSessionRouteChangeNewDeviceAvailable) {
      session->overrideOutputAudioPort(AudioSessionPortOverride::None);
    }
  });
}

void LMAudioConfiguration::applyForegroundPolicy() {
  auto session = AudioSession::shared();
  const auto category = session->category();
  // A session already in SoloAmbient or PlayAndRecord is kept able to record; any other category
  // becomes plain Playback, ducking other audio in both cases.
  if (category == AudioSessionCategory::SoloAmbient || category == AudioSessionCategory::PlayAndRecord) {
    session->setCategory(AudioSessionCategory::PlayAndRecord,
                         kAudioSessionOptionDuckOthers | kAudioSessionOptionDefaultToSpeaker);
  } else {
    session->setCategory(AudioSessionCategory::Playback, kAudioSessionOptionDuckOthers);
  }
  // The session is activated only when no other app is playing, so other audio is not cut off.
  if (!session->isOtherAudioPlaying()) session->setActive(true, kAudioSessionNotifyOthersOnDeactivation);
}

float LMAudioConfiguration::systemSoundVolune() const { return AudioSession::shared()->outputVolume(); }

bool LMAudioConfiguration::isSoundMuted() const {
  // Counts as muted below 0.001: a volume of 0.0005 gives 0.5, which is under 1.
  return static_cast<double>(systemSoundVolune()) * 1000.0 < 1.0;
}

void LMAudioConfiguration::prepareAudioSession() {
  auto session = AudioSession::shared();
  session->setCategory(AudioSessionCategory::Playback, kAudioSessionOptionDuckOthers, "default");
  const auto outputs = session->currentOutputs();
  // No outputs, or an output other than the built-in receiver or speaker, clears the override; a
  // built-in output is forced to the speaker.
  const bool builtIn = !outputs.empty() && (outputs.front() == AudioSessionPort::BuiltInReceiver ||
                                            outputs.front() == AudioSessionPort::BuiltInSpeaker);
  session->overrideOutputAudioPort(builtIn ? AudioSessionPortOverride::Speaker : AudioSessionPortOverride::None);
  session->setActive(true, kAudioSessionNotifyOthersOnDeactivation);
}

void LMAudioConfiguration::prepareForRecord() {
  auto session = AudioSession::shared();
  // The category is switched only when needed, so an existing record setup is not reconfigured.
  if (session->category() != AudioSessionCategory::PlayAndRecord) {
    session->setCategory(AudioSessionCategory::PlayAndRecord,
                         kAudioSessionOptionDuckOthers | kAudioSessionOptionDefaultToSpeaker);
  }
  if (!session->isOtherAudioPlaying()) session->setActive(true, kAudioSessionNotifyOthersOnDeactivation);
}

}  // namespace lum
