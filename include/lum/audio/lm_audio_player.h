// Plays a word's pronunciation from the audio store, downloading it first
// when needed, and keeps the speaker button disabled while sound plays.
//
// One sound at a time (`audioPlayer`). A stored file that does not decode is
// removed from its store (only files inside the audio folder, and only on a
// decode error: a missing output device never costs a good file), so it is
// downloaded again next time. Interruptions reported by the audio session
// pause the sound (reported as a pause); when the interruption ends and the
// sound had not reached its end, it plays on from where it stopped.
//
// Threads: every method may be called from any thread. The player's state
// (the current sound, its interruption) is owned by its serial queue
// "com.lumio.audio.player", where decoding and the start of playback run;
// the button changes on the main thread. Persists nothing (removes damaged
// files).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lum/audio/lm_audio_store.h"
#include "lum/model/vocabulary/lm_vocabulary.h"
#include "lum/platform/audio_output.h"
#include "lum/platform/audio_playback.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/notification_center.h"
#include "lum/ui/control.h"

namespace lum {

inline constexpr const char* kLMAudioPlayerQueueLabel = "com.lumio.audio.player";

class LMAudioPlayer : public AudioPlaybackDelegate, public std::enable_shared_from_this<LMAudioPlayer> {
 public:
  using OutputMaker = std::function<std::shared_ptr<AudioOutput>()>;
  // `makeOutput` gives each sound its output (nothing: AudioOutput::makeDefault).
  static std::shared_ptr<LMAudioPlayer> create(OutputMaker makeOutput = nullptr);
  ~LMAudioPlayer() override;
  LMAudioPlayer(const LMAudioPlayer&) = delete;
  LMAudioPlayer& operator=(const LMAudioPlayer&) = delete;

  void setSpeakerBtn(std::weak_ptr<Control> speakerBtn);
  bool missDefaultSetting() const { return missDefaultSetting_.load(); }
  void setMissDefaultSetting(bool miss) { missDefaultSetting_.store(miss); }
  // The current sound (nothing before the first or after one ended).
  std::shared_ptr<AudioPlayback> audioPlayer() const;
  const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

  void playAudioWithVocabulary(const LMVocabulary& vocabulary);
  void playAudioWithAudioName(const std::string& audioName, const std::vector<std::string>& allRemotePaths,
                              const std::shared_ptr<LMAudioStore>& audioStore);
  void playAudioWithAudioName(const std::string& audioName, const std::shared_ptr<LMAudioStore>& audioStore);
  void playWithAudioPath(const std::string& audioPath);

  void playDidStart();
  void playDidStop();
  void playDidPause();

  // Audio-store outcomes.
  void audioStore(const std::shared_ptr<LMAudioStore>& audioStore, const std::string& didFinishStoredAudioWithName);
  void audioStore(const std::shared_ptr<LMAudioStore>& audioStore, const Error& didFailedStoreAudioWithError);

  // Sound outcomes (on the player's queue).
  void audioPlayerDidFinishPlaying(const std::shared_ptr<AudioPlayback>& player, bool successfully);
  void audioPlayerDecodeErrorDidOccur(const std::shared_ptr<AudioPlayback>& player, const Error& error);
  void audioPlayerBeginInterruption(const std::shared_ptr<AudioPlayback>& player);
  void audioPlayerEndInterruption(const std::shared_ptr<AudioPlayback>& player);

  // AudioPlaybackDelegate (playback thread)
  void playbackDidFinish(AudioPlayback& playback, bool successfully) override;

 private:
  explicit LMAudioPlayer(OutputMaker makeOutput);
  void setButtonEnabled(bool enabled);

  const OutputMaker makeOutput_;
  const std::shared_ptr<DispatchQueue> queue_;
  std::atomic<bool> missDefaultSetting_{false};
  mutable Mutex mu_;
  std::weak_ptr<Control> speakerBtn_ LUM_GUARDED_BY(mu_);
  std::shared_ptr<AudioPlayback> audioPlayer_ LUM_GUARDED_BY(mu_);  // written on queue_ only
  bool interrupted_ = false;                                        // queue_ only
  ScopedObserver interruptions_;
};

}  // namespace lum
