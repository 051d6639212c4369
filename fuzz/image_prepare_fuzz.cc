// Preparing a picture for upload from any bytes: the decoders libvips is
// allowed to use, the header check, scaling and the quality search. A
// prepared picture must be a JPEG within the limits; anything else must be
// refused with an error of the image domain. Large pictures are cut off by
// a small pixel limit so each input stays quick.
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "lum/platform/image_preparer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  lum::ImagePreparer::startOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lum::ImagePreparationOptions options;
  options.maxWidth = 64;
  options.maxHeight = 256;
  options.maxBytes = 4096;
  options.maxInputPixels = 1u << 20;
  const auto result =
      lum::ImagePreparer::prepare(std::string_view(reinterpret_cast<const char*>(data), size), options);
  if (result.image) {
    const auto& image = *result.image;
    if (result.error || image.jpeg.size() > options.maxBytes || image.width > options.maxWidth ||
        image.height > options.maxHeight || image.width < 1 || image.jpeg.compare(0, 2, "\xFF\xD8") != 0)
      std::abort();
  } else if (!result.error || result.error->domain != lum::kImagePreparerErrorDomain) {
    std::abort();
  }
  return 0;
}
