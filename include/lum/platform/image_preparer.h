// Prepares a picture the user chose (a camera shot, a screenshot, a file)
// for upload: decodes it, turns it upright, scales it down to a maximum
// width and encodes it as a baseline JPEG no larger than a byte limit,
// choosing the highest quality that fits. libvips does the work.
//
// What is accepted: JPEG, PNG, WebP, GIF and HEIF pictures of at most
// `maxInputPixels` pixels (read from the header, before any decoding).
// Anything else, a truncated or corrupt picture, or one that cannot be
// brought under the limit, is refused with an error: a picture is either
// prepared whole or not at all. Transparency is laid on white; metadata
// (EXIF, the camera's position, profiles) is left out of the result.
//
// libvips is started once per process, on the first preparation, and never
// shut down; its operation cache is off, so nothing is held between calls.
//
// Threads: prepare() may be called from any thread, from several at once; it
// blocks while it works (tens of milliseconds for a camera picture), so
// callers run it off the main thread. Persists nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/error.h"

namespace lum {

inline constexpr const char* kImagePreparerErrorDomain = "com.lumio.error.image";
enum ImagePreparerErrorCode : int64_t {
  kImagePreparerErrorUnsupported = 1,  // not a picture of an accepted format
  kImagePreparerErrorCorrupt = 2,      // truncated or damaged while decoding
  kImagePreparerErrorTooLarge = 3,     // more pixels than maxInputPixels
  kImagePreparerErrorCannotFit = 4,    // no quality and size fits maxBytes
  kImagePreparerErrorInvalidOptions = 5,
};

struct ImagePreparationOptions {
  int maxWidth = 620;           // pixels; narrower pictures keep their width
  int maxHeight = 16384;        // pixels; bounds very tall pictures
  size_t maxBytes = 204800;     // of the encoded JPEG
  int preferredQuality = 85;    // tried first
  int minimumQuality = 10;      // below this the picture is made smaller instead
  uint64_t maxInputPixels = 100'000'000;
};

struct PreparedImage {
  std::string jpeg;  // the encoded picture
  int width = 0;
  int height = 0;
  int quality = 0;  // the JPEG quality used
  int encodes = 0;  // how many encodings the search took
};

struct ImagePreparationResult {
  std::optional<PreparedImage> image;
  OptionalError error;  // set exactly when image is empty
};

class ImagePreparer {
 public:
  // Starts libvips when it has not been started yet; false (logged) when it
  // cannot start. prepare() calls it itself.
  static bool startOnce();

  static ImagePreparationResult prepare(std::string_view bytes,
                                        const ImagePreparationOptions& options = ImagePreparationOptions());
  // Reads `path` first; an unreadable file is kImagePreparerErrorUnsupported.
  static ImagePreparationResult prepareFile(const std::string& path,
                                            const ImagePreparationOptions& options = ImagePreparationOptions());

  // A photo-like picture (colour gradients under grain) of `width` x
  // `height`, encoded as "jpeg" (quality 92) or "png"; empty on failure. For
  // the demo, the tests and the benchmarks.
  static std::string synthesizePhoto(int width, int height, const std::string& format);
};

}  // namespace lum
