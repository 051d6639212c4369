/*
 * Wraps the real file system and fails chosen calls on matching paths. Writable files are wrapped
 * in File, which checks for a full disk, a short write or a failing fsync on each append and sync.
 * Rename, folder creation and folder sync are checked in the wrapper itself. Every check goes
 * through hits(), which compares the call's fault with the injected one under the lock and counts
 * it in seen_, so one counter covers files and wrapper alike. Truncate, size and close always pass
 * through.
 */
#include "support/faulty_file_system.h"

#include <sys/stat.h>

#include <cerrno>

namespace lum::test {

class FaultyFileSystem::File final : public WritableFile {
 public:
  File(std::unique_ptr<WritableFile> real, FaultyFileSystem& owner, std::string path)
      : real_(std::move(real)), owner_(owner), path_(std::move(path)) {}

  int append(std::string_view bytes, size_t* written) override {
    // Empty appends skip the check, so they neither fail nor count as an opportunity.
    if (!bytes.empty() && owner_.hits(Fault::kNoSpace, path_)) {
      if (written) *written = 0;
      return ENOSPC;
    }
    // At least two bytes are needed for a partial write; for 5 bytes, 2 reach the real file and
    // the caller then sees ENOSPC.
    if (bytes.size() > 1 && owner_.hits(Fault::kShortWrite, path_)) {
      size_t half = 0;
      real_->append(bytes.substr(0, bytes.size() / 2), &half);
      if (written) *written = half;
      return ENOSPC;
    }
    return real_->append(bytes, written);
  }
  int sync() override {
    if (owner_.hits(Fault::kSyncFails, path_)) return EIO;
    return real_->sync();
  }
  int truncate(uint64_t size) override { return real_->truncate(size); }
  uint64_t size() const override { return real_->size(); }
  int close() override { return real_->close(); }

 private:
  std::unique_ptr<WritableFile> real_;
  FaultyFileSystem& owner_;
  const std::string path_;
};

void FaultyFileSystem::inject(Fault fault, std::string pathFragment, int after) {
  std::lock_guard<std::mutex> lock(mu_);
  fault_ = fault;
  fragment_ = std::move(pathFragment);
  after_ = after;
  seen_ = 0;
}

int FaultyFileSystem::opportunities() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

bool FaultyFileSystem::hits(Fault fault, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fault_ != fault || path.find(fragment_) == std::string::npos) return false;
  // With after set to 2, the calls counted 0 and 1 pass and the third fails; because seen_ keeps
  // growing, every later call fails too.
  if (seen_++ < after_) return false;
  ++injected_;
  return true;
}

std::unique_ptr<WritableFile> FaultyFileSystem::openWritable(const std::string& path, OpenMode mode,
                                                             unsigned permissions, int* error) {
  auto real = FileSystemWrapper::openWritable(path, mode, permissions, error);
  if (!real) return nullptr;
  // Faults are checked at each call, so a file opened before a fault was
  // injected (a journal kept open) meets it too.
  return std::make_unique<File>(std::move(real), *this, path);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (hits(Fault::kRenameFails, to)) return EIO;
  return FileSystemWrapper::rename(from, to);
}

int FaultyFileSystem::createDirectory(const std::string& path, unsigned permissions) {
  // A full disk still answers EEXIST for a folder that is there.
  struct stat st {};
  // When lstat finds the path, the fault is neither applied nor counted, so an existing folder
  // still gets its normal answer.
  if (::lstat(path.c_str(), &st) != 0 && hits(Fault::kNoSpace, path)) return ENOSPC;
  return FileSystemWrapper::createDirectory(path, permissions);
}

int FaultyFileSystem::syncDirectory(const std::string& directory) {
  if (hits(Fault::kSyncFails, directory)) return EIO;
  return FileSystemWrapper::syncDirectory(directory);
}

const char* FaultyFileSystem::name(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "none";
    case Fault::kNoSpace:
      return "no space";
    case Fault::kShortWrite:
      return "short write";
    case Fault::kSyncFails:
      return "fsync EIO";
    case Fault::kRenameFails:
      return "rename fails";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

}  // namespace lum::test
