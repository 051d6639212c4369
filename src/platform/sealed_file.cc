/*
 * Encrypts and decrypts small files with libsodium's secretbox under a per-data-directory key kept
 * in sealed.key. A sealed blob is the magic, a version byte and a random nonce, followed by the
 * MAC and the ciphertext. seal creates the key on first use, while open and read require it to
 * exist already. write seals, makes the parent folder private and replaces the file atomically;
 * read logs any failure and returns empty. Temporary names for keys and files share one counter
 * with the process id.
 */
#include "lum/platform/sealed_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "lum/platform/file_system.h"
#include "lum/platform/log.h"

namespace lum {
namespace {

constexpr size_t kMagicSize = sizeof(kSealedFileMagic);
// Header layout: magic, one version byte, then the nonce; the secretbox output follows it.
constexpr size_t kHeaderSize = kMagicSize + 1 + crypto_secretbox_NONCEBYTES;

// Key bytes wiped when they go out of scope.
struct SecretKey {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  // sodium_memzero clears the bytes in a way the compiler cannot drop as a dead store.
  ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

void setError(Error* error, int64_t code, const std::string& description) {
  if (error) *error = Error::make(kSealedFileErrorDomain, code, description);
}

std::string errnoText(int err) { return std::strerror(err); }

// sodium_init runs once; the function-local static makes concurrent first calls wait for that
// single result.
bool sodiumReady() {
  static const bool ready = [] { return sodium_init() >= 0; }();
  return ready;
}

// A bare file name has no parent, so "." stands for the current folder.
std::string parentOf(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// Owns one descriptor and closes it on scope exit unless close() was already called.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a failed close can
  // mean a failed write on some file systems).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Retries short writes and interrupted calls until every byte is written; any other error stops it
// with errno set.
bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Reads the whole file; nothing with errno set when it cannot be read.
std::optional<std::string> readAll(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string out;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Makes a rename or link in dir durable; a folder that cannot be opened is ignored, and other sync
// failures are only logged.
void syncDirectory(const std::string& dir) {
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return;
  // Some file systems cannot sync a folder (EINVAL); the rename is done either way.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) {
    Log::line("sealed file: syncing folder ", dir, " failed: ", errnoText(errno));
  }
}

// Combined with the process id, this gives each temporary name in this process a distinct suffix.
std::atomic<uint64_t> gTempCounter{0};

enum class KeyStatus { ok, missing, unusable };

// O_NOFOLLOW refuses a symbolic link, and the file must be a regular file of exactly the key size;
// only a missing file (ENOENT) counts as missing, and every other problem counts as unusable.
KeyStatus readKey(const std::string& keyPath, SecretKey& key) {
  FileDescriptor fd(::open(keyPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return errno == ENOENT ? KeyStatus::missing : KeyStatus::unusable;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(key.bytes.size()))
    return KeyStatus::unusable;
  size_t got = 0;
  while (got < key.bytes.size()) {
    ssize_t n = ::read(fd.get(), key.bytes.data() + got, key.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return KeyStatus::unusable;
    got += static_cast<size_t>(n);
  }
  return KeyStatus::ok;
}

// Loads the key of `dataDirectory`, creating it first when asked. Creation
// links a fully written temporary file into place, so a reader never sees a
// half-written key and two creators racing end up sharing the winner's key.
bool loadKey(const std::string& dataDirectory, bool create, SecretKey& key, Error* error) {
  const std::string keyPath = SealedFile::keyPath(dataDirectory);
  switch (readKey(keyPath, key)) {
    case KeyStatus::ok:
      return true;
    // An existing but unusable key file is left as it is and reported, not replaced.
    case KeyStatus::unusable:
      setError(error, kSealedFileKeyUnusable, "the key file " + keyPath + " does not hold a key");
      return false;
    case KeyStatus::missing:
      break;
  }
  if (!create) {
    setError(error, kSealedFileKeyUnusable, "no key at " + keyPath);
    return false;
  }
  // The data folder is made private (0700) before the key is written into it.
  if (!ensurePrivateDirectory(dataDirectory, error)) return false;

  SecretKey fresh;
  crypto_secretbox_keygen(fresh.bytes.data());
  std::string temp = keyPath + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++gTempCounter);
  {
    // O_EXCL with a per-process unique name means this creator alone writes the temp file; fchmod
    // then sets 0600 regardless of the umask.
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      setError(error, kSealedFileIOFailed, "cannot create " + temp + ": " + errnoText(errno));
      return false;
    }
    bool ok = ::fchmod(fd.get(), 0600) == 0 &&
              writeAll(fd.get(), std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()),
                                                  fresh.bytes.size())) &&
              ::fsync(fd.get()) == 0;
    // errno is saved before close can overwrite it.
    int err = errno;
    // The temp file is removed on any failure, including a failed close.
    if (!fd.close() || !ok) {
      ::unlink(temp.c_str());
      setError(error, kSealedFileIOFailed, "cannot write " + temp + ": " + errnoText(err));
      return false;
    }
  }
  // Unlike rename, link fails with EEXIST instead of replacing, so a key installed in the meantime
  // by another creator wins and is read back below.
  int linked = ::link(temp.c_str(), keyPath.c_str());
  int linkErr = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && linkErr != EEXIST) {
    setError(error, kSealedFileIOFailed, "cannot install " + keyPath + ": " + errnoText(linkErr));
    return false;
  }
  syncDirectory(dataDirectory);
  // Reading back, rather than keeping fresh, yields the key actually installed, which is the other
  // creator's when the link lost the race.
  if (readKey(keyPath, key) != KeyStatus::ok) {
    setError(error, kSealedFileKeyUnusable, "the key file " + keyPath + " does not hold a key");
    return false;
  }
  return true;
}

}  // namespace

