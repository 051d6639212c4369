// Installs test settings for the life of a test and resets every singleton
// before and after, so each case starts from a known configuration. After
// installing the settings it starts the library (startLumFoundation()), as a
// host does at launch, so native modules and factory defaults are in place.
// A test of the start-up itself calls resetSingletons() first and then
// startLumFoundation() on its own.
#pragma once

#include <memory>

#include "lum/platform/json.h"
#include "lum/platform/settings.h"
#include "support/temp_dir.h"

namespace lum::test {

// Settings describing the vocabulary app on an iPhone 6, talking to
// api.lumio.test / www.lumio.test, with the data directory in `dataDir`.
Json baseSettings(const std::string& dataDir);

class ScopedSettings {
 public:
  explicit ScopedSettings(const Json& root);
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
};

}  // namespace lum::test
