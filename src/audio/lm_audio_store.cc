/*
 * Keeps downloaded audio in per-accent folders under the app data directory and fetches missing
 * files through an operation queue. Each store subclass picks its folder through
 * directoryPathForStoreFile, and storeDirectory caches that path and sweeps stale temporary files
 * once per folder per process. File names come from the audio name or the URL's last path
 * component, replaced by a SHA-256 hex digest when not acceptable as a file name. Results from
 * lookups that finish without a download are delivered on the main thread.
 */
#include "lum/audio/lm_audio_store.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "lum/api/lm_network_activity_indicator_manager.h"
#include "lum/audio/lm_audio_store_error.h"
#include "lum/audio/lm_audio_store_utility.h"
#include "lum/audio/lm_store_audio_operation.h"
#include "lum/platform/audio_decoder.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/mutex.h"
#include "lum/platform/thread_annotations.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace fs = std::filesystem;

namespace {

// The store folders swept of stale temporary files in this process.
Mutex gSweptMu;
// Shared by all store types, since several stores map to the same folder.
std::set<std::string> gSwept LUM_GUARDED_BY(gSweptMu);

// Gives 64 lowercase hex characters for SHA-256, or the fixed name "audio" when hashing fails.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "audio";
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// `name` when it is one safe component, else its digest with the suffix.
std::string safeComponent(const std::string& name) {
  if (LMAudioStoreUtility::isSafeFileName(name)) return name;
  return sha256Hex(name) + ".mp3";
}

std::string lastURLComponent(const std::string& url) {
  std::string path = url;
  if (auto parts = parseURL(url); parts && parts->isAbsolute()) path = parts->path;
  if (const size_t cut = path.find_first_of("?#"); cut != std::string::npos) path.erase(cut);
  while (!path.empty() && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return percentDecode(slash == std::string::npos ? path : path.substr(slash + 1));
}

// At once on the main thread (a cache hit costs no queue hop), else queued there.
void complete(const LMAudioStoreCompletion& completion, bool stored) {
  if (MainQueue::isMainThread()) {
    if (completion) completion(stored);
    return;
  }
  MainQueue::shared()->async([completion, stored] {
    if (completion) completion(stored);
  });
}

// Same rule as complete, for the failure callback.
void fail(const LMAudioStoreFailure& failure, Error error) {
  if (MainQueue::isMainThread()) {
    if (failure) failure(error);
    return;
  }
  MainQueue::shared()->async([failure, error = std::move(error)] {
    if (failure) failure(error);
  });
}

// Each Store type gets its own static holder, so every subclass has a separate shared instance.
template <typename Store>
std::shared_ptr<Store> lazyStore() {
  static auto* shared = new LazyShared<Store>([] { return std::make_shared<Store>(); });
  return shared->get();
}

}  // namespace

LMAudioStore::LMAudioStore() : storeQueue_(std::make_shared<LMOperationQueue>()) {
  storeQueue_->setName(kLMAudioStoreQueueName);
  LMNetworkActivityIndicatorManager::sharedManager().setEnabled(true);
}

LMAudioStore::~LMAudioStore() = default;

std::shared_ptr<LMAudioStore> LMAudioStore::sharedStore() { return lazyStore<LMAudioStore>(); }
std::shared_ptr<LMAudioStoreUS> LMAudioStoreUS::sharedStore() { return lazyStore<LMAudioStoreUS>(); }
std::shared_ptr<LMAudioStoreUK> LMAudioStoreUK::sharedStore() { return lazyStore<LMAudioStoreUK>(); }
std::shared_ptr<LMAudioStoreGeneral> LMAudioStoreGeneral::sharedStore() { return lazyStore<LMAudioStoreGeneral>(); }
std::shared_ptr<LMAudioStoreExample> LMAudioStoreExample::sharedStore() { return lazyStore<LMAudioStoreExample>(); }
std::shared_ptr<LMAudioStoreExampleUS> LMAudioStoreExampleUS::sharedStore() {
  return lazyStore<LMAudioStoreExampleUS>();
}
std::shared_ptr<LMAudioStoreExampleUK> LMAudioStoreExampleUK::sharedStore() {
  return lazyStore<LMAudioStoreExampleUK>();
}
std::shared_ptr<LMAudioStoreOthres> LMAudioStoreOthres::sharedStore() { return lazyStore<LMAudioStoreOthres>(); }

std::string LMAudioStore::localStoreRootDirectoryPath() {
  return (fs::path(Settings::shared()->dataDirectory()) / "Documents" / "audio").string();
}

std::string LMAudioStore::temporaryDirectoryPath() {
  return (fs::path(Settings::shared()->dataDirectory()) / "Caches" / "audio-downloads").string();
}

// LMAudioStore and LMAudioStoreGeneral both use the root folder; US, UK, example and others stores
// use subfolders of it.
std::string LMAudioStore::directoryPathForStoreFile() const { return localStoreRootDirectoryPath(); }
std::string LMAudioStoreUS::directoryPathForStoreFile() const {
  return LMAudioStore::directoryPathForStoreFile() + "/us";
}
std::string LMAudioStoreUK::directoryPathForStoreFile() const {
  return LMAudioStore::directoryPathForStoreFile() + "/uk";
}
std::string LMAudioStoreGeneral::directoryPathForStoreFile() const { return LMAudioStore::directoryPathForStoreFile(); }
std::string LMAudioStoreExample::directoryPathForStoreFile() const {
  return LMAudioStoreGeneral::directoryPathForStoreFile() + "/example";
}
std::string LMAudioStoreExampleUS::directoryPathForStoreFile() const {
  return LMAudioStoreExample::directoryPathForStoreFile() + "/us";
}
std::string LMAudioStoreExampleUK::directoryPathForStoreFile() const {
  return LMAudioStoreExample::directoryPathForStoreFile() + "/uk";
}
std::string LMAudioStoreOthres::directoryPathForStoreFile() const {
  return LMAudioStoreGeneral::directoryPathForStoreFile() + "/others";
}

// ".mp3" is added only when missing, so "hello" gives "hello.mp3"; a rejected name is replaced by
// the digest of the original name plus ".mp3".
std::string LMAudioStore::fileNameForAudioName(const std::string& audioName) {
  std::string name = audioName;
  if (!name.ends_with(".mp3")) name += ".mp3";
  return LMAudioStoreUtility::isSafeFileName(name) ? name : sha256Hex(audioName) + ".mp3";
}

std::string LMAudioStore::fileNameForRemotePath(const std::string& remotePath) {
  const std::string last = lastURLComponent(remotePath);
  return last.empty() ? sha256Hex(remotePath) + ".mp3" : safeComponent(last);
}

std::string LMAudioStore::fileNameForRemoteURL(const std::string& remoteURL) { return fileNameForRemotePath(remoteURL); }

const std::string& LMAudioStore::storeDirectory() const {
  // Computed on first use, not in the constructor, so the virtual directoryPathForStoreFile of the
  // subclass is the one called.
  std::call_once(directoryOnce_, [this] {
    directory_ = directoryPathForStoreFile();
    // The first store over a folder in this process sweeps what copies a
    // killed process cut short left there.
    bool first = false;
    {
      MutexLock lock(gSweptMu);
      first = gSwept.insert(directory_).second;
    }
    if (first) LMAudioStoreUtility::removeStaleTemporaryFilesIn(directory_);
  });
  return directory_;
}

std::string LMAudioStore::storeFilePathForAudioName(const std::string& audioName) const {
  return storeDirectory() + "/" + fileNameForAudioName(audioName);
}

std::string LMAudioStore::storeFilePathForRemotePath(const std::string& remotePath) const {
  return storeDirectory() + "/" + fileNameForRemotePath(remotePath);
}

std::string LMAudioStore::storeFilePathForRemoteURL(const std::string& remoteURL) const {
  return storeFilePathForRemotePath(remoteURL);
}

std::string LMAudioStore::storeFilePathForLocalCachePath(const std::string& localCachePath) const {
  const std::string last = fs::path(localCachePath).filename().string();
  // Only the file name of the cache path is kept, so the file lands directly in this store's
  // folder.
  return storeDirectory() + "/" + (last.empty() ? sha256Hex(localCachePath) + ".mp3" : safeComponent(last));
}

std::shared_ptr<LMAudioStore> LMAudioStore::storeForAudioSetting() {
  // An audio setting of 2 means UK; every other value, including unset, means US.
  if (LMUserInfoStore::getAudioSetting() == 2) return LMAudioStoreUK::sharedStore();
  return LMAudioStoreUS::sharedStore();
}

std::vector<std::string> LMAudioStore::urlsForAudioSetting(const LMVocabulary& vocabulary, bool* present) {
  const char* accent = LMUserInfoStore::getAudioSetting() == 2 ? "uk" : "us";
  std::vector<std::string> urls;
  bool found = false;
  const Json& addresses = vocabulary.audio_addresses;
  // present is true whenever the accent key holds an array, even an empty one; non-string entries
  // are skipped.
  if (addresses.is_object() && addresses.contains(accent)) {
    const Json& list = addresses.at(accent);
    if (list.is_array()) {
      found = true;
      for (const auto& url : list) {
        if (url.is_string()) urls.push_back(url.get<std::string>());
      }
    }
  }
  if (present) *present = found;
  return urls;
}

void LMAudioStore::storeAudioForVocabulary(const LMVocabulary& vocabulary, LMAudioStoreCompletion Completion,
                                           LMAudioStoreFailure Failure) {
  if (!vocabulary.audio_name || vocabulary.audio_name->empty()) {
    fail(Failure, audioStoreError(LMAudioStoreErrorUnknown));
    return;
  }
  auto store = storeForAudioSetting();
  // The store chosen by the current setting is used here, not this store.
  if (LMAudioStoreUtility::checkAuidoIntegrityAt(store->storeFilePathForAudioName(*vocabulary.audio_name))) {
    complete(Completion, true);
    return;
  }
  bool present = false;
  auto urls = urlsForAudioSetting(vocabulary, &present);
  if (!present) {
    fail(Failure, audioStoreError(LMAudioStoreErrorUnknown));
    return;
  }
  // Download work goes to the accent store's queue and folder.
  store->storeAtLeastOneAudioForAudioUrls(urls, *vocabulary.audio_name, std::move(Completion), std::move(Failure));
}

void LMAudioStore::storeAtLeastOneAudioForAudioUrls(const std::vector<std::string>& audioUrls,
                                                    const std::string& AudioName, LMAudioStoreCompletion Completion,
                                                    LMAudioStoreFailure Failure) {
  std::string name = AudioName;
  // With no audio name, the name comes from the first URL, and an empty URL list fails with
  // NoAudioURL.
  if (name.empty()) {
    if (audioUrls.empty()) {
      fail(Failure, audioStoreError(LMAudioStoreErrorNoAudioURL));
      return;
    }
    name = lastURLComponent(audioUrls.front());
  }
  const std::string path = storeFilePathForAudioName(name);
  struct stat info {};
  // Any regular file at the path counts as stored; only the skip-backup attribute is set, and its
  // failure is just logged.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (!LMAudioStoreUtility::addSkipBackupAttributeToItemAtURL(path))
      Log::line("Skip Backup Attribute failed! ToItemAtURL:", path);
    complete(Completion, true);
    return;
  }
  auto operation = LMStoreAudioOperation::initWithAudioUrls(
      audioUrls, name, path, nullptr,
      [Completion = std::move(Completion), Failure = std::move(Failure)](bool saved, const OptionalError& error) {
        if (saved) {
          if (Completion) Completion(true);
          return;
        }
        // A failed operation without its own error reports NoMirrorSucceeded.
        const Error reported = error.value_or(audioStoreError(LMAudioStoreErrorNoMirrorSucceeded));
        // Logged on a global queue, while Failure runs on the operation's callback thread.
        DispatchQueue::global()->async([reported] {
          Log::line("Store audio error code : ", reported.code, "\nerror description : ",
                    reported.localizedDescription());
        });
        if (Failure) Failure(reported);
      });
  operation->httpDNSEnabled = enableHTTPDNS();
  // The operation is given the folder, which was created and swept by storeDirectory.
  operation->store_directory = storeDirectory();
  storeQueue_->addOperation(operation);
}

