/*
 * Implements the file system interface over POSIX calls, with one process-wide current instance
 * kept behind a mutex and created as the POSIX implementation on first use. Operations report
 * failure as an errno value and success as 0 rather than throwing. Writable files keep their own
 * size count, seeded from fstat on open and moved by append and truncate, so size() makes no
 * system call. Tree removal works through folder descriptors relative to the parent and never
 * follows symbolic links.
 */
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

  // Loops until all bytes are written, retrying on EINTR; a write of zero bytes is reported as
  // ENOSPC so the loop cannot spin. The size and *written grow by the bytes actually written, even
  // when an error stops the loop part-way.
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

  // Clears fd_ before closing, so the destructor and any later close do nothing; a second call
  // answers 0.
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
  // A null slot, at start or after setCurrent(nullptr), is refilled with a new POSIX file system.
  if (!slot) slot = std::make_shared<PosixFileSystem>();
  return slot;
}

void FileSystem::setCurrent(std::shared_ptr<FileSystem> fileSystem) {
  std::lock_guard<std::mutex> lock(gCurrentMu);
  currentSlot() = std::move(fileSystem);
}

std::unique_ptr<WritableFile> PosixFileSystem::openWritable(const std::string& path, OpenMode mode,
                                                            unsigned permissions, int* error) {
  // Exclusive mode fails with EEXIST when the file exists; the other mode opens or creates the
  // file, and every write goes to its end.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::kCreateExclusive ? O_EXCL : O_APPEND);
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  struct stat st {};
  // fchmod applies the requested permissions despite the umask, and fstat supplies the starting
  // size that appending to an existing file needs.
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

int PosixFileSystem::createDirectory(const std::string& path, unsigned permissions) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(permissions)) != 0) return errno;
  // mkdir honours the umask; a folder made here gets exactly what was asked.
  return ::chmod(path.c_str(), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

namespace {

// Removes the entry `name` under the folder `parentFd`, and everything in it
// when it is a folder, never following a link. Answers the first error.
int removeTreeAt(int parentFd, const char* name, int depth) {
  // unlinkat without AT_REMOVEDIR removes a file or a link itself; on a folder it fails with
  // EISDIR or EPERM depending on the system, which is the cue to descend.
  if (::unlinkat(parentFd, name, 0) == 0) return 0;
  if (errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  // Far deeper than any folder we make: refuse rather than run out of files.
  if (depth > 256) return ELOOP;
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW refuses to open a link as the folder; an entry gone since the unlink attempt counts
  // as removed.
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  int result = 0;
  std::vector<std::string> children;
  while (const dirent* entry = ::readdir(dir)) {
    const char* child = entry->d_name;
    if (std::strcmp(child, ".") != 0 && std::strcmp(child, "..") != 0) children.emplace_back(child);
  }
  // Removing while reading a folder may skip entries; read first, then remove.
  for (const std::string& child : children) {
    const int failed = removeTreeAt(::dirfd(dir), child.c_str(), depth + 1);
    if (result == 0) result = failed;
  }
  ::closedir(dir);
  // The folder goes last, once emptied; finding it already gone is not an error.
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && result == 0) result = errno;
  return result;
}

}  // namespace

int PosixFileSystem::removeTree(const std::string& path) {
  if (path.empty()) return EINVAL;
  const size_t slash = path.find_last_of('/');
  // Splits at the last slash: "/a/b" gives parent "/a" and name "b", "/x" gives "/" and "x", and
  // "x" gives "." and "x"; "a/" leaves an empty name and is refused.
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return EINVAL;
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // No parent folder (or a file in its place): nothing is there to remove.
  if (parentFd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  const int result = removeTreeAt(parentFd, name.c_str(), 0);
  ::close(parentFd);
  return result;
}

int PosixFileSystem::list(const std::string& directory, std::vector<std::string>* names) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return errno;
  // Cleared only after opendir succeeds, so on failure the caller's vector is left as it was;
  // names come in readdir order, unsorted.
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
