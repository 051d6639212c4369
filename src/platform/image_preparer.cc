/*
 * Turns picture bytes into a JPEG under a byte limit with libvips. prepare checks the options,
 * starts libvips once, accepts only a fixed set of loaders and checks the header's pixel count,
 * all before decoding. It then decodes with shrink-on-load into an 8-bit sRGB or grey image held
 * in memory. It binary-searches the JPEG quality between the minimum and preferred values, and
 * when even the minimum is too large it shrinks the picture to 75% and tries again, for up to
 * eight rounds. prepareFile reads a size-capped file into memory for prepare, and synthesizePhoto
 * builds a noisy gradient test picture.
 */
#include "lum/platform/image_preparer.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "lum/platform/log.h"

namespace lum {
namespace {

// The loaders a picture from a camera, a photo library or a screenshot
// needs. Everything else libvips could read (PDF, SVG, FITS, ImageMagick,
// ...) is refused before it is parsed.
// A picture file larger than this is not read at all.
constexpr uintmax_t kMaxFileBytes = 64u << 20;

// Matched by acceptedLoader against libvips loader names; each entry ends in "load", so dropping
// its last four letters gives the format stem.
constexpr const char* kAcceptedLoaders[] = {"jpegload", "pngload", "webpload", "gifload", "heifload"};

// Owns one reference to a VipsImage and unrefs it on reset, on destruction and before a
// move-assignment replaces it; copying is deleted, so two holders cannot unref the same reference.
struct ImageRef {
  VipsImage* image = nullptr;
  ImageRef() = default;
  explicit ImageRef(VipsImage* i) : image(i) {}
  ImageRef(const ImageRef&) = delete;
  ImageRef& operator=(const ImageRef&) = delete;
  ImageRef(ImageRef&& other) noexcept : image(std::exchange(other.image, nullptr)) {}
  ImageRef& operator=(ImageRef&& other) noexcept {
    if (this != &other) {
      reset();
      image = std::exchange(other.image, nullptr);
    }
    return *this;
  }
  ~ImageRef() { reset(); }
  void reset() {
    if (image) g_object_unref(image);
    image = nullptr;
  }
  // Drops any held image first, then hands libvips the slot for its output, so reusing an ImageRef
  // as an output does not leak the old reference.
  VipsImage** out() {
    reset();
    return &image;
  }
};

// JPEG bytes from one encode; ok is false when libvips failed, and bytes are then empty.
struct Encoded {
  std::string bytes;
  bool ok = false;
};

Error imageError(int64_t code, const std::string& description) {
  return Error::make(kImagePreparerErrorDomain, code, description);
}

// The text libvips left for this thread's last failure, cleared afterwards.
std::string vipsReason() {
  std::string reason = vips_error_buffer();
  vips_error_clear();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  // Capped at 300 characters; an empty buffer gives a fixed fallback text instead.
  if (reason.size() > 300) reason.resize(300);
  return reason.empty() ? "unknown libvips failure" : reason;
}

// Lowercases the name and accepts it when it holds either "foreignload" plus a format stem or an
// accepted nickname; a null loader, meaning libvips recognised no format in the bytes, is refused.
bool acceptedLoader(const char* loader) {
  if (!loader) return false;
  std::string name(loader);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // Class names read "VipsForeignLoadJpegBuffer"; nicknames "jpegload_buffer".
  for (const char* accepted : kAcceptedLoaders) {
    std::string stem(accepted);
    stem = stem.substr(0, stem.size() - 4);  // "jpeg"
    // For example "VipsForeignLoadPngBuffer" lowercased holds "foreignloadpng", and
    // "pngload_buffer" holds "pngload".
    if (name.find("foreignload" + stem) != std::string::npos || name.find(accepted) != std::string::npos) return true;
  }
  return false;
}

// Encodes at quality Q with metadata stripped and without interlacing; on failure it logs the
// libvips reason and returns ok false. The libvips buffer is copied into the string and then
// released with g_free.
Encoded encode(VipsImage* image, int quality) {
  void* buffer = nullptr;
  size_t length = 0;
  Encoded out;
  if (vips_jpegsave_buffer(image, &buffer, &length, "Q", quality, "strip", TRUE, "interlace", FALSE, nullptr) != 0) {
    Log::line("image preparer: encoding failed: ", vipsReason());
    return out;
  }
  out.bytes.assign(static_cast<const char*>(buffer), length);
  g_free(buffer);
  out.ok = true;
  return out;
}

// An 8-bit sRGB (or grey) picture without transparency, ready for JPEG.
bool toEncodable(ImageRef& image) {
  // Transparency is flattened onto white, since JPEG holds no alpha.
  if (vips_image_hasalpha(image.image)) {
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    ImageRef flat;
    const int rc = vips_flatten(image.image, flat.out(), "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (rc != 0) return false;
    image = std::move(flat);
  }
  const VipsInterpretation interpretation = vips_image_get_interpretation(image.image);
  // Any other colour space, such as CMYK or Lab, is converted to sRGB; grey stays grey.
  if (interpretation != VIPS_INTERPRETATION_sRGB && interpretation != VIPS_INTERPRETATION_B_W) {
    ImageRef srgb;
    if (vips_colourspace(image.image, srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return false;
    image = std::move(srgb);
  }
  // Samples of higher bit depths are cast to 8-bit.
  if (vips_image_get_format(image.image) != VIPS_FORMAT_UCHAR) {
    ImageRef cast;
    if (vips_cast(image.image, cast.out(), VIPS_FORMAT_UCHAR, nullptr) != 0) return false;
    image = std::move(cast);
  }
  const int bands = vips_image_get_bands(image.image);
  // Any other band count is cut down: more than 3 bands keep the first 3, and 2 bands keep the
  // first 1.
  if (bands != 1 && bands != 3) {
    ImageRef three;
    if (vips_extract_band(image.image, three.out(), 0, "n", bands > 3 ? 3 : 1, nullptr) != 0) return false;
    image = std::move(three);
  }
  return true;
}

}  // namespace

// Runs the libvips setup at most once per process under call_once; every later call returns that
// first outcome, so a failed start is not retried.
bool ImagePreparer::startOnce() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    if (VIPS_INIT("lumfoundation") != 0) {
      Log::line("image preparer: libvips did not start: ", vipsReason());
      return;
    }
    // Outside pictures only reach the loaders vetted for untrusted input,
    // and nothing is cached between preparations.
    vips_block_untrusted_set(TRUE);
    // A damaged picture makes libvips warn once per strip before it fails;
    // the failure comes back as our error, the warnings would only flood
    // the console.
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    started = true;
  });
  return started;
}

// Errors come back in result.error. The checks run in order (options, libvips start, empty input,
// loader type, header size), and all of them come before any pixel is decoded.
ImagePreparationResult ImagePreparer::prepare(std::string_view bytes, const ImagePreparationOptions& options) {
  ImagePreparationResult result;
  // Requires both bounds to be at least 1, maxBytes at least 1024 and 1 ≤ minimumQuality ≤
  // preferredQuality ≤ 100; a preferred quality of 0 is therefore refused through the minimum.
  if (options.maxWidth < 1 || options.maxHeight < 1 || options.maxBytes < 1024 || options.minimumQuality < 1 ||
      options.preferredQuality > 100 || options.minimumQuality > options.preferredQuality) {
    result.error = imageError(kImagePreparerErrorInvalidOptions, "invalid preparation options");
    return result;
  }
  if (!startOnce()) {
    result.error = imageError(kImagePreparerErrorUnsupported, "the image library is not available");
    return result;
  }
  if (bytes.empty()) {
    result.error = imageError(kImagePreparerErrorUnsupported, "no picture data");
    return result;
  }
  // The loader is chosen by sniffing the bytes before any parsing; the error buffer is cleared so
  // text left by a failed sniff cannot show up in a later vipsReason.
  if (!acceptedLoader(vips_foreign_find_load_buffer(bytes.data(), bytes.size()))) {
    vips_error_clear();
    result.error = imageError(kImagePreparerErrorUnsupported, "not a JPEG, PNG, WebP, GIF or HEIF picture");
    return result;
  }

  // The header alone says how large the decoded picture would be.
  {
    // Opens only the header for its dimensions; this reference is released at the end of the
    // block.
    ImageRef header(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                               nullptr));
    if (!header.image) {
      result.error = imageError(kImagePreparerErrorCorrupt, "unreadable picture: " + vipsReason());
      return result;
    }
    // Computed in 64 bits, so for example 70000 × 70000 = 4.9e9 pixels does not overflow before
    // the comparison with maxInputPixels.
    const uint64_t pixels = static_cast<uint64_t>(vips_image_get_width(header.image)) *
                            static_cast<uint64_t>(vips_image_get_height(header.image));
    if (pixels > options.maxInputPixels) {
      result.error = imageError(kImagePreparerErrorTooLarge, "picture of " + std::to_string(pixels) + " pixels");
      return result;
    }
  }

