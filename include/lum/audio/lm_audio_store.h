// The pronunciation audio store: one store per kind of audio, each with its
// own folder under the library's audio folder (settings' data directory +
// "/Documents/audio"):
//
//   LMAudioStore           the audio folder itself (the root class)
//   LMAudioStoreUS / UK    + "/us", "/uk"            (words)
//   LMAudioStoreGeneral    the audio folder itself
//   LMAudioStoreExample    + "/example"
//   LMAudioStoreExampleUS  + "/example/us", ...UK + "/example/uk"
//   LMAudioStoreOthres     + "/others"
//
// A file is downloaded once (LMStoreAudioOperation on `storeQueue`, mirrors
// in order) and answered from disk afterwards. The first store over a folder
// in a process removes the temporary files a killed copy left in it
// (LMAudioStoreUtility::removeStaleTemporaryFilesIn). File names: the audio name
// with ".mp3" appended unless it ends so; a name that is not one safe path
// component (see LMAudioStoreUtility::isSafeFileName) is replaced by the
// hex SHA-256 of the name plus ".mp3", so no name from the service can
// reach outside the store's folder. Every write and removal is checked to
// stay inside the store's folder; clearStoredAudios() removes only the files
// directly in the store's own folder (the general store's folder holds the
// other stores' folders, which it leaves alone), and clearCachedAudios()
// empties only the library's own download folder.
//
// Which store answers a word follows the user's audio setting
// (LMUserInfoStore::getAudioSetting(): 2 is UK, else US), whatever store
// received the call.
//
// Threads: every method may be called from any thread. Completion and
// failure blocks run once, on the main thread (at once when called there and
// the answer is known). Errors: domain "LMAudioStoreError"
// (lm_audio_store_error.h). Persists: the audio files.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lum/model/vocabulary/lm_vocabulary.h"
#include "lum/operations/queues/lm_operation_queue.h"
#include "lum/platform/error.h"

namespace lum {

inline constexpr const char* kLMAudioStoreQueueName = "com.lumio.audio.store.queue";

using LMAudioStoreCompletion = std::function<void(bool stored)>;
using LMAudioStoreFailure = std::function<void(const Error& error)>;

class LMAudioStore {
 public:
  static std::shared_ptr<LMAudioStore> sharedStore();
  LMAudioStore();
  virtual ~LMAudioStore();
  LMAudioStore(const LMAudioStore&) = delete;
  LMAudioStore& operator=(const LMAudioStore&) = delete;

  const std::shared_ptr<LMOperationQueue>& storeQueue() const { return storeQueue_; }
  bool enableHTTPDNS() const { return enableHTTPDNS_.load(); }
  void setEnableHTTPDNS(bool enable) { enableHTTPDNS_.store(enable); }

  // storeAudioForVocabulary:Completion:Failure:
  void storeAudioForVocabulary(const LMVocabulary& vocabulary, LMAudioStoreCompletion Completion,
                               LMAudioStoreFailure Failure);
  // storeAtLeastOneAudioForAudioUrls:AudioName:Completion:Failure:
  void storeAtLeastOneAudioForAudioUrls(const std::vector<std::string>& audioUrls, const std::string& AudioName,
                                        LMAudioStoreCompletion Completion, LMAudioStoreFailure Failure);

  bool isLocalAudioExistForAudioName(const std::string& audioName) const;
  bool isLocalAudioExistForRemotePath(const std::string& remotePath) const;
  bool isLocalAudioExistForAudioName(const std::string& audioName, int64_t expectedLength,
                                     const std::string& md5) const;
  // Exists and decodes as audio.
  bool isLocalAudioValidForAudioName(const std::string& audioName) const;
  bool isLocalAudioValidForRemotePath(const std::string& remotePath) const;

  bool removeLocalAudioForAudioName(const std::string& audioName) const;
  bool removeLocalAudioForRemotePath(const std::string& remotePath) const;
  // True when the file is absent or was removed; refuses (false) a path
  // outside the audio folder.
  static bool removeLocalAudioForLocalPath(const std::string& localPath);

  // Removes the files directly in this store's folder; true when all went.
  bool clearStoredAudios() const;
  // Empties the library's download folder; logs failures; true.
  static bool clearCachedAudios();

  std::string storeFilePathForAudioName(const std::string& audioName) const;
  std::string storeFilePathForRemotePath(const std::string& remotePath) const;
  std::string storeFilePathForRemoteURL(const std::string& remoteURL) const;
  std::string storeFilePathForLocalCachePath(const std::string& localCachePath) const;
  // The file name an audio name is stored under.
  static std::string fileNameForAudioName(const std::string& audioName);
  static std::string fileNameForRemotePath(const std::string& remotePath);
  static std::string fileNameForRemoteURL(const std::string& remoteURL);
  virtual std::string directoryPathForStoreFile() const;
  static std::string localStoreRootDirectoryPath();
  // Where downloads are written until they are checked and saved.
  static std::string temporaryDirectoryPath();

  // The store and URL list a word's audio comes from under the user's
  // audio setting (2: UK, else US).
  static std::shared_ptr<LMAudioStore> storeForAudioSetting();
  static std::vector<std::string> urlsForAudioSetting(const LMVocabulary& vocabulary, bool* present = nullptr);

 private:
  // directoryPathForStoreFile(), worked out once: the settings a store was
  // made under do not change while it lives (a reset makes new stores).
  const std::string& storeDirectory() const;

  const std::shared_ptr<LMOperationQueue> storeQueue_;
  std::atomic<bool> enableHTTPDNS_{false};
  mutable std::once_flag directoryOnce_;
  mutable std::string directory_;  // written once, under directoryOnce_
};

class LMAudioStoreUS : public LMAudioStore {
 public:
  static std::shared_ptr<LMAudioStoreUS> sharedStore();
  std::string directoryPathForStoreFile() const override;
};

class LMAudioStoreUK : public LMAudioStore {
 public:
  static std::shared_ptr<LMAudioStoreUK> sharedStore();
  std::string directoryPathForStoreFile() const override;
};

class LMAudioStoreGeneral : public LMAudioStore {
 public:
  static std::shared_ptr<LMAudioStoreGeneral> sharedStore();
  std::string directoryPathForStoreFile() const override;
};

class LMAudioStoreExample : public LMAudioStoreGeneral {
 public:
  static std::shared_ptr<LMAudioStoreExample> sharedStore();
  std::string directoryPathForStoreFile() const override;
};

class LMAudioStoreExampleUS : public LMAudioStoreExample {
 public:
  static std::shared_ptr<LMAudioStoreExampleUS> sharedStore();
  std::string directoryPathForStoreFile() const override;
};

class LMAudioStoreExampleUK : public LMAudioStoreExample {
 public:
  static std::shared_ptr<LMAudioStoreExampleUK> sharedStore();
  std::string directoryPathForStoreFile() const override;
};

class LMAudioStoreOthres : public LMAudioStoreGeneral {
 public:
  static std::shared_ptr<LMAudioStoreOthres> sharedStore();
  std::string directoryPathForStoreFile() const override;
};

}  // namespace lum
