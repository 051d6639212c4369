#include "lum/audio/lm_audio_store_utility.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "lum/audio/lm_audio_store_error.h"
#include "lum/platform/log.h"

namespace lum {
namespace fs = std::filesystem;

namespace {

std::string lowerHex(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Error fileError(int64_t code, const std::string& what, int err) {
  Json details = {{"reason", what + ": " + std::strerror(err)}};
  Error error = audioStoreError(code, details);
  return error;
}

bool writeAll(int fd, const char* data, size_t length) {
  size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(fd, data + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// The canonical form of the folder part of `path` with the last component
// kept as written; nothing when the path has no usable last component.
std::optional<fs::path> resolvedEntry(const std::string& path) {
  const fs::path p(path);
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::error_code ec;
  const fs::path parent = fs::weakly_canonical(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec);
  if (ec) return std::nullopt;
  return parent / name;
}

std::optional<fs::path> resolvedDirectory(const std::string& directory) {
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(fs::path(directory), ec);
  if (ec || dir.empty()) return std::nullopt;
  return dir;
}

}  // namespace

bool LMAudioStoreUtility::checkAuidoIntegrityAt(const std::string& path) {
  return checkAuidoIntegrityAt(path, 0, std::string());
}

bool LMAudioStoreUtility::checkAuidoIntegrityAt(const std::string& path, int64_t expectedLength,
                                                const std::string& md5) {
  if (path.empty()) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_size < 1) return false;
  if (expectedLength != 0 && info.st_size != expectedLength) return false;
  if (!md5.empty()) {
    const auto started = std::chrono::steady_clock::now();
    const std::string actual = md5OfFileAt(path);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    Log::line("file (", path, ") md5 checksum costs ", spent.count());
    if (actual.empty() || actual != lowerHex(md5)) return false;
  }
  return true;
}

std::string LMAudioStoreUtility::md5OfFileAt(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(context, buffer, static_cast<size_t>(n)) == 1;
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (ok) ok = EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

bool LMAudioStoreUtility::copyFileFrom(const std::string& from, const std::string& to, Error* error) {
  const auto fail = [&](Error e) {
    if (error) *error = std::move(e);
    return false;
  };
  if (from.empty() || to.empty()) return fail(audioStoreError(LMAudioStoreErrorSaveFailed, Json{{"reason", "a path is missing"}}));
  const fs::path destination(to);
  const fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    Log::line("createDirectoryAtPath error ", ec.message());
    return fail(audioStoreError(LMAudioStoreErrorSaveFailed, Json{{"reason", ec.message()}}));
  }
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    const int err = errno;
    Log::line("moveItemAtPath error ", std::strerror(err));
    return fail(fileError(LMAudioStoreErrorFileMissing, "cannot read the download", err));
  }
  std::string pattern = (folder / ".audio-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    Log::line("moveItemAtPath error ", std::strerror(err));
    return fail(fileError(LMAudioStoreErrorSaveFailed, "cannot create a file in the store", err));
  }
  const std::string temporary = name.data();
  bool ok = true;
  int err = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !writeAll(out, buffer, static_cast<size_t>(n)))) {
      ok = false;
      err = errno;
      break;
    }
    if (n == 0) break;
  }
  ::close(in);
  ::fchmod(out, 0600);
  if (ok && ::fsync(out) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temporary.c_str(), to.c_str()) != 0) {
    ok = false;
    err = errno;
    Log::line("replaceItemAtURL error ", std::strerror(err));
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return fail(fileError(LMAudioStoreErrorSaveFailed, "cannot write the store file", err));
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  if (!addSkipBackupAttributeToItemAtURL(to)) {
    Log::line("add Skip iCloud backup attr failed");
    return fail(audioStoreError(LMAudioStoreErrorSaveFailed, Json{{"reason", "cannot mark the file"}}));
  }
  return true;
}

bool LMAudioStoreUtility::addSkipBackupAttributeToItemAtURL(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return false;
  if (::lsetxattr(path.c_str(), kLMAudioSkipBackupAttribute, "1", 1, 0) == 0) return true;
  const int err = errno;
  // Without support for the mark nothing backs the file up by it either.
  if (err == ENOTSUP || err == EOPNOTSUPP) return true;
  Log::line("Error excluding ", path, " from backup ", std::strerror(err));
  return false;
}

bool LMAudioStoreUtility::isSafeFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool LMAudioStoreUtility::isDirectlyInside(const std::string& path, const std::string& directory) {
  auto entry = resolvedEntry(path);
  auto dir = resolvedDirectory(directory);
  return entry && dir && entry->parent_path() == *dir;
}

bool LMAudioStoreUtility::isInside(const std::string& path, const std::string& directory) {
  auto entry = resolvedEntry(path);
  auto dir = resolvedDirectory(directory);
  if (!entry || !dir) return false;
  const fs::path relative = entry->lexically_relative(*dir);
  if (relative.empty()) return false;
  const std::string first = relative.begin()->string();
  return first != ".." && first != ".";
}

}  // namespace lum
