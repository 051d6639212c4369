// The defaults store's file, read as at launch. The first byte picks the
// form: odd, the rest is the file as it stands; even, the rest is the
// encoded dictionary and the target adds the header and checksum, so the
// decoder behind the checksum is reached. A file that reads is written back
// by one change and must read again as the same dictionary plus that change.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/platform/user_defaults.h"
#include "platform/tagged_codec.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "defaults_fuzz: %s\n", what);
    std::abort();
  }
}

// The header and checksum of the defaults file around `body`.
std::string framed(std::string_view body) {
  std::string out = "LUMD";
  out.push_back(1);
  out.append(body);
  unsigned char sum[16];
  crypto_generichash(sum, sizeof sum, reinterpret_cast<const unsigned char*>(out.data()), out.size(), nullptr, 0);
  out.append(reinterpret_cast<const char*>(sum), sizeof sum);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  check(sodium_init() >= 0, "libsodium did not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = lum::fuzz::scratchDir() + "/standard.defaults";
  lum::fuzz::writeFile(path, (data[0] & 1) ? std::string(rest) : framed(rest));

  lum::PropertyValue values;
  {
    lum::UserDefaults defaults(path);
    values = defaults.dictionaryRepresentation();
    check(values.isDictionary(), "the store's contents are not a dictionary");
    defaults.objectForKey("com.lumio.defaults");
    if (!defaults.setObject(lum::PropertyValue(std::string("fuzz")), "fuzz.key")) {
      lum::fuzz::clearScratch();
      return 0;
    }
  }
  lum::UserDefaults reread(path);
  auto got = reread.objectForKey("fuzz.key");
  check(got && got->string() && *got->string() == "fuzz", "a change did not survive a reread");
  check(reread.removeObjectForKey("fuzz.key"), "a key could not be removed");
  // What was read before the change is what stands now.
  // (Compared by encoding, so that a NaN stored in the file compares equal.)
  values.erase("fuzz.key");
  std::string before, after;
  lum::codec::encode(values, before);
  lum::codec::encode(reread.dictionaryRepresentation(), after);
  check(before == after, "a reread changed the dictionary");
  lum::fuzz::clearScratch();
  return 0;
}
