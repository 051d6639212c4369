/*
 * Checks, hashes and saves downloaded audio files, and decides whether a path lies in the store.
 * copyFileFrom writes the data into a fresh ".audio-<pid>-<n>" file beside the destination, syncs
 * and closes it, then renames it onto the target and marks the result. While a copy writes a
 * temporary file, its name is held in a process-wide set under a mutex.
 * removeStaleTemporaryFilesIn deletes leftover temporary files whose writing process no longer
 * runs, skipping any name in that set. The path helpers resolve the folder part canonically, so
 * "a/../b" and a linked folder compare by where they really lead.
 */
#include "lum/audio/lm_audio_store_utility.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "lum/audio/lm_audio_store_error.h"
#include "lum/platform/file_system.h"
#include "lum/platform/log.h"
#include "lum/platform/mutex.h"
#include "lum/platform/thread_annotations.h"

namespace lum {
namespace fs = std::filesystem;

namespace {

// Numbers every temporary name made in this process. Together with the pid, it keeps names from
// concurrent copies apart.
std::atomic<uint64_t> gTemporaryCounter{0};
constexpr std::string_view kTemporaryPrefix = ".audio-";

// The temporary files copies in this process are writing: the sweep of
// stale ones leaves them alone.
Mutex gWritingMu;
std::set<std::string> gWriting LUM_GUARDED_BY(gWritingMu);

// Holds a temporary file's name in gWriting while a copy writes it.
class WritingTemporary {
 public:
  // The name stays listed for the object's whole lifetime. copyFileFrom holds it in an optional
  // until it returns, so the name is still listed through the write, sync and rename.
  explicit WritingTemporary(std::string path) : path_(std::move(path)) {
    MutexLock lock(gWritingMu);
    gWriting.insert(path_);
  }
  ~WritingTemporary() {
    MutexLock lock(gWritingMu);
    gWriting.erase(path_);
  }
  WritingTemporary(const WritingTemporary&) = delete;
  WritingTemporary& operator=(const WritingTemporary&) = delete;

