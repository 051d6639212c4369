// The one download session pair of the audio store and the router of their
// events: `sharedSession` (ordinary downloads) and `backgroundSession`
// (identifier LMStoreAudioSessionIdentifier; its finished downloads are held
// while the app is in the background and reported when it returns). Both
// report to this object on its delegate queue
// ("com.lumio.audio.store.session.delegate", serial), which hands each
// task's events to the operation linked to the task.
//
// It also keeps the completion handlers of background events, one per
// session identifier, and calls the one of a session when that session has
// delivered everything it held.
//
// Redirects: with enableHTTPDNS on, a redirect to a configured audio CDN
// host name ("/audio/cdnHosts" in the settings) carried by another host gets
// that host in a "Host" header.
//
// Threads: every method may be called from any thread; event callbacks run
// on the delegate queue, the redirect hook on the download worker, completion
// handlers of background events on the delegate queue. Persists nothing.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lum/platform/dispatch.h"
#include "lum/platform/download_session.h"
#include "lum/platform/mutex.h"

namespace lum {

inline constexpr const char* LMStoreAudioSessionIdentifier = "com.lumio.audio.store.background.session";
inline constexpr const char* kLMStoreAudioSessionDelegateQueueLabel = "com.lumio.audio.store.session.delegate";

// What a task's owner hears (the download operation implements it).
class LMStoreAudioTaskDelegate {
 public:
  virtual ~LMStoreAudioTaskDelegate() = default;
  virtual void didWriteData(const DownloadTask& task, int64_t totalBytesWritten, int64_t totalBytesExpected) = 0;
  virtual void didFinishDownloading(const DownloadTask& task, const HttpResponse& response,
                                    const std::string& location) = 0;
  virtual void didCompleteWithError(const DownloadTask& task, const OptionalError& error) = 0;
};

class LMStoreAudioSession : public DownloadSessionDelegate, public std::enable_shared_from_this<LMStoreAudioSession> {
 public:
  static std::shared_ptr<LMStoreAudioSession> sharedInstance();
  LMStoreAudioSession();
  ~LMStoreAudioSession() override;
  LMStoreAudioSession(const LMStoreAudioSession&) = delete;
  LMStoreAudioSession& operator=(const LMStoreAudioSession&) = delete;

  std::shared_ptr<DownloadSession> sharedSession();
  std::shared_ptr<DownloadSession> backgroundSession();
  // The shared instance's sessions.
  static std::shared_ptr<DownloadSession> sharedSessionOfSharedInstance() { return sharedInstance()->sharedSession(); }

  bool enableHTTPDNS() const { return enableHTTPDNS_.load(); }
  void setEnableHTTPDNS(bool enable) { enableHTTPDNS_.store(enable); }

  // The task-to-operation link: not owning; nothing is stored when either
  // is missing.
  static void setTask(const DownloadTask& task, const std::shared_ptr<LMStoreAudioTaskDelegate>& withTaskDelegate);
  static std::shared_ptr<LMStoreAudioTaskDelegate> getTaskDelegate(const DownloadTask& task);

  void addCompletionHandler(std::function<void()> handler, const std::string& forSession);
  void callCompletionHandlerForSession(const std::string& identifier);

  const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }

  // DownloadSessionDelegate
  void didWriteData(DownloadSession& session, const DownloadTask& task, int64_t totalBytesWritten,
                    int64_t totalBytesExpected) override;
  void didFinishDownloading(DownloadSession& session, const DownloadTask& task, const HttpResponse& response,
                            const std::string& location) override;
  void didCompleteWithError(DownloadSession& session, const DownloadTask& task, const OptionalError& error) override;
  std::optional<DownloadRequest> willPerformHTTPRedirection(DownloadSession& session, const DownloadTask& task,
                                                            const HttpResponse& redirectResponse,
                                                            DownloadRequest newRequest) override;
  void didFinishEventsForBackgroundSession(DownloadSession& session) override;

 private:
  std::shared_ptr<DownloadSession> makeSession(bool background);

  const std::shared_ptr<DispatchQueue> delegateQueue_;
  const std::vector<std::string> cdnHosts_;
  std::atomic<bool> enableHTTPDNS_{false};
  Mutex mu_;
  std::shared_ptr<DownloadSession> shared_ LUM_GUARDED_BY(mu_);
  std::shared_ptr<DownloadSession> background_ LUM_GUARDED_BY(mu_);
  std::map<std::string, std::function<void()>> completionHandlerDictionary_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
