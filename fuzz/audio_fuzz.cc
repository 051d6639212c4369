// The pronunciation store's readers of outside input. The first byte picks
// the form: odd, the rest is a downloaded file, decoded as audio from memory
// and from a file (both must agree, and a decode must be self-consistent);
// even, the rest is an audio name and a mirror URL, which must always give
// one safe file name inside the store's folder.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "lum/audio/lm_audio_store.h"
#include "lum/audio/lm_audio_store_utility.h"
#include "lum/platform/audio_decoder.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "audio_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lum::fuzz::setUp();
  lum::fuzz::Reader in(data, size);
  if (in.byte() & 1) {
    const std::string bytes(in.rest());
    auto decoded = lum::AudioDecoder::decodeBytes(bytes, true);
    if (decoded) {
      check(decoded->sampleRate > 0 && decoded->channels > 0 && decoded->frames > 0, "a decode without sound");
      check(decoded->samples.size() == static_cast<size_t>(decoded->frames * decoded->channels),
            "samples and frames disagree");
      check(decoded->samples.size() <= lum::kMaxDecodedSamples, "more samples than allowed");
    }
    const std::string path = lum::fuzz::scratchDir() + "/input.mp3";
    lum::fuzz::writeFile(path, bytes);
    auto fromFile = lum::AudioDecoder::decodeFile(path, true);
    check(fromFile.has_value() == decoded.has_value(), "file and memory decodes disagree");
    if (fromFile) check(fromFile->frames == decoded->frames, "file and memory decodes differ in length");
    return 0;
  }
  const std::string name(in.until('\n'));
  const std::string url(in.rest());
  const std::string folder = lum::fuzz::scratchDir() + "/store";
  for (const std::string& file : {lum::LMAudioStore::fileNameForAudioName(name),
                                  lum::LMAudioStore::fileNameForRemoteURL(url)}) {
    check(lum::LMAudioStoreUtility::isSafeFileName(file), "an unsafe file name");
    check(lum::LMAudioStoreUtility::isDirectlyInside(folder + "/" + file, folder), "a name outside the store");
  }
  return 0;
}
