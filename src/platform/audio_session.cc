/*
 * Keeps an in-memory audio session, with every piece of state read and written under mu_. Setters
 * only record values; volume is clamped, and each setActive(true) adds to activationCount. Route
 * changes and interruptions are reported through the default NotificationCenter. The payload
 * carries the reason as an integer, or the type as "began" or "ended".
 */
#include "lum/platform/audio_session.h"

#include <algorithm>
#include <cmath>

#include "lum/platform/lazy_shared.h"
#include "lum/platform/notification_center.h"

namespace lum {

std::shared_ptr<AudioSession> AudioSession::shared() {
  // LazyShared is given a factory that makes a default-constructed AudioSession.
  static auto* shared = new LazyShared<AudioSession>([] { return std::make_shared<AudioSession>(); });
  return shared->get();
}

AudioSessionCategory AudioSession::category() const {
  MutexLock lock(mu_);
  return category_;
}

uint64_t AudioSession::categoryOptions() const {
  MutexLock lock(mu_);
  return options_;
}

std::string AudioSession::mode() const {
  MutexLock lock(mu_);
  return mode_;
}

void AudioSession::setCategory(AudioSessionCategory category, uint64_t options, std::string mode) {
  MutexLock lock(mu_);
  category_ = category;
  options_ = options;
  mode_ = std::move(mode);
}

bool AudioSession::isActive() const {
  MutexLock lock(mu_);
  return active_;
}

void AudioSession::setActive(bool active, uint64_t options) {
  MutexLock lock(mu_);
  active_ = active;
  activationOptions_ = options;
  if (active) ++activations_;
}

uint64_t AudioSession::lastActivationOptions() const {
  MutexLock lock(mu_);
  return activationOptions_;
}

int AudioSession::activationCount() const {
  MutexLock lock(mu_);
  return activations_;
}

AudioSessionPortOverride AudioSession::outputOverride() const {
  MutexLock lock(mu_);
  return override_;
}

void AudioSession::overrideOutputAudioPort(AudioSessionPortOverride portOverride) {
  MutexLock lock(mu_);
  override_ = portOverride;
}

std::vector<AudioSessionPort> AudioSession::currentOutputs() const {
  MutexLock lock(mu_);
  return outputs_;
}

float AudioSession::outputVolume() const {
  MutexLock lock(mu_);
  return volume_;
}

void AudioSession::setOutputVolume(float volume) {
  MutexLock lock(mu_);
  // Unlike AudioPlayback::setVolume, a non-finite value here becomes 0, not 1.
  volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
}

bool AudioSession::isOtherAudioPlaying() const {
  MutexLock lock(mu_);
  return otherAudio_;
}

void AudioSession::setOtherAudioPlaying(bool playing) {
  MutexLock lock(mu_);
  otherAudio_ = playing;
}

void AudioSession::routeChanged(AudioSessionRouteChangeReason reason, std::vector<AudioSessionPort> outputs) {
  {
    MutexLock lock(mu_);
    // The new outputs are stored and mu_ is released before posting, so an observer that calls
    // currentOutputs sees the new route.
    outputs_ = std::move(outputs);
  }
  NotificationCenter::defaultCenter().post(kLumAudioSessionRouteChangeNotification,
                                           Json{{"reason", static_cast<int64_t>(reason)}});
}

void AudioSession::interruption(bool began) {
  NotificationCenter::defaultCenter().post(kLumAudioSessionInterruptionNotification,
                                           Json{{"type", began ? "began" : "ended"}});
}

}  // namespace lum
