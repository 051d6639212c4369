// The settings file, read as at launch, and look-ups by JSON pointer. The
// first line of the input is a pointer, the rest the file.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/platform/settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lum::fuzz::Reader in(data, size);
  const std::string pointer(in.until('\n'));
  const std::string path = lum::fuzz::scratchDir() + "/settings.json";
  lum::fuzz::writeFile(path, in.rest());

  lum::Error error;
  std::optional<lum::Settings> settings = lum::Settings::load(path, &error);
  if (!settings) {
    error.localizedDescription();
    return 0;
  }
  for (std::string_view key : {std::string_view(pointer), std::string_view("/service/apiHost"),
                               std::string_view("/dataDirectory"), std::string_view("/app/version")}) {
    settings->find(key);
    settings->string(key, "fallback");
    settings->integer(key, 7);
    settings->number(key, 0.5);
    settings->boolean(key, true);
  }
  return 0;
}
