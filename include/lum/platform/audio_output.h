// Where decoded sound goes: an output interface with a PulseAudio back-end
// (the simple API) used when a sound server answers, and a silent back-end
// otherwise. The silent back-end plays nothing aloud but counts what it was
// given, so tests and CI can check what was "played".
//
// An output is opened for one format, written to from one thread (the
// playback thread) and closed. Persists nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "lum/platform/error.h"
#include "lum/platform/mutex.h"

struct pa_simple;

namespace lum {

inline constexpr const char* kAudioOutputErrorDomain = "com.lumio.error.audio.output";
enum AudioOutputErrorCode : int64_t {
  kAudioOutputUnavailable = 1,  // no device or sound server takes the stream
  kAudioOutputWriteFailed = 2,
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual std::string name() const = 0;
  virtual OptionalError open(long sampleRate, int channels) = 0;
  // Interleaved samples; blocks as a device would.
  virtual OptionalError write(const int16_t* samples, size_t count) = 0;
  // Waits until what was written has been played.
  virtual OptionalError drain() = 0;
  virtual void close() = 0;

  // PulseAudio when a sound server answers (PULSE_SERVER, or the user's
  // server socket), else silent.
  static std::shared_ptr<AudioOutput> makeDefault();
};

// Counts what it is given. Thread safety: readers may ask from any thread.
class SilentAudioOutput : public AudioOutput {
 public:
  SilentAudioOutput() = default;
  std::string name() const override { return "silent"; }
  OptionalError open(long sampleRate, int channels) override;
  OptionalError write(const int16_t* samples, size_t count) override;
  OptionalError drain() override { return std::nullopt; }
  void close() override { open_.store(false); }

  long sampleRate() const { return sampleRate_.load(); }
  int channels() const { return channels_.load(); }
  int64_t samplesWritten() const { return samples_.load(); }
  int64_t framesWritten() const;
  double secondsWritten() const;
  int opens() const { return opens_.load(); }

 private:
  std::atomic<long> sampleRate_{0};
  std::atomic<int> channels_{0};
  std::atomic<int64_t> samples_{0};
  std::atomic<int> opens_{0};
  std::atomic<bool> open_{false};
};

// PulseAudio's simple API. `server` names the server ("unix:/path/native");
// empty: the default one.
class PulseAudioOutput : public AudioOutput {
 public:
  explicit PulseAudioOutput(std::string server = {});
  ~PulseAudioOutput() override;
  PulseAudioOutput(const PulseAudioOutput&) = delete;
  PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;
  std::string name() const override { return "pulseaudio"; }
  OptionalError open(long sampleRate, int channels) override;
  OptionalError write(const int16_t* samples, size_t count) override;
  OptionalError drain() override;
  void close() override;
  int64_t samplesWritten() const { return samples_.load(); }

  // Whether a server answers at `server` (empty: the default one).
  static bool serverAnswers(const std::string& server = {});

 private:
  const std::string server_;
  pa_simple* stream_ = nullptr;
  std::atomic<int64_t> samples_{0};
};

}  // namespace lum