  // Decoded with shrink-on-load where the format allows, turned upright,
  // scaled down only. A truncated or damaged picture fails here instead of
  // coming out half grey.
  ImageRef image;
  // The picture is fitted within maxWidth by maxHeight, keeping its aspect ratio; for example
  // 4000×3000 with 1600×1600 bounds comes out 1600×1200, while a picture already inside the bounds
  // keeps its size.
  if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), image.out(), options.maxWidth, "height",
                            options.maxHeight, "size", VIPS_SIZE_DOWN, "option_string", "fail_on=error",
                            nullptr) != 0 ||
      !toEncodable(image)) {
    result.error = imageError(kImagePreparerErrorCorrupt, "cannot decode the picture: " + vipsReason());
    return result;
  }
  // Decoded once into memory: every encoding below reads these pixels.
  ImageRef pixels(vips_image_copy_memory(image.image));
  if (!pixels.image) {
    result.error = imageError(kImagePreparerErrorCorrupt, "cannot decode the picture: " + vipsReason());
    return result;
  }
  image = std::move(pixels);

  PreparedImage prepared;
  // At most eight rounds; each shrinks by 0.75, so the last round works on about 0.75^7 ≈ 13% of
  // the first round's width and height.
  for (int round = 0; round < 8; ++round) {
    auto fits = [&](const Encoded& e) { return e.ok && e.bytes.size() <= options.maxBytes; };
    Encoded best = encode(image.image, options.preferredQuality);
    ++prepared.encodes;
    if (!best.ok) break;
    int bestQuality = options.preferredQuality;
    if (!fits(best)) {
      // The highest quality that fits: `low` fits, `high` does not.
      Encoded lowest = encode(image.image, options.minimumQuality);
      ++prepared.encodes;
      if (!lowest.ok) break;
      if (fits(lowest)) {
        int low = options.minimumQuality;
        int high = options.preferredQuality;
        best = std::move(lowest);
        bestQuality = low;
        // Invariant: low fits and high does not. With minimum 40 and preferred 90, the search
        // tries 65, then 77 or 52, and so on until high − low is 1, which takes about six more
        // encodes; best then holds the encode made at low.
        while (high - low > 1) {
          const int middle = low + (high - low) / 2;
          Encoded attempt = encode(image.image, middle);
          ++prepared.encodes;
          // A failed encode ends the search but keeps the best fitting result found so far.
          if (!attempt.ok) break;
          if (fits(attempt)) {
            low = middle;
            best = std::move(attempt);
            bestQuality = middle;
          } else {
            high = middle;
          }
        }
      } else {
        // Marks this round as not fitting, so the picture is shrunk below.
        best.ok = false;
      }
    }
    // Width and height are read from the image that was encoded, which is smaller than the decoded
    // one after any shrink rounds.
    if (best.ok && best.bytes.size() <= options.maxBytes) {
      prepared.jpeg = std::move(best.bytes);
      prepared.quality = bestQuality;
      prepared.width = vips_image_get_width(image.image);
      prepared.height = vips_image_get_height(image.image);
      result.image = std::move(prepared);
      return result;
    }
    // Even the lowest quality is too large: a smaller picture, then again.
    ImageRef smaller;
    // Each resize is copied into memory again, so the next round's many encodes read stored
    // pixels.
    if (vips_resize(image.image, smaller.out(), 0.75, nullptr) != 0) break;
    ImageRef held(vips_image_copy_memory(smaller.image));
    if (!held.image) break;
    image = std::move(held);
  }
  // Reached after eight rounds, or after an encode, resize or copy failure; all of these are
  // reported as not fitting.
  result.error = imageError(kImagePreparerErrorCannotFit,
                            "cannot bring the picture under " + std::to_string(options.maxBytes) + " bytes");
  return result;
}

