// A download session: GET requests whose bodies go to temporary files, on
// one libcurl multi handle driven by one worker thread of the session.
//
// Owns: the worker thread, its connection and TLS session caches, and the
// temporary files of the downloads in flight (in the configuration's
// temporary folder, created 0700). A download's file lives until the owner
// has handled it: it exists while didFinishDownloading (or a completion
// handler) runs and is removed right after, whatever the status was, so a
// non-2xx answer never leaves a file behind. Persists nothing else.
//
// Each task reports on the session's delegate queue, in this order: progress
// (didWriteData, coalesced), didFinishDownloading (when an answer arrived,
// whatever its status) and didCompleteWithError (always, exactly once, with
// the transport error or nothing). A task made with a completion handler
// calls that instead of the delegate's finish and complete callbacks.
//
// Redirects are followed here, hop by hop, at most maxRedirects times
// (then -1007), and only to http and https URLs (any other target fails the
// task with -1002). Before each hop the delegate's willPerformHTTPRedirection
// may change the next request or refuse it (the redirect answer is then the
// task's answer). That hook runs on the worker thread: it must be quick and
// must not call into the session. TLS always verifies the peer (settings may
// add a CA file, never remove the check); "/network/connectTo" rules apply.
//
// Background sessions (configuration.background): while the host app is in
// the background (AppLifecycle's did-enter-background until its
// will-enter-foreground or did-become-active), finished tasks are held, with
// their files, and reported when the app returns, followed by the delegate's
// didFinishEventsForBackgroundSession once every held event went out.
//
// Threads: every method may be called from any thread. The session must not
// be destroyed from its own delegate queue; destroying it cancels what still
// runs (each task completes with -999) and joins the worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lum/platform/clock.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/error.h"
#include "lum/platform/http_headers.h"
#include "lum/platform/http_response.h"
#include "lum/platform/http_session_config.h"
#include "lum/platform/notification_center.h"

namespace lum {

// Transport errors of downloads beside those of url_error.h (same domain).
inline constexpr int64_t kURLErrorCannotCreateFile = -3000;  // no temporary file could be made
inline constexpr int64_t kURLErrorCannotWriteToFile = -3003;  // writing the temporary file failed

struct DownloadRequest {
  std::string url;  // absolute http or https URL
  HttpHeaders headers;
  // Host name pins for this request only ("host:port:address", libcurl's
  // resolve form): the connection goes to the address while TLS still checks
  // the host name.
  std::vector<std::string> resolve;
  std::optional<Duration> timeout;  // without progress; nothing: the session's
};

class DownloadSession;

namespace download_detail {
struct TaskState;
class Core;
}  // namespace download_detail

// A handle on one download. Copies refer to the same task.
class DownloadTask {
 public:
  DownloadTask() = default;
  uint64_t taskIdentifier() const;
  // Free text of the owner's (the audio store keeps the audio name here).
  std::string taskDescription() const;
  void setTaskDescription(std::string description) const;
  // The URL the task was made with, and the one of the hop in progress (or
  // the last hop once finished).
  std::string originalRequestURL() const;
  std::string currentRequestURL() const;
  int64_t countOfBytesReceived() const;
  int64_t countOfBytesExpectedToReceive() const;  // -1 while unknown
  // Starts the transfer; a task does nothing until resumed. Later calls do
  // nothing.
  void resume() const;
  // Completes the task with -999 unless it completed already.
  void cancel() const;
  bool isValid() const { return static_cast<bool>(state_); }
  bool operator==(const DownloadTask& other) const { return state_ == other.state_; }

 private:
  friend class DownloadSession;
  friend class download_detail::Core;
  explicit DownloadTask(std::shared_ptr<download_detail::TaskState> state) : state_(std::move(state)) {}
  std::shared_ptr<download_detail::TaskState> state_;
};

// Every method is optional. All but willPerformHTTPRedirection run on the
// session's delegate queue.
class DownloadSessionDelegate {
 public:
  virtual ~DownloadSessionDelegate() = default;
  virtual void didWriteData(DownloadSession& session, const DownloadTask& task, int64_t totalBytesWritten,
                            int64_t totalBytesExpected) {
    (void)session, (void)task, (void)totalBytesWritten, (void)totalBytesExpected;
  }
  // `location` is the temporary file; it is removed when this returns.
  virtual void didFinishDownloading(DownloadSession& session, const DownloadTask& task, const HttpResponse& response,
                                    const std::string& location) {
    (void)session, (void)task, (void)response, (void)location;
  }
  virtual void didCompleteWithError(DownloadSession& session, const DownloadTask& task, const OptionalError& error) {
    (void)session, (void)task, (void)error;
  }
  // On the worker thread. Returns the request to follow (by default the
  // one given) or nothing to stop at the redirect answer.
  virtual std::optional<DownloadRequest> willPerformHTTPRedirection(DownloadSession& session, const DownloadTask& task,
                                                                    const HttpResponse& redirectResponse,
                                                                    DownloadRequest newRequest) {
    (void)session, (void)task, (void)redirectResponse;
    return newRequest;
  }
  virtual void didFinishEventsForBackgroundSession(DownloadSession& session) { (void)session; }
};

struct DownloadSessionConfiguration {
  std::string identifier;  // names a background session
  bool background = false;
  std::string temporaryDirectory;  // where downloads are written (created 0700)
  HttpSessionConfig http;          // CA file, connect-to rules, time-out, redirect cap
};

// Called with the temporary file (empty when no answer arrived), the answer
// and the transport error; on the delegate queue. The file is removed when
// the handler returns.
using DownloadCompletion =
    std::function<void(const std::string& location, const HttpResponse& response, const OptionalError& error)>;

class DownloadSession {
 public:
  // `delegate` is held weakly; `delegateQueue` (nothing: a serial queue of
  // the session's own) runs every callback.
  DownloadSession(DownloadSessionConfiguration configuration, std::weak_ptr<DownloadSessionDelegate> delegate,
                  std::shared_ptr<DispatchQueue> delegateQueue = nullptr);
  ~DownloadSession();
  DownloadSession(const DownloadSession&) = delete;
  DownloadSession& operator=(const DownloadSession&) = delete;

  // A suspended task reporting to the delegate.
  DownloadTask downloadTask(DownloadRequest request);
  // A suspended task reporting to `completion` (finish and complete in one).
  DownloadTask downloadTask(DownloadRequest request, DownloadCompletion completion);

  const DownloadSessionConfiguration& configuration() const { return configuration_; }
  const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }
  // Whether finished tasks are being held for the app's return.
  bool isHoldingEvents() const;
  // How many finished tasks wait for the app's return.
  size_t heldEventCount() const;

 private:
  friend class download_detail::Core;
  const DownloadSessionConfiguration configuration_;
  const std::weak_ptr<DownloadSessionDelegate> delegate_;
  const std::shared_ptr<DispatchQueue> delegateQueue_;
  std::shared_ptr<download_detail::Core> core_;
  ScopedObserver lifecycle_[3];
};

}  // namespace lum
