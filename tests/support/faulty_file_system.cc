#include "support/faulty_file_system.h"

#include <cerrno>

namespace lum::test {

class FaultyFileSystem::File final : public WritableFile {
 public:
  File(std::unique_ptr<WritableFile> real, FaultyFileSystem& owner, std::string path)
      : real_(std::move(real)), owner_(owner), path_(std::move(path)) {}

  int append(std::string_view bytes, size_t* written) override {
    const Fault fault = owner_.applies(path_) ? owner_.fault() : Fault::kNone;
    if (fault == Fault::kNoSpace && !bytes.empty()) {
      if (written) *written = 0;
      ++owner_.injected_;
      return ENOSPC;
    }
    if (fault == Fault::kShortWrite && bytes.size() > 1) {
      size_t half = 0;
      real_->append(bytes.substr(0, bytes.size() / 2), &half);
      if (written) *written = half;
      ++owner_.injected_;
      return ENOSPC;
    }
    return real_->append(bytes, written);
  }
  int sync() override {
    if (owner_.applies(path_) && owner_.fault() == Fault::kSyncFails) {
      ++owner_.injected_;
      return EIO;
    }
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

void FaultyFileSystem::inject(Fault fault, std::string pathFragment) {
  std::lock_guard<std::mutex> lock(mu_);
  fault_ = fault;
  fragment_ = std::move(pathFragment);
}

FaultyFileSystem::Fault FaultyFileSystem::fault() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fault_;
}

bool FaultyFileSystem::applies(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  return fault_ != Fault::kNone && path.find(fragment_) != std::string::npos;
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
  if (fault() == Fault::kRenameFails && applies(to)) {
    ++injected_;
    return EIO;
  }
  return FileSystemWrapper::rename(from, to);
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
  return "?";
}

}  // namespace lum::test
