// MP3 decoding with libmpg123: what makes a stored file "valid audio" is
// that it decodes, whatever its name says.
//
// A decode reads its input in chunks and costs linear time; it keeps the
// samples only when asked, and then refuses anything longer than
// kMaxDecodedSamples (a pronunciation lasts seconds), so hostile files cost
// bounded memory.
//
// Thread safety: every function may be called from any thread; each decode
// has its own libmpg123 handle. Persists nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/error.h"

namespace lum {

inline constexpr const char* kAudioDecoderErrorDomain = "com.lumio.error.audio.decoder";
enum AudioDecoderErrorCode : int64_t {
  kAudioDecoderCannotOpen = 1,    // the file cannot be read
  kAudioDecoderNotAudio = 2,      // no MPEG audio frame decodes
  kAudioDecoderCorrupt = 3,       // decoding failed part way
  kAudioDecoderTooLong = 4,       // more samples than kMaxDecodedSamples
  kAudioDecoderUnavailable = 5,   // libmpg123 could not start
};

// Interleaved 16-bit samples kept at most (about three minutes of 44.1 kHz
// stereo).
inline constexpr size_t kMaxDecodedSamples = 16 * 1024 * 1024;

struct DecodedAudio {
  long sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;            // samples per channel
  std::vector<int16_t> samples;  // interleaved; empty unless kept
  double duration() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

class AudioDecoder {
 public:
  AudioDecoder() = delete;
  static std::optional<DecodedAudio> decodeFile(const std::string& path, bool keepSamples, Error* error = nullptr);
  static std::optional<DecodedAudio> decodeBytes(std::string_view bytes, bool keepSamples, Error* error = nullptr);
  // The file exists and decodes to at least one frame.
  static bool isValidAudioFile(const std::string& path);
};

}  // namespace lum
