// The defaults store's file and its change journal, read as at launch. The
// first byte picks the form: 0 mod 3, the rest is the file as it stands; 1,
// the rest is the encoded dictionary and the target adds the header and
// checksum, so the decoder behind the checksum is reached; 2, the file is a
// good one and the rest is one journal entry's payload, framed with its
// length and checksum, so the replay of changes is reached. A file that reads is written back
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

// A journal holding one entry whose payload is `payload`.
std::string journalWith(std::string_view payload) {
  std::string out("LUMJ\x01\0\0\0", 8);
  const auto length = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  unsigned char sum[16];
  crypto_generichash(sum, sizeof sum, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), nullptr,
                     0);
  out.append(reinterpret_cast<const char*>(sum), sizeof sum);
  out.append(payload);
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
  switch (data[0] % 3) {
    case 0:
      lum::fuzz::writeFile(path, std::string(rest));
      break;
    case 1:
      lum::fuzz::writeFile(path, framed(rest));
      break;
    default: {
      std::string base;
      lum::codec::encode(lum::PropertyValue(lum::PropertyValue::Dictionary{
                             {"a", lum::PropertyValue(lum::PropertyValue::Dictionary{{"b", int64_t{1}}})}}),
                         base);
      lum::fuzz::writeFile(path, framed(base));
      lum::fuzz::writeFile(path + ".journal", journalWith(rest));
      break;
    }
  }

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
