// The process's audio session as the platform would keep it: the category
// with its option bits and mode, whether the session is active, the output
// port override, the current route's outputs, the output volume and whether
// another app is playing. Here it is recorded state: the policy of the
// library (LMAudioConfiguration) sets it, and the audio back-end or a test
// reports route changes and interruptions, which go out as notifications on
// the default centre, on the reporting thread:
//
//   "LumAudioSessionRouteChangeNotification"   {"reason": 1 new device
//                                                available, 2 old device
//                                                unavailable, 0 other}
//   "LumAudioSessionInterruptionNotification"  {"type": "began" | "ended"}
//
// Thread safety: every member may be called from any thread. The shared
// session is dropped by resetSingletons(). Persists nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/mutex.h"

namespace lum {

inline constexpr const char* kLumAudioSessionRouteChangeNotification = "LumAudioSessionRouteChangeNotification";
inline constexpr const char* kLumAudioSessionInterruptionNotification = "LumAudioSessionInterruptionNotification";

enum class AudioSessionCategory { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };

// Category option bits.
inline constexpr uint64_t kAudioSessionOptionMixWithOthers = 1;
inline constexpr uint64_t kAudioSessionOptionDuckOthers = 2;
inline constexpr uint64_t kAudioSessionOptionAllowBluetooth = 4;
inline constexpr uint64_t kAudioSessionOptionDefaultToSpeaker = 8;
// Activation option.
inline constexpr uint64_t kAudioSessionNotifyOthersOnDeactivation = 1;

enum class AudioSessionPort { BuiltInReceiver, BuiltInSpeaker, Headphones, BluetoothA2DP, LineOut };
enum class AudioSessionPortOverride { None, Speaker };

enum AudioSessionRouteChangeReason : int64_t {
  kAudioSessionRouteChangeUnknown = 0,
  kAudioSessionRouteChangeNewDeviceAvailable = 1,
  kAudioSessionRouteChangeOldDeviceUnavailable = 2,
};

class AudioSession {
 public:
  static std::shared_ptr<AudioSession> shared();
  AudioSession() = default;
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  AudioSessionCategory category() const;
  uint64_t categoryOptions() const;
  std::string mode() const;
  void setCategory(AudioSessionCategory category, uint64_t options, std::string mode = "default");
  bool isActive() const;
  // `options` is kept for inspection (last activation options).
  void setActive(bool active, uint64_t options);
  uint64_t lastActivationOptions() const;
  int activationCount() const;  // how often setActive(true) was asked

  AudioSessionPortOverride outputOverride() const;
  void overrideOutputAudioPort(AudioSessionPortOverride portOverride);

  std::vector<AudioSessionPort> currentOutputs() const;
  float outputVolume() const;
  void setOutputVolume(float volume);
  bool isOtherAudioPlaying() const;
  void setOtherAudioPlaying(bool playing);

  // Reports of the back-end (or a test).
  void routeChanged(AudioSessionRouteChangeReason reason, std::vector<AudioSessionPort> outputs);
  void interruption(bool began);

 private:
  mutable Mutex mu_;
  AudioSessionCategory category_ LUM_GUARDED_BY(mu_) = AudioSessionCategory::SoloAmbient;
  uint64_t options_ LUM_GUARDED_BY(mu_) = 0;
  std::string mode_ LUM_GUARDED_BY(mu_) = "default";
  bool active_ LUM_GUARDED_BY(mu_) = false;
  uint64_t activationOptions_ LUM_GUARDED_BY(mu_) = 0;
  int activations_ LUM_GUARDED_BY(mu_) = 0;
  AudioSessionPortOverride override_ LUM_GUARDED_BY(mu_) = AudioSessionPortOverride::None;
  std::vector<AudioSessionPort> outputs_ LUM_GUARDED_BY(mu_) = {AudioSessionPort::BuiltInReceiver};
  float volume_ LUM_GUARDED_BY(mu_) = 0.5f;
  bool otherAudio_ LUM_GUARDED_BY(mu_) = false;
};

}  // namespace lum
