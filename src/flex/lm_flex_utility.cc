/*
 * Downloads, unpacks and installs updates of the offline web bundle, and chooses whether the
 * shipped or the installed bundle script is loaded. A check asks the API for archive URLs;
 * `download` fetches the incremental archive, falls back to the full one when that request fails,
 * and unpacks it into the temp folder. `installUnpacked` then builds a staging tree: a full
 * archive is renamed into place, while an incremental one is applied to a hard-linked clone of the
 * live tree. `swapIn` writes a pending record, moves the live tree aside, renames staging into
 * place and records the version. `recoverLocked` uses the pending record and the folders left on
 * disk to finish or undo an interrupted swap. Installs are serialised by the in-process
 * `updating_` flag and by an flock on "install.lock".
 */
#include "lum/flex/lm_flex_utility.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "flex/flex_bundle.h"
#include "lum/api/lum_api_client.h"
#include "lum/platform/clock.h"
#include "lum/platform/file_system.h"
#include "lum/platform/http_session.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/resources.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"
#include "lum/store/lm_user_info_store.h"

namespace fs = std::filesystem;

namespace lum {

namespace {

// File names looked up inside a bundle root: the manifest, the incremental deletion list, and the
// script that `reactJSBundle` returns.
constexpr const char* kManifestName = "manifest.json";
constexpr const char* kDeletedName = "deleted.json";
constexpr const char* kBundleName = "react/js/main2.jsbundle";
// Manifests and deletion lists larger than this are not bundle metadata.
constexpr uintmax_t kMaxListBytes = 16u << 20;

// An exclusive lock on a file, so that one install at a time runs across
// processes (the app and lumctl) as well as threads.
class FileLock {
 public:
  // Opens or creates the lock file with mode 0600. A blocking `flock` waits for any other holder;
  // with `wait` false, LOCK_NB makes it fail at once instead. Any failure, whether of the open or
  // of the lock, leaves `fd_` at -1, so `held()` is false.
  FileLock(const std::string& path, bool wait) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int r;
    do {
      // An interrupted wait is retried, so a signal does not count as losing the lock.
      r = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // Copying is forbidden so that exactly one owner closes the descriptor and releases the lock.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Uses lstat, so a symbolic link to a folder is not counted as a folder.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a dangling symbolic link still counts as existing.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Numbers the downloaded archives this process saves, so their names differ.
std::atomic<uint64_t> gArchiveCounter{0};

// Makes `path` and each folder on the way to it (0755) through the seam.
// Answers 0 or the first error.
int createDirectories(FileSystem& files, const std::string& path) {
  // Starting at 0 makes the first search begin at index 1, so a leading '/' is skipped. "/a/b"
  // gives the prefixes "/a" and then "/a/b"; once `find` returns npos, `substr` takes the whole
  // path and the loop ends.
  size_t end = 0;
  while (end != std::string::npos) {
    end = path.find('/', end + 1);
    const std::string prefix = path.substr(0, end);
    // An empty path yields only the empty prefix and returns 0 without making anything.
    if (prefix.empty() || prefix == "/") continue;
    const int err = files.createDirectory(prefix, 0755);
    if (err == 0) continue;
    if (err != EEXIST) return err;
    // EEXIST is only accepted for a folder. The stat below follows links, so a link to a folder
    // passes, but a file at that place gives ENOTDIR.
    if (!isDirectory(prefix)) {
      struct stat st {};
      // A link to a folder may stand on the way above the bundle's folders.
      if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
    }
  }
  return 0;
}

// Writes what `in` (an open file) holds to the new file `to` through the
// seam, synced. Never writes into an existing file: the copy may stand
// where a file shared with the live bundle was just removed.
int copyInto(FileSystem& files, int in, const std::string& to) {
  // The caller owns `in` and closes it. Data is read in 64 KiB chunks until EOF or the first
  // error, and the first error wins over later ones from `sync` and `close`.
  int err = 0;
  auto out = files.openWritable(to, FileSystem::OpenMode::kCreateExclusive, 0644, &err);
  if (!out) return err;
  char buffer[64 * 1024];
  while (err == 0) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    // A read cut short by a signal is retried, not taken as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    err = out->append(std::string_view(buffer, static_cast<size_t>(n)));
  }
  // The sync happens before the close, so success means the contents are on disk.
  if (err == 0) err = out->sync();
  const int closed = out->close();
  if (err == 0) err = closed;
  // On any error the partial file is removed, so a failed copy never leaves a truncated file
  // behind.
  if (err != 0) files.remove(to);
  return err;
}

int copyFile(FileSystem& files, const std::string& from, const std::string& to) {
  // O_NOFOLLOW makes a symbolic link at `from` fail with ELOOP rather than be copied through.
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  const int err = copyInto(files, in, to);
  ::close(in);
  return err;
}

// Syncs every folder of the tree `path` through the seam, deepest first, so
// the entries made in each (files, links, folders) survive a power loss.
// Never follows a link.
int syncTree(FileSystem& files, const std::string& path, int depth = 0) {
  // The depth cap turns an impossibly deep tree into ELOOP instead of exhausting the stack.
  if (depth > 256) return ELOOP;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // When the file system gives no entry type, fstatat without following links decides, so a link
    // to a folder is never descended into.
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) folders.emplace_back(name);
  }
  ::closedir(dir);
  // Only folders are collected and recursed into. Regular files are not synced here, since copies
  // are synced as they are written.
  for (const std::string& name : folders) {
    if (const int err = syncTree(files, path + "/" + name, depth + 1); err != 0) return err;
  }
  // A folder is synced after all of its subfolders, so the deepest entries reach disk first.
  return files.syncDirectory(path);
}

// The whole file, or nothing when it cannot be read or is over `limit`.
std::optional<std::string> readSmallFile(const std::string& path, uintmax_t limit = kMaxListBytes) {
  std::error_code ec;
  // The size is read first, so a file over `limit` is refused before anything is read.
  const auto size = fs::file_size(path, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  // A short read, for example from a file that shrank after its size was taken, gives nothing
  // rather than a padded text.
  if (static_cast<uintmax_t>(in.gcount()) != size) return std::nullopt;
  return text;
}

// A text is returned as it is, and a number becomes its JSON text, so 2 becomes "2". Any other
// kind gives nothing, and callers then fall back to "".
std::optional<std::string> versionText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return toJsonText(value);
  return std::nullopt;
}

// Same rule for a stored value: integers and reals go through their JSON form, and booleans or
// other kinds give nothing.
std::optional<std::string> versionText(const PropertyValue& value) {
  if (const std::string* text = value.string()) return *text;
  if (value.kind() == PropertyValue::Kind::kInteger || value.kind() == PropertyValue::Kind::kReal)
    return toJsonText(value.toJson());
  return std::nullopt;
}

// An empty URL is treated as missing, so `download` sees an answer with "" for both URLs as up to
// date.
std::optional<std::string> urlMember(const Json& answer, const char* key) {
  auto text = jsonString(answer, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The last path component of `url`, reduced to characters safe in a file name.
std::string fileNamePart(const std::string& url) {
  // When `parseURL` fails, the whole URL is used as the path.
  std::string path = url;
  if (auto parts = parseURL(url)) path = parts->path;
  if (const size_t slash = path.find_last_of('/'); slash != std::string::npos) path.erase(0, slash + 1);
  std::string out;
  for (const char c : path) {
    // The result is capped at 64 characters, and every character outside [A-Za-z0-9._-] becomes
    // '_'. For example a last component "v 2.zip" gives "v_2.zip".
    if (out.size() >= 64) break;
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    out.push_back(safe ? c : '_');
  }
  // A path ending in '/' leaves nothing, and "archive" stands in as the name.
  return out.empty() ? "archive" : out;
}

// Links every file of the folder `fromFd` into the new folder `toPath`
// (named `to` under `toParentFd`), copying where the file system cannot
// link, recursively. The copy then changes only by whole files replaced,
// never by writing into a file, so the live bundle it shares files with
// stays intact. Works on folder descriptors and directory entry types, so a
// bundle of thousands of files costs one link (and no stat) per file. The
// folders and copies are made through the seam; a link adds no data.
bool linkTree(FileSystem& files, int fromFd, int toParentFd, const char* to, const std::string& toPath,
              std::string* reason) {
  // `reason` must be non-null. EEXIST is accepted for the target folder so the walk can proceed
  // into a folder that already exists.
  if (const int err = files.createDirectory(toPath, 0755); err != 0 && err != EEXIST) {
    *reason = "cannot create " + toPath + ": " + std::strerror(err);
    return false;
  }
  const int toFd = ::openat(toParentFd, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // `closedir` closes the descriptor it was given. A duplicate is listed instead, so `fromFd`
  // stays open for `linkat` and `openat`, and the caller still closes it.
  const int listFd = ::dup(fromFd);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (toFd < 0 || !dir) {
    if (toFd >= 0) ::close(toFd);
    if (listFd >= 0 && !dir) ::close(listFd);
    *reason = std::string("cannot read the installed bundle: ") + std::strerror(errno);
    return false;
  }
  bool ok = true;
  while (ok) {
    // errno is cleared before each `readdir` so that a null result can tell the end of the listing
    // from a read error.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) ok = false;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      // An entry that cannot be stat'ed is skipped. An entry that is neither a folder nor a
      // regular file keeps DT_UNKNOWN and is skipped below.
      if (::fstatat(fromFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    const std::string childPath = toPath + "/" + name;
    if (type == DT_DIR) {
      const int childFd = ::openat(fromFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ok = childFd >= 0 && linkTree(files, childFd, toFd, name, childPath, reason);
      if (childFd >= 0) ::close(childFd);
    } else if (type == DT_REG) {
      // A hard link shares the live file's data without copying it. Any failure of `linkat` (for
      // example EXDEV across devices) falls back to the copy below.
      if (::linkat(fromFd, name, toFd, name, 0) == 0) continue;
      // No hard links here: copy the file.
      const int in = ::openat(fromFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const int err = in >= 0 ? copyInto(files, in, childPath) : errno;
      if (in >= 0) ::close(in);
      if (err != 0) {
        *reason = "cannot copy " + childPath + ": " + std::strerror(err);
        ok = false;
      }
    }
    // Anything else (links, devices) is never part of a bundle we installed.
  }
  // A failure that set no message, such as a readdir error or a subfolder that could not be
  // opened, gets a generic one here.
  if (!ok && reason->empty()) *reason = std::string("cannot copy the installed bundle: ") + std::strerror(errno);
  ::closedir(dir);
  ::close(toFd);
  return ok;
}

bool cloneTree(FileSystem& files, const std::string& from, const std::string& to, std::string* reason) {
  // O_NOFOLLOW refuses a live root that is itself a symbolic link. The parent of `to` is opened so
  // that `linkTree` can open the new folder relative to it by its last component.
  const int fromFd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const fs::path target(to);
  const int parentFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = fromFd >= 0 && parentFd >= 0;
  if (!ok) *reason = "cannot open " + from + " or the parent of " + to;
  if (ok) ok = linkTree(files, fromFd, parentFd, target.filename().c_str(), to, reason);
  if (fromFd >= 0) ::close(fromFd);
  if (parentFd >= 0) ::close(parentFd);
  return ok;
}

// Makes `root/relative` a folder, replacing a file that stands where one of
// its folders must go (an update that turns a file into a folder).
bool makeFolders(FileSystem& files, const std::string& root, const std::string& relative) {
  // Walks `relative` one component at a time. With root "/r" and relative "a/b", it checks "/r/a"
  // and then "/r/a/b". The loop ends once `start` passes the end of the string.
  std::string current = root;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    current += "/";
    current.append(relative, start, slash - start);
    struct stat st {};
    // A file or link standing where a folder must go is removed first, so the folder can be
    // created in its place.
    if (::lstat(current.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      if (files.remove(current) != 0) return false;
    }
    if (const int err = files.createDirectory(current, 0755); err != 0 && err != EEXIST) return false;
    start = slash + 1;
  }
  // The final check confirms the deepest path really ended up a folder, whatever `createDirectory`
  // reported.
  return isDirectory(current);
}

}  // namespace

const char* LMFlexUpdateOutcome::resultName(Result result) {
  switch (result) {
    case Result::kUpToDate:
      return "upToDate";
    case Result::kInstalled:
      return "installed";
    case Result::kFailed:
      return "failed";
    case Result::kBusy:
      return "busy";
  }
  // Reached only for a value outside the enumeration, which is then reported as "failed".
  return "failed";
}

Json LMFlexUpdateOutcome::json() const {
  return Json{{"result", resultName(result)}, {"incremental", incremental}, {"version", version}, {"reason", reason}};
}

// The shared instance is built with no client, so each request uses
// `LumAPIClient::sharedClient()`. The holder is allocated once and never freed.
std::shared_ptr<LMFlexUtility> LMFlexUtility::sharedUtility() {
  static auto* shared = new LazyShared<LMFlexUtility>([] { return create(nullptr); });
  return shared->get();
}

// The utility is owned by a shared_ptr before anything else runs, because its callbacks use
// `weak_from_this`. Recovery then runs without waiting, and it is skipped if another process holds
// the install lock.
std::shared_ptr<LMFlexUtility> LMFlexUtility::create(std::shared_ptr<LumAPIClient> client) {
  std::shared_ptr<LMFlexUtility> utility(new LMFlexUtility(std::move(client)));
  utility->recoverInterruptedInstall();
  return utility;
}

// Each path and limit comes from settings, with a default. The shipped root loses its trailing
// slashes, except a lone "/".
LMFlexUtility::LMFlexUtility(std::shared_ptr<LumAPIClient> client)
    : client_(std::move(client)), queue_(DispatchQueue::create(kLMFlexUtilityQueueLabel)) {
  const auto settings = Settings::shared();
  libraryPath_ = settings->string("/libraryDirectory", settings->dataDirectory());
  shippedRoot_ = settings->string("/flex/shippedRoot", LMResourceHelper::resourceDirectory() + "/webview");
  while (shippedRoot_.size() > 1 && shippedRoot_.back() == '/') shippedRoot_.pop_back();
  std::error_code ec;
  downloadDirectory_ = settings->string("/flex/downloadDirectory", fs::temp_directory_path(ec).string());
  // If `temp_directory_path` fails it yields an empty path. An empty setting and that empty
  // default both end up as "/tmp".
  if (downloadDirectory_.empty()) downloadDirectory_ = "/tmp";
  // A configured host list replaces the three service hosts completely. Members of that list that
  // are not texts are skipped.
  if (const Json* hosts = settings->find("/flex/archiveHosts"); hosts && hosts->is_array()) {
    for (const Json& host : *hosts)
      if (host.is_string()) archiveHosts_.push_back(host.get<std::string>());
  } else {
    for (const char* key : {"/service/apiHost", "/service/webHost", "/service/legacyWebHost"}) {
      const std::string host = settings->string(key);
      if (!host.empty()) archiveHosts_.push_back(host);
    }
  }
  // Hosts are lowercased here because `archiveURLAllowed` compares them by exact equality with the
  // parsed host.
  for (std::string& host : archiveHosts_)
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The limits come from integer settings and are cast to unsigned values.
  maxArchiveBytes_ = static_cast<uint64_t>(settings->integer("/flex/maxArchiveBytes", 64ll << 20));
  maxEntries_ = static_cast<uint64_t>(settings->integer("/flex/maxEntries", 20000));
  maxUnpackedBytes_ = static_cast<uint64_t>(settings->integer("/flex/maxUnpackedBytes", 512ll << 20));
  // A failure to create the base folder is only logged. Later steps then fail with their own
  // errors.
  if (const int err = createDirectories(*FileSystem::current(), libraryPath_ + "/Lumio"); err != 0)
    Log::line("flex: cannot create ", libraryPath_, "/Lumio: ", std::strerror(err));
}

LMFlexUtility::~LMFlexUtility() = default;

std::string LMFlexUtility::localRoot() const { return path("webview"); }
std::string LMFlexUtility::tempRoot() const { return path("temp"); }

// Nothing is returned when no version is stored, or when the stored value is neither a text nor a
// number.
std::optional<std::string> LMFlexUtility::localVersion() const {
  auto stored = LMUserInfoStore::localFlexVersion();
  if (!stored) return std::nullopt;
  return versionText(*stored);
}

// Returns "" when the shipped manifest is missing, over the size limit, not a JSON object, or has
// no usable "current_version".
std::string LMFlexUtility::shippedVersion() const {
  auto text = readSmallFile(shippedRoot_ + "/" + kManifestName);
  if (!text) return "";
  auto json = parseJson(*text);
  if (!json || !json->is_object()) return "";
  const Json* version = jsonMember(*json, "current_version");
  return version ? versionText(*version).value_or("") : "";
}

bool LMFlexUtility::checkIntegrity() const { return checkIntegrityWithRoot(localRoot()); }

// Checks that `root` is a folder, and that its manifest is readable, under 16 MiB and parses.
// Every listed path must then pass the link check and exist. The first failure is logged and gives
// false.
bool LMFlexUtility::checkIntegrityWithRoot(const std::string& root) const {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return false;
  auto text = readSmallFile(root + "/" + kManifestName);
  if (!text) return false;
  std::string reason;
  auto manifest = flex::parseFlexManifest(*text, &reason);
  if (!manifest) {
    Log::line("flex: ", root, ": ", reason);
    return false;
  }
  // The set is shared across all paths, so each folder on the way is checked for links only once,
  // however many files lie under it.
  std::unordered_set<std::string> folders;  // checked already: each is looked at once
  for (const std::string& relative : manifest->normalised) {
    if (!flex::pathStaysInside(root, relative, &folders)) {
      Log::line("flex: ", root, ": the manifest lists a path through a link: ", relative);
      return false;
    }
    // `exists` uses lstat, so a listed entry only has to be present: it may be a file, a folder or
    // a link.
    if (exists(root + "/" + relative)) continue;
    // Dot-files (".DS_Store" and the like) may be listed and absent.
    if (relative.front() == '.') continue;
    Log::line("flex: ", root, ": missing ", relative);
    return false;
  }
  return true;
}

// After the tree is removed, the base folder is re-created in case it was missing. The result of
// that creation is ignored.
void LMFlexUtility::cleanLocalRoot() {
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  if (const int err = files->removeTree(localRoot()); err != 0)
    Log::line("flex: cannot remove ", localRoot(), ": ", std::strerror(err));
  // Same re-creation of the base folder as in `cleanLocalRoot`.
  createDirectories(*files, libraryPath_ + "/Lumio");
}

void LMFlexUtility::cleanTempRoot() {
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  if (const int err = files->removeTree(tempRoot()); err != 0)
    Log::line("flex: cannot remove ", tempRoot(), ": ", std::strerror(err));
  createDirectories(*files, libraryPath_ + "/Lumio");
}

// A boolean is taken as it is, and an integer counts as on when nonzero. A missing key or a value
// of any other kind counts as off.
bool LMFlexUtility::debugSwitch(const char* key) const {
  const auto defaults = LMUserInfoStore::lumioDefaults();
  auto it = defaults.find(key);
  if (it == defaults.end()) return false;
  if (auto b = it->second.boolean()) return *b;
  if (auto i = it->second.integer()) return *i != 0;
  return false;
}

void LMFlexUtility::checkUpdate(LMFlexUpdateBlock block) { checkRemoteWithLocalVersion(localVersion(), std::move(block)); }

// `exchange` both tests and sets the flag, so only one update runs at a time in this process. A
// refused call gets kBusy on the main queue and leaves the flag alone.
void LMFlexUtility::checkRemoteWithLocalVersion(const std::optional<std::string>& version, LMFlexUpdateBlock block) {
  if (updating_.exchange(true)) {
    LMFlexUpdateOutcome busy;
    busy.result = LMFlexUpdateOutcome::Result::kBusy;
    busy.reason = "an update is already running";
    MainQueue::shared()->async([block, busy] {
      if (block) block(busy);
    });
    return;
  }
  std::string path = "/api/v1/flex/";
  // With version "1.2" the path becomes "/api/v1/flex/?current_version=1.2&flex_v2". With no
  // version it becomes "/api/v1/flex/?latest&flex_v2". "&debug" goes before "&flex_v2" when the
  // switch is on.
  path += version ? "?current_version=" + percentEncodeComponent(*version) : std::string("?latest");
  if (debugSwitch("kDebugOn")) path += "&debug";
  path += "&flex_v2";
  auto client = client_ ? client_ : LumAPIClient::sharedClient();
  // The callback holds only a weak reference. If the utility is gone when the answer arrives, the
  // callback returns without calling any block.
  std::weak_ptr<LMFlexUtility> weak = weak_from_this();
  client->dataWithAPI(path, "GET", Json(), true,
                      [weak, block](const std::optional<Json>& data, const OptionalError& error) {
                        auto self = weak.lock();
                        if (!self) return;
                        LMFlexUpdateOutcome outcome;
                        // A failed check forgets the stored version, so the next check asks for
                        // the latest full bundle rather than an incremental one.
                        if (error) {
                          // Ask for the latest full bundle next time.
                          LMUserInfoStore::removeLocalFlexVersion();
                          outcome.reason = "the version check failed: " + error->localizedDescription();
                          return self->finish(outcome, block);
                        }
                        // An answer that is not a JSON object counts as up to date, not as a
                        // failure.
                        if (!data || !data->is_object()) {
                          outcome.result = LMFlexUpdateOutcome::Result::kUpToDate;
                          outcome.reason = "the answer is not an object";
                          return self->finish(outcome, block);
                        }
                        // A missing "latest_version" becomes null, and the outcome's version text
                        // is then "".
                        const Json latest = data->contains("latest_version") ? (*data)["latest_version"] : Json();
                        self->download(urlMember(*data, "full_url"), urlMember(*data, "incr_url"), latest, block);
                      });
}

// Every path of an update started by a check ends here. The flag is cleared before the main-queue
// hop, so the block may start another update at once. The block runs before the notification is
// posted.
void LMFlexUtility::finish(const LMFlexUpdateOutcome& outcome, const LMFlexUpdateBlock& block) {
  if (outcome.result == LMFlexUpdateOutcome::Result::kFailed) Log::line("flex: update failed: ", outcome.reason);
  updating_ = false;
  MainQueue::shared()->async([block, outcome] {
    if (block) block(outcome);
    NotificationCenter::defaultCenter().post(LMFlexUpdateDidFinishNotification, outcome.json());
  });
}

// `reason` must be non-null. Only https URLs with a non-empty host pass, and the host must equal
// one of the lowercased configured hosts.
bool LMFlexUtility::archiveURLAllowed(const std::string& url, std::string* reason) const {
  auto parts = parseURL(url);
  if (!parts || parts->scheme != "https" || parts->host.empty()) {
    *reason = "the archive address is not an https URL";
    return false;
  }
  for (const std::string& host : archiveHosts_)
    if (host == parts->host) return true;
  *reason = "the archive host " + parts->host + " is not one of \"flex.archiveHosts\"";
  return false;
}

void LMFlexUtility::fetchArchive(const std::string& url,
                                 std::function<void(std::optional<std::string>, std::string)> done) {
  std::string reason;
  if (!archiveURLAllowed(url, &reason)) {
    // A refused URL is reported on `queue_`, the same queue a completed request reports on, so
    // `done` always runs on `queue_`.
    queue_->async([done, reason] { done(std::nullopt, reason); });
    return;
  }
  auto client = client_ ? client_ : LumAPIClient::sharedClient();
  const std::shared_ptr<HttpSession>& session = client->networking().sessionManager().session();
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.failOnErrorStatus = true;
  request.completionQueue = queue_;
  // Too large an archive is cut off as soon as its size shows. The handle
  // lives until the request completes (the completion drops it).
  struct Handle {
    Mutex mu;
    HttpTask task LUM_GUARDED_BY(mu);
    bool finished LUM_GUARDED_BY(mu) = false;
  };
  auto handle = std::make_shared<Handle>();
  // Progress reports the bytes received and the expected total. If either one goes past the limit,
  // the request is cancelled.
  const uint64_t limit = maxArchiveBytes_;
  request.downloadProgress = [handle, limit](int64_t completed, int64_t total) {
    // The task is copied out under the lock and cancelled outside it, so cancelling never runs
    // while the mutex is held.
    if (static_cast<uint64_t>(std::max(completed, total)) <= limit) return;
    HttpTask task;
    {
      MutexLock lock(handle->mu);
      task = handle->task;
    }
    task.cancel();
  };
  // The completion clears the stored task and marks the handle finished. It also checks the body
  // size itself, so a body over the limit is refused even if it was never cut off.
  HttpTask sent =
      session->send(std::move(request), [done, limit, handle](HttpResponse response, OptionalError error) {
        {
          MutexLock lock(handle->mu);
          handle->task = HttpTask();
          handle->finished = true;
        }
        if (error) return done(std::nullopt, "the archive download failed: " + error->localizedDescription());
        if (response.body.size() > limit)
          return done(std::nullopt, "the archive is larger than \"flex.maxArchiveBytes\"");
        done(std::move(response.body), "");
      });
  // `send` may complete before it returns. The `finished` flag stops a completed request from
  // being stored again.
  MutexLock lock(handle->mu);
  // A request that already completed keeps no handle.
  if (!handle->finished) handle->task = sent;
}

// Public entry point for URLs the caller already has. It takes the busy flag itself, then hands
// off to `download`, which releases the flag through `finish`.
void LMFlexUtility::downloadWithFlexUrl(const std::optional<std::string>& full,
                                        const std::optional<std::string>& flexIncrUrl, const Json& version,
                                        LMFlexUpdateBlock block) {
  LMFlexUpdateOutcome outcome;
  outcome.version = versionText(version).value_or("");
  if (updating_.exchange(true)) {
    outcome.result = LMFlexUpdateOutcome::Result::kBusy;
    outcome.reason = "an update is already running";
    MainQueue::shared()->async([block, outcome] {
      if (block) block(outcome);
    });
    return;
  }
  download(full, flexIncrUrl, version, std::move(block));
}

// The caller must already have set `updating_`. Every path from here, including those inside the
// callbacks, ends in `finish`, which clears the flag.
void LMFlexUtility::download(const std::optional<std::string>& full, const std::optional<std::string>& flexIncrUrl,
                             const Json& version, LMFlexUpdateBlock block) {
  LMFlexUpdateOutcome outcome;
  outcome.version = versionText(version).value_or("");
  // With no URL at all there is nothing to fetch, and the update counts as up to date.
  if (!full && !flexIncrUrl) {
    outcome.result = LMFlexUpdateOutcome::Result::kUpToDate;
    return finish(outcome, block);
  }
  const auto installed = localVersion();
  // Only an older offer is refused; an equal one is installed again. For example, "1.9" offered
  // while "1.10" is installed compares below it, so the result is up to date.
  if (installed && !outcome.version.empty() && compareVersions(outcome.version, *installed) < 0) {
    outcome.result = LMFlexUpdateOutcome::Result::kUpToDate;
    outcome.reason = "the offered version " + outcome.version + " is older than the installed " + *installed;
    return finish(outcome, block);
  }
  std::weak_ptr<LMFlexUtility> weak = weak_from_this();
  // Unpacks and installs one downloaded archive, on the queue.
  auto install = [weak, version, block](const std::string& body, const std::string& url, bool incremental) {
    auto self = weak.lock();
    if (!self) return;
    LMFlexUpdateOutcome result;
    {
      FileLock lock(self->path("install.lock"), true);
      // A swap an earlier failure could not undo is settled first.
      self->recoverLocked();
      self->cleanTempRoot();
      if (!self->saveAndUnzipData(body, url, self->tempRoot())) {
        result.incremental = incremental;
        result.version = versionText(version).value_or("");
        result.reason = "the archive cannot be unpacked";
      } else {
        result = self->installUnpacked(incremental, version);
      }
    }
    self->finish(result, block);
  };
  // Fetches the full archive. It is used directly when no incremental URL exists, and as the
  // fallback when the incremental fetch fails.
  auto fetchFull = [weak, full, install, version, block] {
    auto self = weak.lock();
    if (!self) return;
    if (!full) {
      LMFlexUpdateOutcome failed;
      failed.version = versionText(version).value_or("");
      failed.reason = "the incremental archive could not be fetched and there is no full one";
      return self->finish(failed, block);
    }
    self->fetchArchive(*full, [weak, full, install, version, block](std::optional<std::string> body, std::string why) {
      auto me = weak.lock();
      if (!me) return;
      if (!body) {
        LMFlexUpdateOutcome failed;
        failed.version = versionText(version).value_or("");
        failed.reason = why;
        return me->finish(failed, block);
      }
      install(*body, *full, false);
    });
  };
  // Without an incremental URL the full archive is fetched directly; a missing full URL was
  // already handled above.
  if (!flexIncrUrl) return fetchFull();
  // Only a failed incremental fetch falls back. An incremental archive that downloads but cannot
  // be unpacked or applied ends the update as failed.
  fetchArchive(*flexIncrUrl, [weak, flexIncrUrl, install, fetchFull](std::optional<std::string> body, std::string why) {
    if (!weak.lock()) return;
    if (!body) {
      // Only a failed request falls back to the full archive.
      Log::line("flex: ", why, "; trying the full archive");
      return fetchFull();
    }
    install(*body, *flexIncrUrl, true);
  });
}

// Archives are only unpacked into the temp root. Any other destination, compared after lexical
// normalisation, is refused.
bool LMFlexUtility::saveAndUnzipData(const std::string& data, const std::string& orinalUrl,
                                     const std::string& destination) {
  if (data.empty()) return false;
  // The destination is compared as a path after lexical normalisation.
  if (fs::path(destination).lexically_normal() != fs::path(tempRoot()).lexically_normal()) {
    Log::line("flex: archives are only unpacked into ", tempRoot());
    return false;
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%f",
                std::chrono::duration<double>(Clock::shared()->wallNow().time_since_epoch()).count());
  // The temporary name joins the wall-clock seconds, the URL's last component, the process id and
  // a per-process counter. This keeps names from the app and other processes apart.
  const std::string prefix = downloadDirectory_ + "/flex_" + stamp + "_" + fileNamePart(orinalUrl) + ".";
  // A private file of our own: exclusive creation, so nothing that stands
  // there already (a link planted in a shared folder) is written through.
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  std::string name;
  std::unique_ptr<WritableFile> file;
  int err = 0;
  // Up to 100 names are tried. The counter moves on each time, so EEXIST leads to a fresh name,
  // while any other error stops the attempts.
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    name = prefix + std::to_string(::getpid()) + "-" + std::to_string(++gArchiveCounter);
    file = files->openWritable(name, FileSystem::OpenMode::kCreateExclusive, 0600, &err);
    if (!file && err != EEXIST) break;
  }
  if (!file) {
    Log::line("flex: cannot create a temporary file in ", downloadDirectory_, ": ", std::strerror(err));
    return false;
  }
  // Unpacked at once and removed after: no need to sync it.
  err = file->append(data);
  // The first error from `append` or `close` decides whether the save failed.
  const int closed = file->close();
  if (err == 0) err = closed;
  bool ok = false;
  if (err != 0) {
    Log::line("flex: cannot save ", fileNamePart(orinalUrl), ": ", std::strerror(err));
  } else {
    std::string reason;
    // The temp root is created before unpacking, because `extractArchiveFile` needs an existing
    // destination.
    err = createDirectories(*files, destination);
    ok = err == 0 && flex::extractArchiveFile(name, destination, {maxEntries_, maxUnpackedBytes_}, &reason);
    if (!ok) Log::line("flex: cannot unpack ", fileNamePart(orinalUrl), ": ", err ? std::strerror(err) : reason);
  }
  // The saved archive is removed whether unpacking succeeded or failed.
  files->remove(name);
  return ok;
}

// Applies an unpacked incremental archive at `src` onto the tree `To`. The order is fixed: replace
// the manifest, process the deletion list, then copy the listed files present in `src`. Returns
// false at the first refused path. Copy errors are logged, the loop continues, and the result is
// false.
bool LMFlexUtility::doIncrementalUpdateFrom(const std::string& src, const std::string& To) {
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  const std::string sourceManifest = src + "/" + kManifestName;
  const bool hasManifest = exists(sourceManifest);
  // The old manifest is removed rather than overwritten, because it may be a hard link shared with
  // the live bundle.
  if (hasManifest) {
    const std::string target = To + "/" + kManifestName;
    int err = createDirectories(*files, To);
    if (err == 0) err = files->removeTree(target);
    if (err == 0) err = copyFile(*files, sourceManifest, target);
    if (err != 0) {
      Log::line("flex: cannot replace the manifest: ", std::strerror(err));
      return false;
    }
  }
  // An unreadable or oversized deletion list stops the update. A list that is not a JSON array is
  // ignored. A hostile list, with a path that does not normalise, stops the update.
  if (const std::string deletedPath = src + "/" + kDeletedName; exists(deletedPath)) {
    auto text = readSmallFile(deletedPath);
    if (!text) return false;
    bool hostile = false;
    auto deleted = flex::parseDeletedList(*text, &hostile);
    if (hostile) {
      Log::line("flex: \"deleted.json\" names a path outside the bundle");
      return false;
    }
    // Every path is checked for links before `removeTree`, so a deletion can never reach outside
    // `To` through a link.
    for (const std::string& relative : deleted.value_or(std::vector<std::string>{})) {
      if (!flex::pathStaysInside(To, relative)) {
        Log::line("flex: \"deleted.json\" names a path through a link: ", relative);
        return false;
      }
      if (const int err = files->removeTree(To + "/" + relative); err != 0) {
        Log::line("flex: cannot delete ", relative, ": ", std::strerror(err));
        return false;
      }
    }
  }
  // Without a new manifest nothing is copied: the update consists of deletions only.
  if (!hasManifest) return true;
  auto text = readSmallFile(sourceManifest);
  if (!text) return false;
  auto json = parseJson(*text);
  // A manifest with no "file_list" copies nothing and still succeeds. One that has a list must
  // pass the strict parse below.
  if (!json || !json->is_object() || !json->contains("file_list")) return true;
  std::string reason;
  auto manifest = flex::parseFlexManifest(*text, &reason);
  if (!manifest) {
    Log::line("flex: the incremental manifest is refused: ", reason);
    return false;
  }
  bool ok = true;
  // Each path must avoid links on both sides, so neither the read nor the write can leave its
  // tree.
  for (const std::string& relative : manifest->normalised) {
    if (!flex::pathStaysInside(src, relative) || !flex::pathStaysInside(To, relative)) {
      Log::line("flex: a listed path goes through a link: ", relative);
      return false;
    }
    const std::string from = src + "/" + relative;
    struct stat st {};
    // A listed path missing from `src` was unchanged, since the incremental archive carries only
    // what changed.
    if (::lstat(from.c_str(), &st) != 0) continue;  // not part of this update
    if (relative == kManifestName) continue;        // already in place
    const std::string target = To + "/" + relative;
    // The old file goes first: it may be shared with the live bundle, and
    // the new one is written as a file of its own.
    int err = files->removeTree(target);
    // Parent folders are made after the removal. `makeFolders` replaces any file in their way,
    // which covers an update that turns a file into a folder.
    if (const size_t slash = relative.find_last_of('/');
        err == 0 && slash != std::string::npos && !makeFolders(*files, To, relative.substr(0, slash))) {
      err = ENOTDIR;
    }
    if (err == 0) {
      // A file is written as a new file of its own, so the live bundle's hard-linked copy is left
      // untouched.
      if (S_ISREG(st.st_mode)) {
        err = copyFile(*files, from, target);
      } else if (S_ISDIR(st.st_mode)) {
        err = createDirectories(*files, target);
      } else {
        err = EINVAL;  // never unpacked: archives hold only files and folders
      }
    }
    if (err != 0) {
      Log::line("flex: cannot update ", relative, ": ", std::strerror(err));
      ok = false;
    }
  }
  return ok;
}

// Builds a checked tree in "staging" from the unpacked archive and swaps it in. The step hook sees
// "unpacked", then "checked", then the names `swapIn` reports.
LMFlexUpdateOutcome LMFlexUtility::installUnpacked(bool incremental, const Json& version) {
  LMFlexUpdateOutcome outcome;
  outcome.incremental = incremental;
  outcome.version = versionText(version).value_or("");
  step("unpacked");
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  // A leftover staging tree is removed first, so the clone and the rename below always start from
  // nothing.
  const std::string staging = path("staging");
  files->removeTree(staging);
  // Every failure goes through this lambda. It removes staging, marks the outcome failed and
  // returns a copy of it.
  auto fail = [&](std::string why) {
    files->removeTree(staging);
    outcome.result = LMFlexUpdateOutcome::Result::kFailed;
    outcome.reason = std::move(why);
    return outcome;
  };
  // A full archive must match its own manifest. It is then renamed into staging, which costs no
  // copy.
  if (!incremental) {
    // The unpacked tree is on the disk already (the unpacking syncs it).
    if (!checkIntegrityWithRoot(tempRoot())) return fail("the archive does not match its manifest");
    if (const int err = files->rename(tempRoot(), staging); err != 0)
      return fail(std::string("cannot stage the bundle: ") + std::strerror(err));
  } else {
    std::string reason;
    // The clone shares the live bundle's files through hard links. With no live bundle, the
    // increment is applied to an empty staging folder.
    if (isDirectory(localRoot())) {
      if (!cloneTree(*files, localRoot(), staging, &reason)) return fail(reason);
    } else if (const int err = createDirectories(*files, staging); err != 0) {
      return fail(std::string("cannot stage the bundle: ") + std::strerror(err));
    }
    if (!doIncrementalUpdateFrom(tempRoot(), staging)) return fail("the incremental archive cannot be applied");
    // The merged tree has to match its new manifest before it may go live.
    if (!checkIntegrityWithRoot(staging)) return fail("the updated bundle does not match its manifest");
    // Its copies were synced as they were written; its folders (and the
    // links into the live bundle's files) reach the disk here.
    if (const int err = syncTree(*files, staging); err != 0)
      return fail(std::string("cannot sync the new bundle: ") + std::strerror(err));
  }
  // From here on, staging holds a checked tree that is already on disk.
  step("checked");
  std::string reason;
  if (!swapIn(version, &reason)) return fail(reason);
  outcome.result = LMFlexUpdateOutcome::Result::kInstalled;
  return outcome;
}

// Swaps staging in as the live tree. The pending record is written and synced first, so recovery
// can tell from the folders how far a crash got. Staging still present means the new tree never
// went live; staging gone with a live tree present means it did.
bool LMFlexUtility::swapIn(const Json& version, std::string* reason) {
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  const std::string staging = path("staging");
  const std::string live = localRoot();
  const std::string previous = path("webview.previous");
  const std::string pending = path("install.pending");
  const std::string base = libraryPath_ + "/Lumio";
  auto failWith = [&](const std::string& what, int err) {
    *reason = what + ": " + std::strerror(err);
    return false;
  };
  // The staged tree is on the disk; the pending record (and the rename that
  // staged the tree) must be too before anything points at the new tree.
  Error error;
  // The record holds the version, so recovery can store it if the process dies after the swap.
  if (!writeFileAtomically(pending, toJsonText(Json{{"version", version}}), 0600, &error)) {
    *reason = "cannot record the install: " + error.localizedDescription();
    return false;
  }
  // Syncing the base folder makes the record's entry durable before any rename depends on it.
  if (const int err = files->syncDirectory(base); err != 0) {
    files->remove(pending);
    return failWith("cannot record the install", err);
  }
  step("staged");
  // A leftover "webview.previous" is cleared so the live tree can be renamed onto that name.
  files->removeTree(previous);
  // On a first install there is no live tree. In that case nothing is moved aside, and nothing is
  // restored later.
  const bool hadLive = exists(live);
  if (hadLive) {
    if (const int err = files->rename(live, previous); err != 0) {
      files->remove(pending);
      return failWith("cannot move the installed bundle aside", err);
    }
  }
  step("swapped-out");
  // Puts the bundle that was live back after a failed swap. The pending
  // record stays while that is not done, so the next start (or install)
  // finishes the job from what is on the disk.
  auto putBack = [&](bool newIsLive) {
    // When the new tree is already live, it is moved back to staging first and then the old tree
    // returns. If that first rename fails, staging stays absent with the new tree live, and
    // recovery then takes the install as done.
    bool back = !newIsLive || files->rename(live, staging) == 0;
    if (back && hadLive) back = files->rename(previous, live) == 0;
    if (back) {
      files->remove(pending);
    } else {
      Log::line("flex: the installed bundle could not be put back yet; the next start does it");
    }
    if (const int err = files->syncDirectory(base); err != 0)
      Log::line("flex: cannot sync ", base, ": ", std::strerror(err));
  };
  // If this rename fails, the new tree never went live, so only the old tree has to return.
  if (const int err = files->rename(staging, live); err != 0) {
    putBack(false);
    return failWith("cannot move the new bundle in", err);
  }
  // The sync failed, so it is unknown whether the rename reached disk. The swap is undone rather
  // than trusted.
  if (const int err = files->syncDirectory(base); err != 0) {
    // Whether the swap is on the disk is unknown: undo it.
    putBack(true);
    return failWith("cannot sync the swap", err);
  }
  step("swapped-in");
  // The swap already succeeded, so true is returned. The pending record and "webview.previous" are
  // kept for recovery to finish.
  if (!LMUserInfoStore::setLocalFlexVersion(PropertyValue::fromJson(version))) {
    // The bundle is live; the next start records its version from the pending file.
    Log::line("flex: the installed version could not be recorded yet");
    return true;
  }
  // The install is complete: the record and the old tree are no longer needed.
  step("recorded");
  files->remove(pending);
  files->removeTree(previous);
  return true;
}

// Does not wait for the lock. If another process is installing, recovery is left to that process.
void LMFlexUtility::recoverInterruptedInstall() {
  FileLock lock(path("install.lock"), false);
  if (!lock.held()) return;  // an install is running in another process
  recoverLocked();
}

// Needs the install lock held. With a pending record: if staging exists, the old tree is restored
// and staging dropped. If only live exists, its recorded version is stored. If neither exists, the
// old tree is restored. Without a record, leftovers are restored or removed.
void LMFlexUtility::recoverLocked() {
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  const std::string staging = path("staging");
  const std::string live = localRoot();
  const std::string previous = path("webview.previous");
  const std::string pending = path("install.pending");
  // Restores the old tree only when no live tree exists, so a present live tree is never replaced.
  auto restorePrevious = [&] {
    if (!exists(live) && isDirectory(previous)) {
      if (const int err = files->rename(previous, live); err == 0) {
        Log::line("flex: restored the bundle an install moved aside");
      } else {
        Log::line("flex: cannot restore the bundle an install moved aside: ", std::strerror(err));
      }
    }
  };
  // The pending record marks a swap that began but did not finish cleanly.
  if (exists(pending)) {
    // Staging still being present means the rename of staging into live never happened.
    if (exists(staging)) {
      // The new tree never went live: keep (or put back) the old one.
      restorePrevious();
      files->removeTree(staging);
    } else if (exists(live)) {
      // The new tree went live; record its version if that did not happen.
      auto text = readSmallFile(pending);
      // A record that cannot be read or has no "version" stores nothing; the record and the old
      // tree are still dropped.
      auto json = text ? parseJson(*text) : std::nullopt;
      // If storing the version fails, recovery stops here and keeps both the record and
      // "webview.previous" for the next try. The base folder is not synced in that case.
      if (json && json->is_object() && json->contains("version")) {
        if (!LMUserInfoStore::setLocalFlexVersion(PropertyValue::fromJson((*json)["version"]))) {
          // Keep the record for the next try.
          Log::line("flex: the installed version could not be recorded yet");
          return;
        }
        Log::line("flex: finished an interrupted install");
      }
      // The new tree is live, so the old tree is no longer needed.
      files->removeTree(previous);
    } else {
      restorePrevious();
    }
    files->remove(pending);
  } else {
    // Without a record no swap had begun, so staging and the old tree are leftovers of an install
    // that stopped before it.
    restorePrevious();
    files->removeTree(staging);
    files->removeTree(previous);
  }
  // Syncing makes the renames and removals above durable.
  if (const int err = files->syncDirectory(libraryPath_ + "/Lumio"); err != 0)
    Log::line("flex: cannot sync ", libraryPath_, "/Lumio: ", std::strerror(err));
}

// The installed script is used only when it exists and the stored version is strictly newer than
// the shipped one.
std::string LMFlexUtility::reactJSBundle() const {
  const std::string shipped = shippedRoot_ + "/" + kBundleName;
  // The debug switch always selects the shipped bundle.
  if (debugSwitch("kNameDebugUsingLocalFLEX")) return shipped;
  const std::string installed = localRoot() + "/" + kBundleName;
  if (!exists(installed)) return shipped;
  const auto local = localVersion();
  // With no stored version the shipped bundle is used. For example, shipped "2.0" against
  // installed "2.1" picks the installed script.
  if (local && compareVersions(shippedVersion(), *local) < 0) return installed;
  return shipped;
}

// Installs a local archive synchronously on the caller's thread. It uses the same lock, recovery
// and `installUnpacked` path as a download. It clears the flag itself, and it calls no block and
// posts no notification.
LMFlexUpdateOutcome LMFlexUtility::applyArchiveFile(const std::string& archivePath, std::optional<bool> incremental,
                                                    const std::optional<std::string>& version) {
  LMFlexUpdateOutcome outcome;
  // A running update makes this return kBusy at once, without waiting.
  if (updating_.exchange(true)) {
    outcome.result = LMFlexUpdateOutcome::Result::kBusy;
    outcome.reason = "an update is already running";
    return outcome;
  }
  {
    // Waits for any install running in another process, then settles any leftover swap before
    // unpacking.
    FileLock lock(path("install.lock"), true);
    // A swap an earlier failure could not undo is settled first.
    recoverLocked();
    cleanTempRoot();
    std::string reason;
    if (const int err = createDirectories(*FileSystem::current(), tempRoot()); err != 0) {
      outcome.reason = std::string("cannot create the unpacking folder: ") + std::strerror(err);
    } else if (!flex::extractArchiveFile(archivePath, tempRoot(), {maxEntries_, maxUnpackedBytes_}, &reason)) {
      outcome.reason = "the archive cannot be unpacked: " + reason;
    } else {
      // When the caller does not say, the archive is taken as incremental if it carries
      // "deleted.json" or does not match its own manifest. An archive holding only changed files
      // under a full manifest therefore counts as incremental.
      const bool isIncremental =
          incremental.value_or(exists(tempRoot() + "/" + kDeletedName) || !checkIntegrityWithRoot(tempRoot()));
      // The version comes from the caller if given, otherwise from the unpacked manifest's
      // "current_version". Failing both, it stays null.
      Json versionValue = version ? Json(*version) : Json();
      if (!version) {
        auto text = readSmallFile(tempRoot() + "/" + kManifestName);
        auto json = text ? parseJson(*text) : std::nullopt;
        if (json && json->is_object() && json->contains("current_version")) versionValue = (*json)["current_version"];
      }
      outcome = installUnpacked(isIncremental, versionValue);
    }
  }
  // The flag is cleared only after the lock is released, whatever the outcome.
  updating_ = false;
  if (outcome.result == LMFlexUpdateOutcome::Result::kFailed) Log::line("flex: install failed: ", outcome.reason);
  return outcome;
}

// Sets the hook under the mutex, so it may be changed while an install reports steps on another
// thread.
void LMFlexUtility::setInstallStepHook(std::function<void(std::string_view)> hook) {
  MutexLock lock(hookMu_);
  stepHook_ = std::move(hook);
}

void LMFlexUtility::step(std::string_view name) {
  // The hook is copied under the lock and called outside it, so a hook may call
  // `setInstallStepHook` without deadlocking.
  std::function<void(std::string_view)> hook;
  {
    MutexLock lock(hookMu_);
    hook = stepHook_;
  }
  if (hook) hook(name);
}

// Exposes the bundle's version ordering: dotted parts compare as numbers, so "1.10" is above
// "1.9".
int LMFlexUtility::compareVersions(std::string_view a, std::string_view b) { return flex::compareVersions(a, b); }

}  // namespace lum
