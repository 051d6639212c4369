// LMLoglumRequestOperation: one upload of a batch of usage events to the
// event-logging service, as an asynchronous operation of the client's
// upload queue.
//
// The answer is judged by the rules of the logging service (domain
// "LMLoglumErrorDomain"):
//   -98   no HTTP response, or a status outside 200..299
//   -97   a 2xx answer whose JSON "status_code" is not 0
//   -100  a 2xx answer that is not JSON or has no usable "status_code"
//         (read as every envelope is, lum/api/lum_envelope.h)
//   a transport error of the HTTP session (lum/platform/url_error.h) is
//   passed on unchanged; cancelling gives -999 of that domain
//
// Threads: start() runs on the queue's pool thread and only sends; the
// completion runs exactly once, on the request's completion queue (the
// session's when the request names none), or on the cancelling thread when
// cancelled before it was sent. The operation finishes right after it.
// Persists nothing.
#pragma once

#include <functional>
#include <memory>

#include "lum/platform/error.h"
#include "lum/platform/http_request.h"
#include "lum/platform/http_response.h"
#include "lum/platform/http_session.h"
#include "lum/platform/mutex.h"
#include "lum/platform/operation.h"

namespace lum {

inline constexpr const char* LMLoglumErrorDomain = "LMLoglumErrorDomain";
enum LMLoglumErrorCode : int64_t {
  kLMLoglumErrorStatusCode = -97,     // 2xx, but "status_code" is not 0
  kLMLoglumErrorHTTPStatus = -98,     // not HTTP, or a status outside 200..299
  kLMLoglumErrorUnreadableBody = -100,  // 2xx, but no JSON with a usable "status_code"
};

class LMLoglumRequestOperation final : public Operation {
 public:
  using Completion = std::function<void(OptionalError error)>;
  using RequestBuilder = std::function<HttpRequest()>;

  LMLoglumRequestOperation(HttpRequest request, Completion completion, std::shared_ptr<HttpSession> session);
  // Builds its request when it starts, on the upload queue's thread, so that
  // many queued uploads do not build theirs one after another up front.
  LMLoglumRequestOperation(RequestBuilder builder, Completion completion, std::shared_ptr<HttpSession> session);

  // The outcome of an exchange by the rules above; nothing for success.
  static OptionalError errorForResponse(const HttpResponse& response, const OptionalError& transportError);

  // The upload request (empty until a built-on-start operation started).
  HttpRequest request() const;

  void start() override;
  void cancel() override;
  bool isAsynchronous() const override { return true; }
  bool isExecuting() const override;
  bool isFinished() const override;

 private:
  void finish(OptionalError error);

  const std::shared_ptr<HttpSession> session_;
  mutable Mutex stateMu_;
  HttpRequest request_ LUM_GUARDED_BY(stateMu_);
  RequestBuilder builder_ LUM_GUARDED_BY(stateMu_);
  Completion completion_ LUM_GUARDED_BY(stateMu_);
  HttpTask task_ LUM_GUARDED_BY(stateMu_);
  bool executing_ LUM_GUARDED_BY(stateMu_) = false;
  bool completing_ LUM_GUARDED_BY(stateMu_) = false;
  bool _finished LUM_GUARDED_BY(stateMu_) = false;
};

}  // namespace lum
