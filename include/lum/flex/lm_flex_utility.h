// LMFlexUtility: keeps the offline web bundle ("flex": the local web pages
// and the React Native script bundle) up to date with the service.
//
// Owns: the bundle folders under the data directory, "<data>/Lumio/":
//   "webview"      the installed bundle (localRoot)
//   "temp"         where a downloaded archive is unpacked (tempRoot)
//   "staging"      the next bundle while it is being assembled and checked
//   "webview.previous", "install.pending", "install.lock"
//                  the swap: the tree that was live, the version being
//                  installed, and the lock that lets one install run at a
//                  time across processes.
// The shipped copy (shippedLocalRoot) is the folder "/flex/shippedRoot" of
// the settings (default: "<resource folder>/webview"); it is only read.
//
// Persists: the installed version, through LMUserInfoStore
// (localFlexVersion, "kLocalFlexVersion"), recorded only after a complete
// install that passed its checks. Every file, folder, rename, removal and
// sync of an install goes through FileSystem::current(); an install answers
// kInstalled only once the new tree and the swap are synced to the disk.
//
// An update asks "/api/v1/flex/" for the latest version, downloads the
// incremental or the full archive (https only, from the hosts of
// "/flex/archiveHosts", by default the service's own hosts), unpacks it with
// libarchive into tempRoot, assembles the new bundle in "staging" (a full
// archive is the new bundle; an incremental one is applied to a copy of the
// live bundle), checks it against its manifest and swaps it in by rename.
// On any failure the live bundle and the recorded version stay as they were.
// A process killed during an install leaves either bundle whole: the next
// utility (sharedUtility() at start-up) finishes or rolls back the swap.
// An archive whose version is lower than the installed one is not fetched.
//
// Threads: every method may be called from any thread. Unpacking, checking
// and installing run on the serial queue "com.lumio.flex.utility"; the
// version request completes on the main queue. Update blocks run once, on
// the main queue, where LMFlexUpdateDidFinishNotification is also posted.
// Blocks hold the utility weakly: an update in flight does nothing more once
// the utility is gone. One update at a time: a check while one runs reports
// kBusy and sends nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/dispatch.h"
#include "lum/platform/json.h"
#include "lum/platform/mutex.h"
#include "lum/platform/thread_annotations.h"

namespace lum {

class LumAPIClient;

inline constexpr const char* kLMFlexUtilityQueueLabel = "com.lumio.flex.utility";
// Posted on the main queue when an update ends; userInfo holds "result"
// ("upToDate", "installed", "failed", "busy"), "incremental", "version" and
// "reason".
inline constexpr const char* LMFlexUpdateDidFinishNotification = "LMFlexUpdateDidFinishNotification";

// How an update ended.
struct LMFlexUpdateOutcome {
  enum class Result {
    kUpToDate,   // nothing to fetch (no address, or an older version than installed)
    kInstalled,  // a new bundle is live and its version recorded
    kFailed,     // the request, download, unpacking, check or swap failed; nothing changed
    kBusy,       // another update was running
  };
  Result result = Result::kFailed;
  bool incremental = false;  // the bundle came from the incremental archive
  std::string version;       // the version installed (or offered)
  std::string reason;        // why it failed or was skipped

  static const char* resultName(Result result);
  Json json() const;
};
using LMFlexUpdateBlock = std::function<void(const LMFlexUpdateOutcome&)>;

class LMFlexUtility : public std::enable_shared_from_this<LMFlexUtility> {
 public:
  // The process-wide utility, built from the shared settings on first use
  // (which also finishes or rolls back an install a killed process left).
  static std::shared_ptr<LMFlexUtility> sharedUtility();
  // A utility over `client` (the shared API client when null). Use create():
  // the utility must be owned by a shared_ptr.
  static std::shared_ptr<LMFlexUtility> create(std::shared_ptr<LumAPIClient> client = nullptr);
  ~LMFlexUtility();
  LMFlexUtility(const LMFlexUtility&) = delete;
  LMFlexUtility& operator=(const LMFlexUtility&) = delete;

  // Folders (absolute, no trailing slash).
  std::string libraryPath() const { return libraryPath_; }
  std::string localRoot() const;
  std::string tempRoot() const;
  std::string shippedLocalRoot() const { return shippedRoot_; }

  // The recorded version as text (nothing when none is recorded);
  // "current_version" of the shipped manifest, or "".
  std::optional<std::string> localVersion() const;
  std::string shippedVersion() const;