bool LMAudioStore::isLocalAudioExistForAudioName(const std::string& audioName) const {
  return LMAudioStoreUtility::checkAuidoIntegrityAt(storeFilePathForAudioName(audioName));
}

bool LMAudioStore::isLocalAudioExistForRemotePath(const std::string& remotePath) const {
  return LMAudioStoreUtility::checkAuidoIntegrityAt(storeFilePathForRemotePath(remotePath));
}

bool LMAudioStore::isLocalAudioExistForAudioName(const std::string& audioName, int64_t expectedLength,
                                                 const std::string& md5) const {
  return LMAudioStoreUtility::checkAuidoIntegrityAt(storeFilePathForAudioName(audioName), expectedLength, md5);
}

// Valid means the file decodes as audio, a stricter test than the integrity check above.
bool LMAudioStore::isLocalAudioValidForAudioName(const std::string& audioName) const {
  return AudioDecoder::isValidAudioFile(storeFilePathForAudioName(audioName));
}

bool LMAudioStore::isLocalAudioValidForRemotePath(const std::string& remotePath) const {
  return AudioDecoder::isValidAudioFile(storeFilePathForRemotePath(remotePath));
}

bool LMAudioStore::removeLocalAudioForAudioName(const std::string& audioName) const {
  return removeLocalAudioForLocalPath(storeFilePathForAudioName(audioName));
}

