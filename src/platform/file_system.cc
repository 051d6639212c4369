#include "lum/platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace lum {

namespace {

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  int append(std::string_view bytes, size_t* written) override {
    size_t done = 0;
    int result = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        result = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<size_t>(n);
    }
    size_ += done;
    if (written) *written = done;
    return result;
  }

  int sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }

  int truncate(uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
    size_ = size;
    return 0;
  }

  uint64_t size() const override { return size_; }

  int close() override {
    const int fd = fd_;
    fd_ = -1;
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
  uint64_t size_;
};

std::mutex gCurrentMu;
std::shared_ptr<FileSystem>& currentSlot() {
  static std::shared_ptr<FileSystem> slot;
  return slot;
}

}  // namespace

std::shared_ptr<FileSystem> FileSystem::current() {
  std::lock_guard<std::mutex> lock(gCurrentMu);
  auto& slot = currentSlot();
  if (!slot) slot = std::make_shared<PosixFileSystem>();
  return slot;
}

void FileSystem::setCurrent(std::shared_ptr<FileSystem> fileSystem) {
  std::lock_guard<std::mutex> lock(gCurrentMu);
  currentSlot() = std::move(fileSystem);
}

std::unique_ptr<WritableFile> PosixFileSystem::openWritable(const std::string& path, OpenMode mode,
                                                            unsigned permissions, int* error) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::kCreateExclusive ? O_EXCL : O_APPEND);
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  struct stat st {};
  if (fd < 0 || ::fchmod(fd, static_cast<mode_t>(permissions)) != 0 || ::fstat(fd, &st) != 0) {
    if (error) *error = errno;
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  if (error) *error = 0;
  return std::make_unique<PosixWritableFile>(fd, static_cast<uint64_t>(st.st_size));
}

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int PosixFileSystem::list(const std::string& directory, std::vector<std::string>* names) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return errno;
  names->clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  ::closedir(dir);
  return 0;
}

int PosixFileSystem::syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename is done either way.
  if (result == EINVAL) result = 0;
  return result;
}

}  // namespace lum
