/*
 * Provides two AudioOutput sinks for signed 16-bit little-endian samples. SilentAudioOutput only
 * counts what it is given, in atomics, so the counts can be read from another thread.
 * PulseAudioOutput plays through a PulseAudio simple-API stream. makeDefault picks PulseAudio when
 * serverAnswers finds a server and otherwise logs and uses the silent sink. write fails until open
 * has succeeded.
 */
#include "lum/platform/audio_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/stat.h>

#include <cstdlib>

#include "lum/platform/log.h"

namespace lum {

// Any positive rate and channel count are accepted; each successful call adds one to the open
// count.
OptionalError SilentAudioOutput::open(long sampleRate, int channels) {
  if (sampleRate <= 0 || channels <= 0)
    return Error::make(kAudioOutputErrorDomain, kAudioOutputUnavailable, "unsupported format");
  sampleRate_.store(sampleRate);
  channels_.store(channels);
  opens_.fetch_add(1);
  open_.store(true);
  return std::nullopt;
}

OptionalError SilentAudioOutput::write(const int16_t*, size_t count) {
  if (!open_.load()) return Error::make(kAudioOutputErrorDomain, kAudioOutputWriteFailed, "the output is closed");
  samples_.fetch_add(static_cast<int64_t>(count));
  return std::nullopt;
}

// Frames are samples divided by channels. For example, 88200 stereo samples are 44100 frames, and
// secondsWritten turns that into 1.0 at 44100 Hz.
int64_t SilentAudioOutput::framesWritten() const {
  const int c = channels_.load();
  return c > 0 ? samples_.load() / c : 0;
}

double SilentAudioOutput::secondsWritten() const {
  const long rate = sampleRate_.load();
  return rate > 0 ? static_cast<double>(framesWritten()) / static_cast<double>(rate) : 0.0;
}

PulseAudioOutput::PulseAudioOutput(std::string server) : server_(std::move(server)) {}

PulseAudioOutput::~PulseAudioOutput() { close(); }

OptionalError PulseAudioOutput::open(long sampleRate, int channels) {
  // The earlier stream is freed first, so a failed open leaves the output closed.
  close();
  // channels is cast to uint8_t below; the cap of 32 keeps the value in range.
  if (sampleRate <= 0 || channels <= 0 || channels > 32)
    return Error::make(kAudioOutputErrorDomain, kAudioOutputUnavailable, "unsupported format");
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<uint32_t>(sampleRate);
  spec.channels = static_cast<uint8_t>(channels);
  int err = 0;
  // An empty server_ passes null, so the library picks its default server.
  stream_ = pa_simple_new(server_.empty() ? nullptr : server_.c_str(), "LumFoundation", PA_STREAM_PLAYBACK, nullptr,
                          "pronunciation", &spec, nullptr, nullptr, &err);
  if (!stream_)
    return Error::make(kAudioOutputErrorDomain, kAudioOutputUnavailable,
                       std::string("no sound server takes the stream: ") + pa_strerror(err));
  return std::nullopt;
}

OptionalError PulseAudioOutput::write(const int16_t* samples, size_t count) {
  if (!stream_) return Error::make(kAudioOutputErrorDomain, kAudioOutputWriteFailed, "the output is closed");
  int err = 0;
  // count is in samples, while the stream takes bytes: two per sample.
  if (pa_simple_write(stream_, samples, count * sizeof(int16_t), &err) < 0)
    return Error::make(kAudioOutputErrorDomain, kAudioOutputWriteFailed, pa_strerror(err));
  samples_.fetch_add(static_cast<int64_t>(count));
  return std::nullopt;
}

OptionalError PulseAudioOutput::drain() {
  // Draining a closed output is not an error.
  if (!stream_) return std::nullopt;
  int err = 0;
  if (pa_simple_drain(stream_, &err) < 0)
    return Error::make(kAudioOutputErrorDomain, kAudioOutputWriteFailed, pa_strerror(err));
  return std::nullopt;
}

void PulseAudioOutput::close() {
  if (stream_) pa_simple_free(stream_);
  stream_ = nullptr;
}

bool PulseAudioOutput::serverAnswers(const std::string& server) {
  std::string target = server;
  if (target.empty()) {
    // Ask only where a server would listen: connecting to a default server
    // that is not there could start one.
    if (const char* named = std::getenv("PULSE_SERVER"); named && *named) {
      target = named;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
      const std::string socket = std::string(runtime) + "/pulse/native";
      struct stat info {};
      // No socket file means no local server, and the check ends here without connecting.
      if (::stat(socket.c_str(), &info) != 0) return false;
      target = "unix:" + socket;
    } else {
      return false;
    }
  }
  // The probe opens and at once frees a mono stream; if the stream opens, the server counts as
  // answering.
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = 44100;
  spec.channels = 1;
  int err = 0;
  pa_simple* probe = pa_simple_new(target.c_str(), "LumFoundation", PA_STREAM_PLAYBACK, nullptr, "probe", &spec,
                                   nullptr, nullptr, &err);
  if (!probe) return false;
  pa_simple_free(probe);
  return true;
}

std::shared_ptr<AudioOutput> AudioOutput::makeDefault() {
  if (PulseAudioOutput::serverAnswers()) return std::make_shared<PulseAudioOutput>();
  Log::line("audio: no sound server answers; sound goes to the silent output");
  return std::make_shared<SilentAudioOutput>();
}

}  // namespace lum