bool LMAudioStore::removeLocalAudioForRemotePath(const std::string& remotePath) const {
  return removeLocalAudioForLocalPath(storeFilePathForRemotePath(remotePath));
}

bool LMAudioStore::removeLocalAudioForLocalPath(const std::string& localPath) {
  // Paths outside the audio root are refused, whichever store they would belong to.
  if (!LMAudioStoreUtility::isInside(localPath, localStoreRootDirectoryPath())) {
    Log::line("audio store: refused to remove ", localPath, ": it is not inside the audio folder");
    return false;
  }
  struct stat info {};
  // lstat keeps a symlink from being followed, so the link is removed rather than its target; a
  // missing file counts as removed.
  if (::lstat(localPath.c_str(), &info) != 0) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) {
    Log::line("audio store: refused to remove the folder ", localPath);
    return false;
  }
  if (::unlink(localPath.c_str()) != 0 && errno != ENOENT) {
    Log::line("audio store: cannot remove ", localPath, ": ", std::strerror(errno));
    return false;
  }
  return true;
}

bool LMAudioStore::clearStoredAudios() const {
  const std::string directory = storeDirectory();
  std::error_code ec;
  bool ok = true;
  // An iteration error ends the loop quietly; only unlink failures set the result to false.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    // Subfolders are skipped, so a store whose folder holds other stores' folders clears only its
    // own files.
    if (ec || fs::is_directory(status)) continue;  // other stores' folders stay
    if (!LMAudioStoreUtility::isDirectlyInside(it->path().string(), directory)) continue;
    if (::unlink(it->path().c_str()) != 0 && errno != ENOENT) {
      Log::line("audio store: cannot remove ", it->path().string(), ": ", std::strerror(errno));
      ok = false;
    }
  }
  return ok;
}

bool LMAudioStore::clearCachedAudios() {
  const std::string directory = temporaryDirectoryPath();
  std::error_code ec;
  // The download folder is removed and recreated with mode 0700; errors are only logged and the
  // result is always true.
  fs::remove_all(directory, ec);
  if (ec) Log::line("audio store: cannot clear ", directory, ": ", ec.message());
  fs::create_directories(directory, ec);
  if (ec) Log::line("audio store: cannot recreate ", directory, ": ", ec.message());
  ::chmod(directory.c_str(), 0700);
  return true;
}

}  // namespace lum
