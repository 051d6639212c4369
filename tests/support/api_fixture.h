// A test fixture for everything above the request runner: a service double
// on loopback, settings that send api.lumio.test and www.lumio.test to it,
// a fresh data directory, and fresh singletons.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "lum/platform/main_queue.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum::test {

class ApiTest : public ::testing::Test {
 protected:
  ApiTest();
  // Runs the main queue until `done` or a generous real-time limit.
  bool waitFor(const std::function<bool()>& done) {
    return MainQueue::shared()->runUntil(done, std::chrono::seconds(20));
  }
  // Settings root the fixture installed; tests may tweak and reinstall.
  Json settingsRoot() const { return root_; }

  TempDir dir_;
  ServiceDouble service_;
  Json root_;
  std::unique_ptr<ScopedSettings> settings_;
};

}  // namespace lum::test
