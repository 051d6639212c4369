// Keyed archives as the stores read them back, and the tagged encoding under
// them (also the defaults file's and the key store's body). Decoding is
// strict, so every value has one encoding: whatever decodes must encode to
// exactly the bytes it came from.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/platform/keyed_archiver.h"
#include "platform/tagged_codec.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "keyed_archive_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto value = lum::KeyedUnarchiver::unarchiveObjectWithData(bytes)) {
    check(lum::KeyedArchiver::archivedDataWithRootObject(*value) == bytes, "property archive re-encodes differently");
  }
  if (auto json = lum::KeyedUnarchiver::unarchiveJSONWithData(bytes)) {
    check(lum::KeyedArchiver::archivedDataWithRootObject(*json) == bytes, "JSON archive re-encodes differently");
  }

  std::string reason;
  if (auto value = lum::codec::decodePropertyValue(bytes, &reason)) {
    std::string out;
    lum::codec::encode(*value, out);
    check(out == bytes, "tagged property value re-encodes differently");
    value->toJson();
  }
  if (auto json = lum::codec::decodeJson(bytes, &reason)) {
    std::string out;
    lum::codec::encode(*json, out);
    check(out == bytes, "tagged JSON value re-encodes differently");
    lum::PropertyValue::fromJson(*json);
  }
  return 0;
}
