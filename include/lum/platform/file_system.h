// The file-system seam of the durable stores: every write that a store
// promises to keep (the defaults store, the key store, the cookie store, the
// event journal, the audio cache, the payment queue, the offline bundle
// installer) goes through FileSystem::current(), so a test can put a
// double in its place that fails the way disks fail (a full disk, an fsync
// that reports EIO, a short write, a rename that does not happen) and check
// that the store reports the failure and keeps what it had.
//
// Calls answer 0 on success or an errno value. PosixFileSystem is the real
// thing; FileSystemWrapper forwards every call to another file system, so a
// double overrides only the calls it wants to break.
//
// Thread safety: current() and setCurrent() may be called from any thread.
// A WritableFile is used by one thread at a time; PosixFileSystem is safe
// from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lum {

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `bytes` at the end of the file. On failure some of the
  // bytes may have reached the file (a short write); `*written` (when given)
  // says how many.
  virtual int append(std::string_view bytes, size_t* written = nullptr) = 0;
  // Makes what was written survive a power loss.
  virtual int sync() = 0;
  // Cuts the file to `size` bytes (undoing a short write).
  virtual int truncate(uint64_t size) = 0;
  // The file's size now.
  virtual uint64_t size() const = 0;
  // Closes the file; a close that fails may have lost written data.
  virtual int close() = 0;
};

class FileSystem {
 public:
  enum class OpenMode {
    kCreateExclusive,  // a new file; EEXIST when one is there
    kAppend,           // an existing file (or a new one), writing at its end
  };

  virtual ~FileSystem() = default;

  // The file system the stores use (PosixFileSystem unless replaced).
  static std::shared_ptr<FileSystem> current();
  // Replaces it; nullptr restores the real one.
  static void setCurrent(std::shared_ptr<FileSystem> fileSystem);

  // Opens `path` for writing with `permissions` set exactly (not narrowed by
  // the umask). Nothing, with `*error` set, on failure.
  virtual std::unique_ptr<WritableFile> openWritable(const std::string& path, OpenMode mode, unsigned permissions,
                                                     int* error) = 0;
  // Renames a file or a folder (replacing a file, or an empty folder, at `to`).
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Removes a file (or a link, never what it points to).
  virtual int remove(const std::string& path) = 0;
  // Makes the folder `path` (its parent must exist) with `permissions` set
  // exactly; EEXIST when something is already there.
  virtual int createDirectory(const std::string& path, unsigned permissions) = 0;
  // Removes `path` and, when it is a folder, everything in it, never
  // following a link. 0 when nothing was there.
  virtual int removeTree(const std::string& path) = 0;
  // Names in `directory` (without "." and ".."), in no particular order.
  virtual int list(const std::string& directory, std::vector<std::string>* names) = 0;
  // Makes the entries of `directory` (a rename, a new or removed file)
  // survive a power loss. File systems that cannot sync a folder answer 0.
  virtual int syncDirectory(const std::string& directory) = 0;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<WritableFile> openWritable(const std::string& path, OpenMode mode, unsigned permissions,
                                             int* error) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int createDirectory(const std::string& path, unsigned permissions) override;
  int removeTree(const std::string& path) override;
  int list(const std::string& directory, std::vector<std::string>* names) override;
  int syncDirectory(const std::string& directory) override;
};

class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(std::shared_ptr<FileSystem> target) : target_(std::move(target)) {}

  std::unique_ptr<WritableFile> openWritable(const std::string& path, OpenMode mode, unsigned permissions,
                                             int* error) override {
    return target_->openWritable(path, mode, permissions, error);
  }
  int rename(const std::string& from, const std::string& to) override { return target_->rename(from, to); }
  int remove(const std::string& path) override { return target_->remove(path); }
  int createDirectory(const std::string& path, unsigned permissions) override {
    return target_->createDirectory(path, permissions);
  }
  int removeTree(const std::string& path) override { return target_->removeTree(path); }
  int list(const std::string& directory, std::vector<std::string>* names) override {
    return target_->list(directory, names);
  }
  int syncDirectory(const std::string& directory) override { return target_->syncDirectory(directory); }

 protected:
  FileSystem& target() { return *target_; }

 private:
  std::shared_ptr<FileSystem> target_;
};

}  // namespace lum
