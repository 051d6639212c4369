/*
 * Starts from the base settings for the temporary folder, merges in the service double's host
 * routing, then installs the result.
 */
#include "support/api_fixture.h"

namespace lum::test {

ApiTest::ApiTest() {
  root_ = baseSettings(dir_.path().string());
  root_.merge_patch(
      service_.settings({"api.lumio.test", "www.lumio.test", "log.lumio.test", "open.partner.test"}).root());
  settings_ = std::make_unique<ScopedSettings>(root_);
}

}  // namespace lum::test