  // Whether `path` is a folder whose "manifest.json" is well formed and
  // whose every listed file is there (a missing name beginning with "." is
  // tolerated). A listed path leaving the folder fails the check.
  bool checkIntegrity() const;
  bool checkIntegrityWithRoot(const std::string& path) const;

  // Remove localRoot / tempRoot (and re-create the parent folder).
  void cleanLocalRoot();
  void cleanTempRoot();

  // Asks the service for the latest version and installs it when it is
  // offered. A failed request forgets the recorded version.
  void checkUpdate(LMFlexUpdateBlock block = {});
  void checkRemoteWithLocalVersion(const std::optional<std::string>& version, LMFlexUpdateBlock block = {});

  // Fetches and installs: the incremental archive when given (a failed
  // request falls back to the full one; a failed install does not), else
  // the full one. `version` is recorded unchanged (a text or a number).
  void downloadWithFlexUrl(const std::optional<std::string>& full, const std::optional<std::string>& flexIncrUrl,
                           const Json& version, LMFlexUpdateBlock block = {});

  // Writes `data` to a private temporary file (named after `orinalUrl`),
  // unpacks it into `destination`, which must be tempRoot, and removes the
  // file. Returns whether both steps succeeded.
  bool saveAndUnzipData(const std::string& data, const std::string& orinalUrl, const std::string& destination);

  // Applies the unpacked incremental archive `src` to the bundle folder
  // `To`: its manifest replaces To's, the paths of its "deleted.json" are
  // removed, the files its manifest lists and it holds are copied over.
  // Paths leaving either folder make it fail.
  bool doIncrementalUpdateFrom(const std::string& src, const std::string& To);

  // The file path of the React Native bundle to load: the installed
  // "react/js/main2.jsbundle" when it exists and its version is newer than
  // the shipped one (unless the debug switch "kNameDebugUsingLocalFLEX" is
  // on), else the shipped one.
  std::string reactJSBundle() const;

  // Installs a local archive file synchronously on the caller's thread, as
  // an update would: `incremental` nothing decides from the archive (a
  // "deleted.json", or files its manifest lists but it lacks, make it
  // incremental). `version` nothing takes the manifest's "current_version".
  LMFlexUpdateOutcome applyArchiveFile(const std::string& path, std::optional<bool> incremental = std::nullopt,
                                       const std::optional<std::string>& version = std::nullopt);

  // Finishes or rolls back an install a killed process left behind. Runs
  // when the utility is made; safe to call again.
  void recoverInterruptedInstall();

  // Called at each step of a swap ("unpacked", "checked", "staged",
  // "swapped-out", "swapped-in", "recorded") on the installing thread;
  // for crash tests and diagnostics.
  void setInstallStepHook(std::function<void(std::string_view step)> hook);

  // Compares dotted versions numerically part by part ("1.10" > "1.9").
  static int compareVersions(std::string_view a, std::string_view b);

 private:
  struct Config;
  struct Fetch;
  explicit LMFlexUtility(std::shared_ptr<LumAPIClient> client);

  std::string path(const char* name) const { return libraryPath_ + "/Lumio/" + name; }
  bool archiveURLAllowed(const std::string& url, std::string* reason) const;
  void fetchArchive(const std::string& url, std::function<void(std::optional<std::string> body, std::string reason)> done);
  // downloadWithFlexUrl() once the one-update guard is held.
  void download(const std::optional<std::string>& full, const std::optional<std::string>& flexIncrUrl,
                const Json& version, LMFlexUpdateBlock block);
  void finish(const LMFlexUpdateOutcome& outcome, const LMFlexUpdateBlock& block);
  LMFlexUpdateOutcome installUnpacked(bool incremental, const Json& version);
  bool swapIn(const Json& version, std::string* reason);
  // recoverInterruptedInstall() with the install lock held.
  void recoverLocked();
  void step(std::string_view name);
  bool debugSwitch(const char* key) const;

  std::shared_ptr<LumAPIClient> client_;
  std::shared_ptr<DispatchQueue> queue_;
  std::string libraryPath_;
  std::string shippedRoot_;
  std::string downloadDirectory_;
  std::vector<std::string> archiveHosts_;
  uint64_t maxArchiveBytes_ = 0;
  uint64_t maxEntries_ = 0;
  uint64_t maxUnpackedBytes_ = 0;
  std::atomic<bool> updating_{false};
  mutable Mutex hookMu_;
  std::function<void(std::string_view)> stepHook_ LUM_GUARDED_BY(hookMu_);
};

}  // namespace lum
