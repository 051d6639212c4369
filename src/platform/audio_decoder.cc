/*
 * Decodes MPEG audio with libmpg123 into signed 16-bit interleaved samples, from a file or from
 * bytes in memory. Both entry points wrap their source in a chunk callback and pass it to
 * decode(). decode() feeds each chunk to a fresh feed-mode handle and drains every frame that
 * chunk completes. Format, frame count and, optionally, the samples accumulate in one
 * DecodedAudio. A read error, the length cap, no decodable frame or a decoder error each map to
 * their own error code. isValidAudioFile decodes without keeping samples.
 */
#include "lum/platform/audio_decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

namespace lum {
namespace {

// How far libmpg123 may scan for the next frame: a real file keeps its
// frames together; text or a picture sent as audio finds none.
constexpr long kResyncLimit = 4096;

Error decoderError(int64_t code, const std::string& description) {
  return Error::make(kAudioDecoderErrorDomain, code, description);
}

// mpg123_init runs at most once per process. With API version 46 or later no init is called and
// the library counts as started.
bool startLibrary() {
  static const bool started = [] {
#if MPG123_API_VERSION < 46
    return mpg123_init() == MPG123_OK;
#else
    return true;
#endif
  }();
  return started;
}

class Handle {
 public:
  // Any failed step leaves mh_ null, which decode reports as kAudioDecoderUnavailable.
  Handle() {
    if (!startLibrary()) return;
    int err = MPG123_OK;
    mh_ = mpg123_new(nullptr, &err);
    if (!mh_) return;
    mpg123_param(mh_, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param(mh_, MPG123_RESYNC_LIMIT, kResyncLimit, 0.0);
    // Every accepted format is cleared, then only signed 16-bit mono or stereo is allowed at each
    // rate the library lists. Decoded bytes therefore always divide into int16_t samples.
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // In feed mode the input arrives through mpg123_feed instead of a file the library opens
    // itself.
    if (mpg123_open_feed(mh_) != MPG123_OK) {
      mpg123_delete(mh_);
      mh_ = nullptr;
    }
  }
  ~Handle() {
    if (mh_) {
      mpg123_close(mh_);
      mpg123_delete(mh_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  mpg123_handle* get() const { return mh_; }

 private:
  mpg123_handle* mh_ = nullptr;
};

// Feeds chunks from `next` (false at the end, or on a read error) and
// decodes what they hold.
std::optional<DecodedAudio> decode(const std::function<bool(std::string_view&, Error*)>& next, bool keepSamples,
                                   Error* error) {
  Handle handle;
  mpg123_handle* mh = handle.get();
  if (!mh) {
    if (error) *error = decoderError(kAudioDecoderUnavailable, "libmpg123 cannot start");
    return std::nullopt;
  }
  DecodedAudio out;
  unsigned char buffer[16384];
  bool failed = false;
  std::string failure;
  int64_t failureCode = kAudioDecoderCorrupt;
  // Reads decoded output until the library needs more input or is done. It returns false, with
  // failure set, on a format change, on passing kMaxDecodedSamples, or on any other library error.
  const auto pull = [&]() -> bool {
    for (;;) {
      size_t done = 0;
      const int r = mpg123_read(mh, buffer, sizeof buffer, &done);
      if (r == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(mh, &rate, &channels, &encoding);
        // Only a change after the first format counts; the first NEW_FORMAT sets rate and
        // channels.
        if (out.sampleRate != 0 && (rate != out.sampleRate || channels != out.channels)) {
          failure = "the format changes part way";
          return false;
        }
        out.sampleRate = rate;
        out.channels = channels;
      }
      // Output that arrives before any channel count is known is not counted.
      if (done > 0 && out.channels > 0) {
        const size_t samples = done / sizeof(int16_t);
        // Example: 16384 bytes of stereo are 8192 samples, which is 4096 frames.
        out.frames += static_cast<int64_t>(samples / static_cast<size_t>(out.channels));
        if (keepSamples) {
          if (out.samples.size() + samples > kMaxDecodedSamples) {
            failureCode = kAudioDecoderTooLong;
            failure = "the sound is too long to play";
            return false;
          }
          const size_t at = out.samples.size();
          out.samples.resize(at + samples);
          std::memcpy(out.samples.data() + at, buffer, samples * sizeof(int16_t));
        }
      }
      if (r == MPG123_NEED_MORE || r == MPG123_DONE) return true;
      if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
      failure = mpg123_strerror(mh);
      return false;
    }
  };
  std::string_view chunk;
  Error readError;
  bool readFailed = false;
  for (;;) {
    if (!next(chunk, &readError)) {
      // A nonzero code marks a read error; otherwise false means the end of input.
      readFailed = readError.code != 0;
      break;
    }
    if (chunk.empty()) continue;
    if (mpg123_feed(mh, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()) != MPG123_OK ||
        !pull()) {
      failed = true;
      break;
    }
  }
  if (readFailed) {
    if (error) *error = readError;
    return std::nullopt;
  }
  // The length cap is reported first. Next, no frame at all is reported as not audio, even when a
  // decoder error caused it. A failure that comes after some audio decoded is reported as corrupt.
  if (failed && failureCode == kAudioDecoderTooLong) {
    if (error) *error = decoderError(failureCode, failure);
    return std::nullopt;
  }
  if (out.frames <= 0 || out.sampleRate <= 0) {
    if (error) *error = decoderError(kAudioDecoderNotAudio, failed ? failure : "no MPEG audio frame decodes");
    return std::nullopt;
  }
  if (failed) {
    if (error) *error = decoderError(kAudioDecoderCorrupt, failure);
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<DecodedAudio> AudioDecoder::decodeFile(const std::string& path, bool keepSamples, Error* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = decoderError(kAudioDecoderCannotOpen, "cannot open " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // The buffer is reused for every read; mpg123_feed copies each chunk before the next read.
  char buffer[65536];
  auto result = decode(
      [&](std::string_view& chunk, Error* readError) {
        ssize_t n;
        // Retries a read that a signal interrupted.
        do {
          n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          *readError = decoderError(kAudioDecoderCannotOpen, "cannot read " + path + ": " + std::strerror(errno));
          return false;
        }
        if (n == 0) return false;
        chunk = std::string_view(buffer, static_cast<size_t>(n));
        return true;
      },
      keepSamples, error);
  ::close(fd);
  return result;
}

std::optional<DecodedAudio> AudioDecoder::decodeBytes(std::string_view bytes, bool keepSamples, Error* error) {
  size_t at = 0;
  return decode(
      [&](std::string_view& chunk, Error*) {
        if (at >= bytes.size()) return false;
        // Hands out at most 64 KiB at a time; substr shortens the last piece to what remains.
        chunk = bytes.substr(at, 65536);
        at += chunk.size();
        return true;
      },
      keepSamples, error);
}

bool AudioDecoder::isValidAudioFile(const std::string& path) { return decodeFile(path, false).has_value(); }

}  // namespace lum
