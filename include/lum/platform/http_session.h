// The HTTP transport: one libcurl multi handle driven by one worker thread.
//
// Owns: the worker thread, its connection cache (connections are kept alive
// and reused by every request of the session), its DNS and TLS session
// caches. Persists nothing; cookies live in the CookieJar given in the config.
//
// Requests run concurrently. Each finished request hands its completion to
// the completion queue (the request's, else the session's, else the main
// queue) exactly once: with the response and no error, with the response and
// -1011 when the request asked for failOnErrorStatus, or with an empty
// response and a transport error (url_error.h lists the codes). Cancelling
// completes with -999, exactly once even when it races with the end of the
// exchange.
//
// Security: TLS always verifies the peer's chain and name; the config may add
// a CA file but never turns verification off. Redirects (at most 10) are
// followed here, hop by hop: 301 and 302 turn a POST into a GET without body,
// 303 turns anything but HEAD into one, 307 and 308 keep method and body. On
// every hop the session asks the jar for that URL's Cookie header and hands
// the jar that hop's Set-Cookie fields. Jar cookies and the request's
// service-only headers are sent only to hosts inside the cookie domain; the
// caller's own Authorization and Cookie fields are not carried to another
// host. A header field whose name or value holds a line break is dropped and
// logged; a method that is not an HTTP token fails with -1. No response is
// cached and no conditional header is added.
//
// Threads: send(), releaseOnWorker() and HttpTask::cancel() may be called
// from any thread. The worker runs no caller code beyond a request's
// finishOnWorker hook (library code that decodes an answer; see
// http_request.h) and the destructors of what releaseOnWorker() hands it:
// completions and progress handlers are queued on the completion queue
// (progress coalesced, at most one pending block per task; on a serial queue
// every progress block of a task runs before its completion). Completions
// that finish together are queued as one block that runs them in order. The
// cookie jar is called on the worker thread.
//
// The shared session lives until installShared() replaces it (tests reset it
// with resetSingletons()). A session, when destroyed, completes what it still
// runs with -999 and joins its worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "lum/platform/error.h"
#include "lum/platform/http_request.h"
#include "lum/platform/http_response.h"
#include "lum/platform/http_session_config.h"
#include "lum/platform/url_error.h"

namespace lum {

using HttpCompletion = std::function<void(HttpResponse response, OptionalError error)>;

namespace http_detail {
struct TaskState;
class SessionCore;
}  // namespace http_detail

// A handle on a request in flight. Copies refer to the same request.
class HttpTask {
 public:
  HttpTask() = default;
  // Completes the request with -999 unless it has completed already; later
  // calls do nothing.
  void cancel() const;
  // 0 for a default-constructed handle.
  uint64_t identifier() const;
  bool isValid() const { return static_cast<bool>(state_); }

 private:
  friend class HttpSession;
  HttpTask(std::shared_ptr<http_detail::TaskState> state, std::weak_ptr<http_detail::SessionCore> core)
      : state_(std::move(state)), core_(std::move(core)) {}
  std::shared_ptr<http_detail::TaskState> state_;
  std::weak_ptr<http_detail::SessionCore> core_;
};

class HttpSession {
 public:
  // The process-wide session, built from the shared settings on first use.
  static std::shared_ptr<HttpSession> shared();
  // Replaces the process-wide session (for example with one holding the
  // library's cookie store); nullptr makes the next shared() build anew.
  static void installShared(std::shared_ptr<HttpSession> session);

  explicit HttpSession(HttpSessionConfig config);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Starts `request` at once. `completion` may be empty.
  HttpTask send(HttpRequest request, HttpCompletion completion);

  // Drops this reference to `garbage` on the worker thread, on its next pass
  // after the requests waiting then have gone out. For memory the worker
  // allocated, such as an answer decoded by a finishOnWorker hook: freed by
  // the thread that allocated it, the allocator reuses it there, where a
  // free on another thread costs both threads. The worker is not woken for
  // this alone until 64 wait; an idle worker drops them within a
  // pollTimeout. A session that is shutting down drops `garbage` here, on
  // the caller's thread. Callable from any thread.
  void releaseOnWorker(std::shared_ptr<const void> garbage);

  const HttpSessionConfig& config() const { return config_; }

 private:
  const HttpSessionConfig config_;
  std::shared_ptr<http_detail::SessionCore> core_;
};

}  // namespace lum
