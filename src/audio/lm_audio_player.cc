/*
 * Plays vocabulary sounds from an audio store, downloading them first when no valid local copy
 * exists. Playback state is only ever changed from tasks on queue_, while mu_ guards the current
 * playback and the speaker button, which are read from other threads too. The button is disabled
 * while a sound plays and enabled again on stop, pause or failure. Interruption notifications
 * pause the current sound and resume it afterwards if it had not ended.
 */
#include "lum/audio/lm_audio_player.h"

#include "lum/audio/lm_audio_configuration.h"
#include "lum/platform/audio_session.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"

namespace lum {

// Built through this factory so the interruption observer can hold a weak pointer to an owning
// shared_ptr.
std::shared_ptr<LMAudioPlayer> LMAudioPlayer::create(OutputMaker makeOutput) {
  std::shared_ptr<LMAudioPlayer> player(new LMAudioPlayer(std::move(makeOutput)));
  std::weak_ptr<LMAudioPlayer> weak = player;
  player->interruptions_ = ScopedObserver(
      NotificationCenter::defaultCenter(), kLumAudioSessionInterruptionNotification, [weak](const Notification& note) {
        auto self = weak.lock();
        if (!self) return;
        // Any type value other than "began" is treated as the end of an interruption.
        const bool began = note.userInfo.value("type", std::string()) == "began";
        self->queue_->async([self, began] {
          std::shared_ptr<AudioPlayback> current;
          {
            MutexLock lock(self->mu_);
            // The current playback is copied under the lock and used outside it.
            current = self->audioPlayer_;
          }
          if (!current) return;
          if (began) {
            self->audioPlayerBeginInterruption(current);
          } else {
            self->audioPlayerEndInterruption(current);
          }
        });
      });
  return player;
}

// An empty output maker is replaced by one that makes the default output.
LMAudioPlayer::LMAudioPlayer(OutputMaker makeOutput)
    : makeOutput_(makeOutput ? std::move(makeOutput) : OutputMaker([] { return AudioOutput::makeDefault(); })),
      queue_(DispatchQueue::create(kLMAudioPlayerQueueLabel)) {}

LMAudioPlayer::~LMAudioPlayer() {
  // The observer goes first so no new interruption task is queued during teardown; the playback is
  // stopped outside the lock.
  interruptions_.reset();
  std::shared_ptr<AudioPlayback> current;
  {
    MutexLock lock(mu_);
    current.swap(audioPlayer_);
  }
  if (current) current->stop();
}

void LMAudioPlayer::setSpeakerBtn(std::weak_ptr<Control> speakerBtn) {
  MutexLock lock(mu_);
  speakerBtn_ = std::move(speakerBtn);
}

std::shared_ptr<AudioPlayback> LMAudioPlayer::audioPlayer() const {
  MutexLock lock(mu_);
  return audioPlayer_;
}

void LMAudioPlayer::playAudioWithVocabulary(const LMVocabulary& vocabulary) {
  if (!vocabulary.audio_name || vocabulary.audio_name->empty()) return;
  // audio_addresses must be a non-empty object, and the accent's URL list must exist, or nothing
  // plays and the button is left as it is.
  if (!vocabulary.audio_addresses.is_object() || vocabulary.audio_addresses.empty()) return;
  bool present = false;
  auto urls = LMAudioStore::urlsForAudioSetting(vocabulary, &present);
  if (!present) return;
  playAudioWithAudioName(*vocabulary.audio_name, urls, LMAudioStore::storeForAudioSetting());
}

void LMAudioPlayer::playAudioWithAudioName(const std::string& audioName,
                                           const std::vector<std::string>& allRemotePaths,
                                           const std::shared_ptr<LMAudioStore>& audioStore) {
  if (!audioStore) return;
  // A local file that decodes plays at once without any download.
  if (audioStore->isLocalAudioValidForAudioName(audioName)) {
    playWithAudioPath(audioStore->storeFilePathForAudioName(audioName));
    return;
  }
  // Held weakly so a pending download does not keep the player alive.
  std::weak_ptr<LMAudioPlayer> weak = weak_from_this();
  audioStore->storeAtLeastOneAudioForAudioUrls(
      allRemotePaths, audioName,
      [weak, audioStore, audioName](bool) {
        if (auto self = weak.lock()) self->audioStore(audioStore, audioName);
      },
      [weak, audioStore](const Error& error) {
        if (auto self = weak.lock()) self->audioStore(audioStore, error);
      });
}

void LMAudioPlayer::playAudioWithAudioName(const std::string& audioName,
                                           const std::shared_ptr<LMAudioStore>& audioStore) {
  playAudioWithAudioName(audioName, {}, audioStore);
}

void LMAudioPlayer::audioStore(const std::shared_ptr<LMAudioStore>& audioStore,
                               const std::string& didFinishStoredAudioWithName) {
  if (audioStore && audioStore->isLocalAudioExistForAudioName(didFinishStoredAudioWithName)) {
    playWithAudioPath(audioStore->storeFilePathForAudioName(didFinishStoredAudioWithName));
  } else {
    playDidStop();
  }
}

void LMAudioPlayer::audioStore(const std::shared_ptr<LMAudioStore>&, const Error& didFailedStoreAudioWithError) {
  Log::line("audio player: ", describe(didFailedStoreAudioWithError));
  playDidStop();
}

void LMAudioPlayer::playWithAudioPath(const std::string& audioPath) {
  auto self = shared_from_this();
  // The task holds a strong reference, so the player lives until it runs.
  queue_->async([self, audioPath] {
    std::shared_ptr<AudioPlayback> previous;
    {
      MutexLock lock(self->mu_);
      // The old sound is stopped before the new one is created, so two sounds never overlap.
      previous.swap(self->audioPlayer_);
    }
    if (previous) previous->stop();
    self->interrupted_ = false;
    Error error;
    auto playback = AudioPlayback::create(audioPath, self->makeOutput_(), &error);
    if (!playback) {
      Log::line("audio player: cannot play ", audioPath, ": ", describe(error));
      // Only a file that does not decode is damaged; an unreadable one is
      // left as it is.
      if (error.domain == kAudioDecoderErrorDomain &&
          (error.code == kAudioDecoderNotAudio || error.code == kAudioDecoderCorrupt)) {
        LMAudioStore::removeLocalAudioForLocalPath(audioPath);
      }
      self->playDidStop();
      return;
    }
    // The delegate is set before play so finish callbacks reach this player.
    playback->setDelegate(self);
    playback->setCurrentTime(0);
    auto configuration = LMAudioConfiguration::defaultConfiguration();
    playback->setVolume(configuration->systemSoundVolune());
    // The session is prepared only when missDefaultSetting is false.
    if (!self->missDefaultSetting()) configuration->prepareAudioSession();
    {
      MutexLock lock(self->mu_);
      self->audioPlayer_ = playback;
    }
    // play returns an error on failure; the playback is cleared only if nothing has replaced it
    // since.
    if (auto failed = playback->play()) {
      {
        MutexLock lock(self->mu_);
        if (self->audioPlayer_ == playback) self->audioPlayer_.reset();
      }
      Log::line("audio player: no output for ", audioPath, ": ", describe(*failed));
      self->playDidStop();
      return;
    }
    self->playDidStart();
  });
}

void LMAudioPlayer::setButtonEnabled(bool enabled) {
  std::weak_ptr<Control> button;
  {
    MutexLock lock(mu_);
    button = speakerBtn_;
  }
  // The button is enabled on the main thread, and a released button is skipped.
  MainQueue::shared()->runOrAsync([button, enabled] {
    if (auto control = button.lock()) control->setEnabled(enabled);
  });
}

void LMAudioPlayer::playDidStart() { setButtonEnabled(false); }
void LMAudioPlayer::playDidStop() { setButtonEnabled(true); }
void LMAudioPlayer::playDidPause() { setButtonEnabled(true); }

void LMAudioPlayer::audioPlayerDidFinishPlaying(const std::shared_ptr<AudioPlayback>& player, bool) {
  {
    MutexLock lock(mu_);
    if (audioPlayer_ != player) return;  // a sound replaced since
    audioPlayer_.reset();
  }
  // Reached only through queue_, so this write does not race playWithAudioPath.
  interrupted_ = false;
  playDidStop();
}

void LMAudioPlayer::audioPlayerDecodeErrorDidOccur(const std::shared_ptr<AudioPlayback>&, const Error& error) {
  Log::line("error:", describe(error));
  playDidStop();
}

void LMAudioPlayer::audioPlayerBeginInterruption(const std::shared_ptr<AudioPlayback>& player) {
  Log::line("audioPlayerBeginInterruption");
  // Only a sound that was playing is paused and marked interrupted, so the end of the interruption
  // resumes only what this player paused.
  if (!player->isPlaying()) return;
  player->pause();
  interrupted_ = true;
  playDidPause();
}

void LMAudioPlayer::audioPlayerEndInterruption(const std::shared_ptr<AudioPlayback>& player) {
  if (!interrupted_) return;
  interrupted_ = false;
  // Resume only a sound that had not reached its end.
  if (player->currentTime() >= player->duration()) {
    playDidStop();
    return;
  }
  // A non-null result from play is an error, so the button is re-enabled instead of disabled.
  if (player->play()) {
    playDidStop();
    return;
  }
  playDidStart();
}

void LMAudioPlayer::playbackDidFinish(AudioPlayback& playback, bool successfully) {
  // May be called from the playback's own thread; the work hops onto queue_, and nothing happens
  // once the player is gone.
  auto self = weak_from_this().lock();
  if (!self) return;
  auto player = playback.shared_from_this();
  queue_->async([self, player, successfully] { self->audioPlayerDidFinishPlaying(player, successfully); });
}

}  // namespace lum
