// A file system that fails the way disks fail, for the durable stores'
// tests: a full disk (nothing written), a short write (half the bytes, then
// a full disk), an fsync that reports EIO, and a rename that does not
// happen. Faults apply to paths containing a given fragment ("" for every
// path); everything else goes to the real file system. A full disk also
// refuses new folders; a failing fsync also fails folder syncs.
//
// A fault can be held back for the first `after` calls it would break, so a
// test can walk it through every step of a longer operation: run the
// operation once with a large `after` and read opportunities() to learn how
// many steps there are, then break each in turn. Once it hits, it stays (the
// disk stays broken) until the next inject().
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "lum/platform/file_system.h"

namespace lum::test {

class FaultyFileSystem final : public FileSystemWrapper {
 public:
  enum class Fault { kNone, kNoSpace, kShortWrite, kSyncFails, kRenameFails };

  FaultyFileSystem() : FileSystemWrapper(std::make_shared<PosixFileSystem>()) {}

  void inject(Fault fault, std::string pathFragment = "", int after = 0);
  // Calls that failed on purpose so far.
  int injected() const { return injected_.load(); }
  // Calls the current fault applied to since inject(), failed or held back.
  int opportunities() const;

  std::unique_ptr<WritableFile> openWritable(const std::string& path, OpenMode mode, unsigned permissions,
                                             int* error) override;
  int rename(const std::string& from, const std::string& to) override;
  int createDirectory(const std::string& path, unsigned permissions) override;
  int syncDirectory(const std::string& directory) override;

  static const char* name(Fault fault);

 private:
  class File;
  // Whether a call that `fault` applies to, on `path`, fails now (counting
  // it either way).
  bool hits(Fault fault, const std::string& path);

  mutable std::mutex mu_;
  Fault fault_ = Fault::kNone;
  std::string fragment_;
  int after_ = 0;
  int seen_ = 0;
  std::atomic<int> injected_{0};
};

// Installs a FaultyFileSystem as the current one for its lifetime.
class ScopedFaultyFileSystem {
 public:
  ScopedFaultyFileSystem() : fs_(std::make_shared<FaultyFileSystem>()) { FileSystem::setCurrent(fs_); }
  ~ScopedFaultyFileSystem() { FileSystem::setCurrent(nullptr); }
  ScopedFaultyFileSystem(const ScopedFaultyFileSystem&) = delete;
  ScopedFaultyFileSystem& operator=(const ScopedFaultyFileSystem&) = delete;
  FaultyFileSystem& operator*() { return *fs_; }
  FaultyFileSystem* operator->() { return fs_.get(); }

 private:
  std::shared_ptr<FaultyFileSystem> fs_;
};

}  // namespace lum::test