std::string SealedFile::keyPath(const std::string& dataDirectory) { return dataDirectory + "/sealed.key"; }

std::optional<std::string> SealedFile::seal(std::string_view plaintext, const std::string& dataDirectory,
                                            Error* error) {
  if (!sodiumReady()) {
    setError(error, kSealedFileCryptoFailed, "the crypto library could not be initialised");
    return std::nullopt;
  }
  SecretKey key;
  if (!loadKey(dataDirectory, true, key, error)) return std::nullopt;
  // Output size is the header plus the MAC plus the plaintext length; an empty plaintext still
  // yields a header and a MAC.
  std::string sealed(kHeaderSize + crypto_secretbox_MACBYTES + plaintext.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  std::memcpy(out, kSealedFileMagic, kMagicSize);
  out[kMagicSize] = kSealedFileVersion;
  unsigned char* nonce = out + kMagicSize + 1;
  // A fresh random nonce for each seal means sealing the same text twice gives different bytes.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + kHeaderSize, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        plaintext.size(), nonce, key.bytes.data());
  return sealed;
}

std::optional<std::string> SealedFile::open(std::string_view sealed, const std::string& dataDirectory,
                                            std::string* reason) {
  // Each failure returns empty and, when reason is given, sets a short text saying why.
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  if (!sodiumReady()) return fail("the crypto library could not be initialised");
  // The magic is checked before the length, so a short unrelated input reports "not a sealed file"
  // rather than "truncated".
  if (sealed.size() < kMagicSize || std::memcmp(sealed.data(), kSealedFileMagic, kMagicSize) != 0)
    return fail("not a sealed file");
  if (sealed.size() < kHeaderSize + crypto_secretbox_MACBYTES) return fail("truncated");
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  if (in[kMagicSize] != kSealedFileVersion)
    return fail("unsupported format version " + std::to_string(in[kMagicSize]));

  SecretKey key;
  Error keyError;
  // open never creates a key, since a new key could not open anything sealed earlier.
  if (!loadKey(dataDirectory, false, key, &keyError)) return fail(keyError.localizedDescription());

  // The length check above ensures boxSize is at least the MAC size, so the plaintext length
  // cannot underflow.
  const size_t boxSize = sealed.size() - kHeaderSize;
  std::string plaintext(boxSize - crypto_secretbox_MACBYTES, '\0');
  // A wrong key, an altered nonce or an altered ciphertext all fail here.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plaintext.data()), in + kHeaderSize, boxSize,
                                 in + kMagicSize + 1, key.bytes.data()) != 0) {
    return fail("failed authentication (tampered with, truncated or sealed under another key)");
  }
  return plaintext;
}

