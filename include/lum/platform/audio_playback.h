// One sound being played: the file decoded up front (AudioDecoder), its
// samples written to an AudioOutput by a playback thread of its own, with
// position, volume, pause and stop. The stand-in for the platform's audio
// player object.
//
// Threads: every method may be called from any thread. The delegate hears
// the end of the sound on the playback thread. Destroying the playback stops
// it and joins its thread. Persists nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "lum/platform/audio_decoder.h"
#include "lum/platform/audio_output.h"
#include "lum/platform/error.h"
#include "lum/platform/mutex.h"

namespace lum {

class AudioPlayback;

class AudioPlaybackDelegate {
 public:
  virtual ~AudioPlaybackDelegate() = default;
  // The sound ended: played to its end (true) or cut off by the output
  // failing (false). Not called after stop().
  virtual void playbackDidFinish(AudioPlayback& playback, bool successfully) = 0;
};

class AudioPlayback : public std::enable_shared_from_this<AudioPlayback> {
 public:
  // Decodes `path`; nothing, with the decoder's error, when it does not.
  static std::shared_ptr<AudioPlayback> create(const std::string& path, std::shared_ptr<AudioOutput> output,
                                               Error* error = nullptr);
  ~AudioPlayback();
  AudioPlayback(const AudioPlayback&) = delete;
  AudioPlayback& operator=(const AudioPlayback&) = delete;

  void setDelegate(std::weak_ptr<AudioPlaybackDelegate> delegate);
  double duration() const;
  double currentTime() const;
  void setCurrentTime(double seconds);
  float volume() const;
  void setVolume(float volume);  // 0.0 to 1.0
  // Opens the output when needed and plays from the current time; the
  // output's error when it cannot take the sound.
  OptionalError play();
  void pause();
  void stop();
  bool isPlaying() const;
  int64_t framesPlayed() const;
  const DecodedAudio& audio() const { return audio_; }

 private:
  AudioPlayback(DecodedAudio audio, std::shared_ptr<AudioOutput> output);
  void run();

  const DecodedAudio audio_;
  const std::shared_ptr<AudioOutput> output_;
  mutable Mutex mu_;
  std::condition_variable cv_;
  std::weak_ptr<AudioPlaybackDelegate> delegate_ LUM_GUARDED_BY(mu_);
  int64_t position_ LUM_GUARDED_BY(mu_) = 0;  // frames
  int64_t played_ LUM_GUARDED_BY(mu_) = 0;
  float volume_ LUM_GUARDED_BY(mu_) = 1.0f;
  bool playing_ LUM_GUARDED_BY(mu_) = false;
  bool stopping_ LUM_GUARDED_BY(mu_) = false;
  bool outputOpen_ LUM_GUARDED_BY(mu_) = false;
  bool threadRunning_ LUM_GUARDED_BY(mu_) = false;
  std::thread thread_;
};

}  // namespace lum