 private:
  std::string path_;
};

// The process id in a temporary file name ".audio-<pid>-<n>"; nothing for
// any other name.
std::optional<pid_t> temporaryFileWriter(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return std::nullopt;
  name.remove_prefix(kTemporaryPrefix.size());
  const size_t dash = name.find('-');
  // Example: ".audio-1234-7" gives pid 1234. ".audio--7" (empty pid), ".audio-1234" (no dash) and
  // ".audio-1234-" (empty counter) give nothing. At most 9 pid digits keeps std::stol in range, so
  // it cannot throw here.
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == name.size()) return std::nullopt;
  const std::string_view pid = name.substr(0, dash), counter = name.substr(dash + 1);
  if (pid.find_first_not_of("0123456789") != std::string_view::npos ||
      counter.find_first_not_of("0123456789") != std::string_view::npos || counter.size() > 20) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Whether another process with this id runs now.
bool otherProcessRuns(pid_t pid) {
  // This process's own files count as not running, so they are swept unless gWriting lists them.
  if (pid <= 0 || pid == ::getpid()) return false;
  // Signal 0 only probes for the process. EPERM means it exists but belongs to another user, so it
  // still counts as running.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Lowercases ASCII only, so an uppercase md5 from a caller matches the lowercase digits of
// md5OfFileAt.
std::string lowerHex(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Error fileError(int64_t code, const std::string& what, int err) {
  // err is an errno value taken by the caller before later calls could change it; its text follows
  // the caller's reason after a colon.
  Json details = {{"reason", what + ": " + std::strerror(err)}};
  Error error = audioStoreError(code, details);
  return error;
}

// The canonical form of the folder part of `path` with the last component
// kept as written; nothing when the path has no usable last component.
std::optional<fs::path> resolvedEntry(const std::string& path) {
  const fs::path p(path);
  const fs::path name = p.filename();
  // "." and ".." are refused because keeping them as written would let the entry escape the
  // resolved folder.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::error_code ec;
  // A bare file name has no parent, so it resolves against the working folder. weakly_canonical
  // follows links in the existing part and normalizes the rest, e.g. "s/../s/a.mp3" becomes
  // "<cwd>/s/a.mp3".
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
  // A length of 0 and an empty md5 each mean that check is skipped, so this checks only for a
  // non-empty regular file.
  return checkAuidoIntegrityAt(path, 0, std::string());
}

bool LMAudioStoreUtility::checkAuidoIntegrityAt(const std::string& path, int64_t expectedLength,
                                                const std::string& md5) {
  if (path.empty()) return false;
  struct stat info {};
  // stat follows links, so a link to a regular file passes.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_size < 1) return false;
  if (expectedLength != 0 && info.st_size != expectedLength) return false;
  if (!md5.empty()) {
    const auto started = std::chrono::steady_clock::now();
    const std::string actual = md5OfFileAt(path);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    Log::line("file (", path, ") md5 checksum costs ", spent.count());
    // An empty digest means the file could not be hashed, and it counts as a mismatch.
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
    // An interrupted read is retried. Any other error ends the loop with ok false, and a read of 0
    // at end of file ends it with ok unchanged.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(context, buffer, static_cast<size_t>(n)) == 1;
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The digest is finalized only when every read and update succeeded; otherwise the caller gets
  // an empty string.
  if (ok) ok = EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each digest byte becomes two lowercase hex digits, high nibble first, so MD5's 16 bytes give
  // 32 characters.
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
  // A destination without a folder part is written beside the working folder's other files,
  // through ".".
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
  // Through the file-system seam, so the store's tests can fail the disk
  // under it. Exclusive creation guards against a leftover temporary file.
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  std::string temporary;
  std::unique_ptr<WritableFile> out;
  int err = 0;
  std::optional<WritingTemporary> writing;
  // Up to 100 names are tried. Only EEXIST moves on to the next number; any other open error stops
  // at once with err set.
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    temporary = (folder / (std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                           std::to_string(++gTemporaryCounter)))
                    .string();
    // The previous candidate's name leaves gWriting before the next one is registered. Registering
    // before the open means the sweep can never see an unlisted file of this copy.
    writing.reset();
    writing.emplace(temporary);
    out = files->openWritable(temporary, FileSystem::OpenMode::kCreateExclusive, 0600, &err);
    if (!out && err != EEXIST) break;
  }
  // err holds the last openWritable errno, either EEXIST after 100 taken names or the error that
  // stopped the loop.
  if (!out) {
    ::close(in);
    Log::line("moveItemAtPath error ", std::strerror(err));
    return fail(fileError(LMAudioStoreErrorSaveFailed, "cannot create a file in the store", err));
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      err = errno;
      break;
    }
    if (n == 0) break;
    // append reports failure as a nonzero errno value, which is kept for the final error.
    if (const int failed = out->append(std::string_view(buffer, static_cast<size_t>(n))); failed != 0) {
      ok = false;
      err = failed;
      break;
    }
  }
  ::close(in);
  if (ok) {
    // The data is synced before the rename, so the target name only ever points at fully written
    // data.
    if (const int failed = out->sync(); failed != 0) {
      ok = false;
      err = failed;
    }
  }
  // close always runs. Its error replaces nothing, so the first failure is the one reported.
  if (const int closed = out->close(); closed != 0 && ok) {
    ok = false;
    err = closed;
  }
  if (ok) {
    if (const int renamed = files->rename(temporary, to); renamed != 0) {
      ok = false;
      err = renamed;
      Log::line("replaceItemAtURL error ", std::strerror(err));
    }
  }
  if (!ok) {
    // On any failure the temporary file is deleted and the target is left as it was.
    files->remove(temporary);
    return fail(fileError(LMAudioStoreErrorSaveFailed, "cannot write the store file", err));
  }
  // The rename itself reaches the disk with the folder.
  if (const int synced = files->syncDirectory(folder.string()); synced != 0) {
    Log::line("audio store: syncing folder ", folder.string(), " failed: ", std::strerror(synced));
  }
  // The file is already in place at this point, yet a failed mark still makes the copy report
  // failure.
  if (!addSkipBackupAttributeToItemAtURL(to)) {
    Log::line("add Skip iCloud backup attr failed");
    return fail(audioStoreError(LMAudioStoreErrorSaveFailed, Json{{"reason", "cannot mark the file"}}));
  }
  return true;
}

size_t LMAudioStoreUtility::removeStaleTemporaryFilesIn(const std::string& directory) {
  struct stat info {};
  // The store's own folder only, not one a link leads to.
  if (directory.empty() || ::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  std::vector<std::string> names;
  if (files->list(directory, &names) != 0) return 0;
  size_t removed = 0;
  for (const std::string& name : names) {
    const std::optional<pid_t> writer = temporaryFileWriter(name);
    // Only names of the temporary form qualify, and only when their writer is this process or no
    // longer runs.
    if (!writer || otherProcessRuns(*writer)) continue;
    const std::string path = directory + "/" + name;
    // A plain file only: a link of that name is left alone, and what it
    // points to is never looked at.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The lock is held from the check through the removal, so a copy in this process cannot
    // register the name in between.
    MutexLock lock(gWritingMu);
    if (gWriting.count(path)) continue;  // a copy of this process is writing it
    if (files->remove(path) == 0) ++removed;
  }
  if (removed > 0) Log::line("audio store: removed ", removed, " stale temporary file(s) from ", directory);
  // Counts only files actually removed; failed removals are skipped silently.
  return removed;
}

bool LMAudioStoreUtility::addSkipBackupAttributeToItemAtURL(const std::string& path) {
  struct stat info {};
  // The path must exist, but it may be a link; lsetxattr then marks the link itself, not its
  // target.
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return false;
  if (::lsetxattr(path.c_str(), kLMAudioSkipBackupAttribute, "1", 1, 0) == 0) return true;
  const int err = errno;
  // Without support for the mark nothing backs the file up by it either.
  if (err == ENOTSUP || err == EOPNOTSUPP) return true;
  Log::line("Error excluding ", path, " from backup ", std::strerror(err));
  return false;
}

bool LMAudioStoreUtility::isSafeFileName(const std::string& name) {
  // A leading dot is refused, so ".", "..", hidden names and the store's own ".audio-" temporary
  // names never pass. Without "/" in the allowed set, a name cannot reach another folder.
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
  // Only an immediate child counts: "/s/a.mp3" is directly inside "/s", while "/s/x/a.mp3" is not.
  return entry && dir && entry->parent_path() == *dir;
}

bool LMAudioStoreUtility::isInside(const std::string& path, const std::string& directory) {
  auto entry = resolvedEntry(path);
  auto dir = resolvedDirectory(directory);
  if (!entry || !dir) return false;
  // Example: with dir "/s", entry "/s/sub/a" gives "sub/a", which is inside, and "/t/a" gives
  // "../t/a", which is not. If there is no relative form, the result is empty and also refused.
  const fs::path relative = entry->lexically_relative(*dir);
  if (relative.empty()) return false;
  const std::string first = relative.begin()->string();
  // An entry equal to the folder itself gives ".", which is not counted as inside.
  return first != ".." && first != ".";
}

}  // namespace lum
