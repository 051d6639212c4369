// The process's audio-session policy, applied to the recorded AudioSession
// (platform/audio_session.h): which category is used, when the session is
// active, and which output port is used as headphones come and go.
//
// - On creation and each return to the foreground: a solo-ambient or
//   play-and-record session gets play-and-record with duck-others and
//   default-to-speaker (bits 2 and 8), any other playback with duck-others;
//   then, unless other audio plays, the session is activated (notify others
//   on deactivation, 1).
// - Entering the background deactivates it.
// - A route change while the app is active: an old device gone (headphones
//   out) forces the speaker; a new device removes the override.
//
// One shared instance (defaultConfiguration), dropped by resetSingletons().
// Threads: every method may be called from any thread; it reacts to the
// life-cycle notifications on the main thread and to route changes on the
// reporting thread. Persists nothing.
#pragma once

#include <atomic>
#include <memory>

#include "lum/platform/notification_center.h"

namespace lum {

class LMAudioConfiguration {
 public:
  static std::shared_ptr<LMAudioConfiguration> defaultConfiguration();
  LMAudioConfiguration();
  LMAudioConfiguration(const LMAudioConfiguration&) = delete;
  LMAudioConfiguration& operator=(const LMAudioConfiguration&) = delete;

  // The session's output volume, 0.0 to 1.0.
  float systemSoundVolune() const;
  // The volume is below one thousandth.
  bool isSoundMuted() const;
  // Before each playback: playback with duck-others, mode default; the
  // speaker forced when the route's output is the built-in receiver or
  // speaker, else no override; then active.
  void prepareAudioSession();
  void prepareForRecord();
  bool isAppActive() const { return active_.load(); }

 private:
  void applyForegroundPolicy();
  std::atomic<bool> active_{true};
  ScopedObserver observers_[4];
};

}  // namespace lum