bool SealedFile::write(const std::string& path, std::string_view plaintext, const std::string& dataDirectory,
                       Error* error) {
  // Sealing happens first, so the key and its data folder exist before the folder for path is
  // made.
  std::optional<std::string> sealed = seal(plaintext, dataDirectory, error);
  if (!sealed) return false;
  if (!ensurePrivateDirectory(parentOf(path), error)) return false;
  return writeFileAtomically(path, *sealed, 0600, error);
}

// Any failure, including a missing file, is logged and returns empty, so callers treat it as no
// stored data.
std::optional<std::string> SealedFile::read(const std::string& path, const std::string& dataDirectory) {
  auto fail = [&](const std::string& reason) -> std::optional<std::string> {
    Log::line("sealed file ", path, ": ", reason, "; reading as empty");
    return std::nullopt;
  };
  if (!sodiumReady()) return fail("the crypto library could not be initialised");
  auto sealed = readAll(path);
  if (!sealed) return fail(errno == ENOENT ? "no such file" : "cannot be read: " + errnoText(errno));
  std::string reason;
  std::optional<std::string> plaintext = open(*sealed, dataDirectory, &reason);
  if (!plaintext) return fail(reason);
  return plaintext;
}

// Writes to a uniquely named temp file beside path, syncs and closes it, renames it over path and
// then syncs the folder, so readers see either the old or the new content, never a mix. Any
// failure up to and including the rename removes the temp file and leaves path untouched.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, Error* error) {
  const std::shared_ptr<FileSystem> fs = FileSystem::current();
  const std::string dir = parentOf(path);
  std::string temp;
  std::unique_ptr<WritableFile> file;
  int err = 0;
  // Exclusive creation guards against a leftover temporary file of an
  // earlier process with the same id; try the next name then.
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++gTempCounter);
    file = fs->openWritable(temp, FileSystem::OpenMode::kCreateExclusive, mode, &err);
    // Any error other than a name clash ends the attempts at once.
    if (!file && err != EEXIST) break;
  }
  if (!file) {
    setError(error, kSealedFileIOFailed, "cannot create a temporary file next to " + path + ": " + errnoText(err));
    return false;
  }
  // The first error among append, sync and close is the one reported; close runs even after a
  // failed write.
  err = file->append(bytes);
  if (err == 0) err = file->sync();
  const int closed = file->close();
  if (err == 0) err = closed;
  if (err != 0) {
    fs->remove(temp);
    setError(error, kSealedFileIOFailed, "cannot write " + temp + ": " + errnoText(err));
    return false;
  }
  if (const int renamed = fs->rename(temp, path); renamed != 0) {
    fs->remove(temp);
    setError(error, kSealedFileIOFailed, "cannot rename " + temp + " to " + path + ": " + errnoText(renamed));
    return false;
  }
  // The new file is already in place, so a failed folder sync is only logged and the write still
  // counts as done.
  if (const int synced = fs->syncDirectory(dir); synced != 0) {
    Log::line("sealed file: syncing folder ", dir, " failed: ", errnoText(synced));
  }
  return true;
}

// Creates each missing folder along path with mode 0700 and accepts prefixes that are already
// folders, without changing their mode. For "a/b" it tries "a", then "a/b"; the empty first prefix
// of an absolute path is skipped, as are "." and "..". A prefix that exists but is not a folder
// fails.
bool ensurePrivateDirectory(const std::string& path, Error* error) {
  if (path.empty()) {
    setError(error, kSealedFileIOFailed, "no folder given");
    return false;
  }
  std::string prefix;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    prefix = path.substr(0, slash);
    pos = slash + 1;
    if (prefix.empty() || prefix == "." || prefix == "..") continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      // mkdir honours the umask; a folder we create is ours to set exactly.
      ::chmod(prefix.c_str(), 0700);
      continue;
    }
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    setError(error, kSealedFileIOFailed,
             "cannot create folder " + prefix + ": " + (err == EEXIST ? "not a folder" : errnoText(err)));
    return false;
  }
  return true;
}

}  // namespace lum
