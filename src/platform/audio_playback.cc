/*
 * Plays a fully decoded sound through an AudioOutput on a thread of its own. play opens the output
 * and starts or wakes the thread. run then copies chunks of up to kChunkFrames frames from
 * position_, scales them by the volume and writes them. Pause, stop, seeks and volume changes
 * reach the thread through state guarded by mu_ and signalled on cv_. When the sound ends or a
 * write fails, the thread drains and closes the output, rewinds and tells the delegate, unless
 * stop was called. After stop, play always fails.
 */
#include "lum/platform/audio_playback.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lum {
namespace {
constexpr int64_t kChunkFrames = 2048;
}  // namespace

std::shared_ptr<AudioPlayback> AudioPlayback::create(const std::string& path, std::shared_ptr<AudioOutput> output,
                                                     Error* error) {
  // The whole sound is decoded, with samples kept, before playback; a decode failure returns null
  // with error set.
  auto decoded = AudioDecoder::decodeFile(path, true, error);
  if (!decoded) return nullptr;
  if (!output) output = AudioOutput::makeDefault();
  return std::shared_ptr<AudioPlayback>(new AudioPlayback(std::move(*decoded), std::move(output)));
}

AudioPlayback::AudioPlayback(DecodedAudio audio, std::shared_ptr<AudioOutput> output)
    : audio_(std::move(audio)), output_(std::move(output)) {}

AudioPlayback::~AudioPlayback() {
  {
    MutexLock lock(mu_);
    stopping_ = true;
    playing_ = false;
  }
  cv_.notify_all();
  if (thread_.joinable()) {
    // The last reference may go on the playback thread itself (from the
    // delegate's callback); it ends on its own there.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  // The output is still open when the thread left through stop, which skips the close in run.
  bool open = false;
  {
    MutexLock lock(mu_);
    open = outputOpen_;
    outputOpen_ = false;
  }
  if (open) output_->close();
}

void AudioPlayback::setDelegate(std::weak_ptr<AudioPlaybackDelegate> delegate) {
  MutexLock lock(mu_);
  delegate_ = std::move(delegate);
}

double AudioPlayback::duration() const { return audio_.duration(); }

double AudioPlayback::currentTime() const {
  MutexLock lock(mu_);
  return audio_.sampleRate > 0 ? static_cast<double>(position_) / static_cast<double>(audio_.sampleRate) : 0.0;
}

void AudioPlayback::setCurrentTime(double seconds) {
  MutexLock lock(mu_);
  // Example: 2.5 s at 44100 Hz is frame 110250. A seek past the end is clamped to audio_.frames,
  // so the next pass of run sees the end.
  const double frames = std::max(0.0, seconds) * static_cast<double>(audio_.sampleRate);
  position_ = std::min<int64_t>(audio_.frames, static_cast<int64_t>(frames));
}

float AudioPlayback::volume() const {
  MutexLock lock(mu_);
  return volume_;
}

void AudioPlayback::setVolume(float volume) {
  MutexLock lock(mu_);
  // NaN or infinity resets the volume to full.
  volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
}

OptionalError AudioPlayback::play() {
  bool needsOpen = false;
  {
    MutexLock lock(mu_);
    if (stopping_) return Error::make(kAudioOutputErrorDomain, kAudioOutputUnavailable, "the sound was stopped");
    // A paused playback whose output is still open skips the open below, which runs outside mu_.
    needsOpen = !outputOpen_;
  }
  if (needsOpen) {
    if (auto error = output_->open(audio_.sampleRate, audio_.channels)) return error;
  }
  {
    MutexLock lock(mu_);
    outputOpen_ = true;
    playing_ = true;
    if (!threadRunning_) {
      threadRunning_ = true;
      // A thread that ended at the sound's end is still joinable. Assigning a new std::thread over
      // a joinable one would call std::terminate.
      if (thread_.joinable()) thread_.join();  // a thread that ended at the last end of the sound
      thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lum-playback");
        run();
      });
    }
  }
  cv_.notify_all();
  return std::nullopt;
}

void AudioPlayback::pause() {
  MutexLock lock(mu_);
  playing_ = false;
}

void AudioPlayback::stop() {
  {
    MutexLock lock(mu_);
    playing_ = false;
    stopping_ = true;
  }
  cv_.notify_all();
}

bool AudioPlayback::isPlaying() const {
  MutexLock lock(mu_);
  return playing_;
}

int64_t AudioPlayback::framesPlayed() const {
  MutexLock lock(mu_);
  return played_;
}

void AudioPlayback::run() {
  const int channels = std::max(1, audio_.channels);
  std::vector<int16_t> chunk;
  bool successfully = true;
  for (;;) {
    int64_t from = 0, count = 0;
    float volume = 1.0f;
    {
      MutexLock lock(mu_);
      // Sleeps while paused and wakes on play or stop.
      cv_.wait(lock.native(), [&]() LUM_NO_THREAD_SAFETY_ANALYSIS { return playing_ || stopping_; });
      // Stop leaves at once, with no drain, no close and no delegate call.
      if (stopping_) {
        threadRunning_ = false;
        return;
      }
      if (position_ >= audio_.frames) break;
      from = position_;
      count = std::min(kChunkFrames, audio_.frames - position_);
      volume = volume_;
    }
    // Samples are interleaved, so frame f starts at index f * channels.
    const auto* begin = audio_.samples.data() + from * channels;
    chunk.assign(begin, begin + count * channels);
    if (volume < 1.0f) {
      for (auto& s : chunk) s = static_cast<int16_t>(std::lround(static_cast<float>(s) * volume));
    }
    // The write runs without mu_ held, so pause, seek and volume calls do not wait on the output.
    if (output_->write(chunk.data(), chunk.size())) {
      successfully = false;
      break;
    }
    MutexLock lock(mu_);
    // A seek while the chunk was written wins over the chunk's advance.
    if (position_ == from) position_ = from + count;
    played_ += count;
  }
  // A failed drain also makes the playback unsuccessful.
  if (successfully) successfully = !output_->drain().has_value();
  output_->close();
  std::shared_ptr<AudioPlaybackDelegate> delegate;
  std::shared_ptr<AudioPlayback> self;
  {
    MutexLock lock(mu_);
    outputOpen_ = false;
    playing_ = false;
    threadRunning_ = false;
    position_ = 0;
    if (stopping_) return;
    delegate = delegate_.lock();
  }
  // Holding a strong self reference keeps the object alive through the callback; if no shared_ptr
  // owns it, the delegate is not called.
  self = weak_from_this().lock();
  if (delegate && self) delegate->playbackDidFinish(*self, successfully);
}

}  // namespace lum
