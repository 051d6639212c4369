// The library against the local service sandbox: a sandbox started in this
// process on a free port with its own data folder, and the library's
// settings pointed at it over real HTTPS (its CA trusted, every host name
// mapped to its port). Each case starts from fresh singletons and an empty
// database.
//
// Thread safety: used from the test's (main) thread; the sandbox answers on
// its own threads.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/main_queue.h"
#include "lum/platform/mutex.h"
#include "sandbox.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum::test {

class SandboxTest : public ::testing::Test {
 protected:
  SandboxTest();
  ~SandboxTest() override;

  // Starts `request` (which gets a `done` to call once with its outcome) and
  // runs the main queue until it is called.
  template <typename T>
  T await(const std::function<void(std::function<void(T)>)>& request) {
    auto box = std::make_shared<std::optional<T>>();
    request([box](T value) { *box = std::move(value); });
    EXPECT_TRUE(MainQueue::shared()->runUntil([box] { return box->has_value(); }, std::chrono::seconds(30)))
        << "no answer from the sandbox";
    return box->value_or(T{});
  }

  // As if the app were started again: fresh singletons over the same data
  // directory (the cookie store and the user store read their files anew).
  void restartApp();

  // Lines the sandbox announced (listening line, CA path, verification codes).
  std::vector<std::string> announced() const;
  // The last verification code announced for `mobile`, or "".
  std::string lastCodeFor(const std::string& mobile) const;

  // Where the library and the sandbox keep their files.
  TempDir appDir_;
  TempDir sandboxDir_;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  Json root_;
  std::unique_ptr<ScopedSettings> settings_;

 private:
  mutable Mutex mu_;
  std::vector<std::string> announced_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum::test