// A file over kMaxFileBytes is refused before it is opened; a failed size query or an unopenable
// file gives Unsupported. The whole file is read into memory and passed to prepare.
ImagePreparationResult ImagePreparer::prepareFile(const std::string& path, const ImagePreparationOptions& options) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxFileBytes) {
    ImagePreparationResult result;
    result.error = imageError(kImagePreparerErrorTooLarge, path + " is " + std::to_string(size) + " bytes");
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    ImagePreparationResult result;
    result.error = imageError(kImagePreparerErrorUnsupported, "cannot read " + path);
    return result;
  }
  std::ostringstream data;
  data << in.rdbuf();
  return prepare(data.str(), options);
}

// Returns empty text on a bad size, an unknown format or any libvips failure. Band b maps its
// coordinate span onto about 200 levels starting at 20 + 10b, then adds Gaussian noise with sigma
// 18 + 4b and seed 7 + b.
std::string ImagePreparer::synthesizePhoto(int width, int height, const std::string& format) {
  if (!startOnce() || width < 1 || height < 1 || (format != "jpeg" && format != "png")) return {};
  // Three bands: horizontal, vertical and diagonal gradients, each under
  // its own grain, so the picture compresses like a photograph.
  ImageRef xy;
  if (vips_xyz(xy.out(), width, height, nullptr) != 0) return {};
  ImageRef x, y;
  if (vips_extract_band(xy.image, x.out(), 0, nullptr) != 0 || vips_extract_band(xy.image, y.out(), 1, nullptr) != 0)
    return {};
  ImageRef diagonal;
  if (vips_add(x.image, y.image, diagonal.out(), nullptr) != 0) return {};
  VipsImage* sources[3] = {x.image, y.image, diagonal.image};
  const double spans[3] = {static_cast<double>(width), static_cast<double>(height),
                           static_cast<double>(width) + height};
  ImageRef bands[3];
  for (int b = 0; b < 3; ++b) {
    ImageRef ramp, noise, sum;
    // For a picture 400 wide, x is scaled by 200/400 = 0.5, so band 0 runs from 20 to about 220
    // before the noise is added.
    if (vips_linear1(sources[b], ramp.out(), 200.0 / spans[b], 20.0 + 10 * b, nullptr) != 0) return {};
    if (vips_gaussnoise(noise.out(), width, height, "mean", 0.0, "sigma", 18.0 + 4 * b, "seed", 7 + b, nullptr) != 0)
      return {};
    if (vips_add(ramp.image, noise.image, sum.out(), nullptr) != 0) return {};
    // The noise can push sums outside 0..255 before this cast to 8-bit.
    if (vips_cast(sum.image, bands[b].out(), VIPS_FORMAT_UCHAR, nullptr) != 0) return {};
  }
  VipsImage* joined[3] = {bands[0].image, bands[1].image, bands[2].image};
  ImageRef rgb, tagged;
  if (vips_bandjoin(joined, rgb.out(), 3, nullptr) != 0) return {};
  // The joined bands are tagged as sRGB so that the savers treat them as colour.
  if (vips_copy(rgb.image, tagged.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) return {};
  void* buffer = nullptr;
  size_t length = 0;
  const int rc = format == "jpeg" ? vips_jpegsave_buffer(tagged.image, &buffer, &length, "Q", 92, nullptr)
                                  : vips_pngsave_buffer(tagged.image, &buffer, &length, "compression", 1, nullptr);
  if (rc != 0) {
    Log::line("image preparer: cannot make a picture: ", vipsReason());
    return {};
  }
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

}  // namespace lum
