/*
 * Starts a sandbox for each test with its own data folder, records every line it announces under a
 * mutex, and points the library's settings at it by laying the sandbox's settings over the base
 * settings. restartApp rebuilds those settings from the same root_, and lastCodeFor searches the
 * recorded lines.
 */
#include "integration/sandbox_fixture.h"

namespace lum::test {

SandboxTest::SandboxTest() {
  sandbox::Options options;
  options.dataDir = sandboxDir_.path().string();
  options.port = 0;
  options.passwordStrength = "min";
  // The sandbox answers on its own threads, so each announced line is stored under mu_.
  options.announce = [this](const std::string& line) {
    MutexLock lock(mu_);
    announced_.push_back(line);
  };
  sandbox_ = std::make_unique<sandbox::Sandbox>(options);
  if (auto error = sandbox_->start()) ADD_FAILURE() << describe(*error);
  root_ = baseSettings(appDir_.path().string());
  root_.merge_patch(sandbox_->librarySettings());
  settings_ = std::make_unique<ScopedSettings>(root_);
}

SandboxTest::~SandboxTest() {
  settings_.reset();
  sandbox_->stop();
}

void SandboxTest::restartApp() {
  settings_.reset();
  settings_ = std::make_unique<ScopedSettings>(root_);
}

std::vector<std::string> SandboxTest::announced() const {
  MutexLock lock(mu_);
  return announced_;
}

std::string SandboxTest::lastCodeFor(const std::string& mobile) const {
  MutexLock lock(mu_);
  const std::string prefix = "verification code for " + mobile + " ";
  for (auto it = announced_.rbegin(); it != announced_.rend(); ++it) {
    // The newest line is checked first; rfind at 0 tests for the prefix, and the code is the
    // line's last six characters, e.g. "verification code for m 123456" gives "123456".
    if (it->rfind(prefix, 0) == 0) return it->substr(it->size() - 6);
  }
  return "";
}

}  // namespace lum::test
