/*
 * Runs one HTTP request on a given session and reports a single error-or-success to its
 * completion. The request is either given up front or produced by a builder when start() runs.
 * Start, cancel and the session callback may run on different threads, so stateMu_ guards
 * executing_, _finished, task_, request_ and the completion. finish() runs the completion at most
 * once, then marks the operation finished.
 */
#include "lum/analytics/lm_loglum_request_operation.h"

#include "lum/api/lum_envelope.h"
#include "lum/platform/json.h"
#include "lum/platform/url_error.h"

namespace lum {

LMLoglumRequestOperation::LMLoglumRequestOperation(HttpRequest request, Completion completion,
                                                   std::shared_ptr<HttpSession> session)
    : session_(std::move(session)), request_(std::move(request)), completion_(std::move(completion)) {}

LMLoglumRequestOperation::LMLoglumRequestOperation(RequestBuilder builder, Completion completion,
                                                   std::shared_ptr<HttpSession> session)
    : session_(std::move(session)), builder_(std::move(builder)), completion_(std::move(completion)) {}

HttpRequest LMLoglumRequestOperation::request() const {
  MutexLock lock(stateMu_);
  return request_;
}

// Checks apply in this order: a transport error, then an HTTP status outside 200–299, then a body
// with no readable status_code, then a nonzero code. For example, a 200 answer whose status_code
// is 3 yields kLMLoglumErrorStatusCode.
OptionalError LMLoglumRequestOperation::errorForResponse(const HttpResponse& response,
                                                         const OptionalError& transportError) {
  if (transportError) return transportError;
  if (response.statusCode < 200 || response.statusCode > 299) {
    return Error::make(LMLoglumErrorDomain, kLMLoglumErrorHTTPStatus,
                       "the logging service answered with status " + std::to_string(response.statusCode));
  }
  std::optional<Json> body = parseJson(response.body);
  const LumEnvelopeStatus status = body ? lumEnvelopeStatusCode(*body) : LumEnvelopeStatus{};
  if (!status.isCode()) {
    return Error::make(LMLoglumErrorDomain, kLMLoglumErrorUnreadableBody,
                       "the logging service's answer has no readable status_code");
  }
  if (status.code != 0) {
    return Error::make(LMLoglumErrorDomain, kLMLoglumErrorStatusCode,
                       "the logging service refused the batch with status_code " + std::to_string(status.code));
  }
  return std::nullopt;
}

void LMLoglumRequestOperation::start() {
  RequestBuilder builder;
  {
    MutexLock lock(stateMu_);
    // A second start() does nothing. The builder is moved out under the lock, so it runs at most
    // once.
    if (executing_ || _finished) return;
    executing_ = true;
    builder = std::move(builder_);
  }
  didChangeState(false);
  HttpRequest request;
  if (builder) {
    // The builder runs outside the lock; its request is stored so that request() returns it.
    request = builder();
    MutexLock lock(stateMu_);
    request_ = request;
  } else {
    request = this->request();
  }
  // When already cancelled, the operation finishes with a cancelled URL error and sends nothing.
  if (isCancelled()) {
    finish(urlError(kURLErrorCancelled, request.url, "cancelled"));
    return;
  }
  std::weak_ptr<Operation> weak = weak_from_this();
  HttpTask task = session_->send(std::move(request), [weak](HttpResponse response, OptionalError error) {
    // The callback holds only a weak reference, so an answer arriving after the operation is gone
    // is dropped.
    auto self = std::static_pointer_cast<LMLoglumRequestOperation>(weak.lock());
    if (self) self->finish(errorForResponse(response, error));
  });
  bool cancelNow = false;
  {
    MutexLock lock(stateMu_);
    task_ = task;
    // Cancellation is checked again after task_ is stored. A cancel() that ran before this point
    // found no task, so the task is cancelled here instead.
    cancelNow = isCancelled();
  }
  if (cancelNow) task.cancel();
}

void LMLoglumRequestOperation::cancel() {
  Operation::cancel();
  HttpTask task;
  {
    MutexLock lock(stateMu_);
    task = task_;
  }
  // A cancelled operation that never started finishes from start(), which
  // its queue calls at once because cancelled operations are ready.
  if (task.isValid()) task.cancel();
}

bool LMLoglumRequestOperation::isExecuting() const {
  MutexLock lock(stateMu_);
  return executing_;
}

bool LMLoglumRequestOperation::isFinished() const {
  MutexLock lock(stateMu_);
  return _finished;
}

void LMLoglumRequestOperation::finish(OptionalError error) {
  Completion completion;
  {
    MutexLock lock(stateMu_);
    // completing_ blocks a second finish, such as a cancellation racing the answer, from running
    // the completion twice. The completion then runs outside the lock.
    if (_finished || completing_) return;
    completing_ = true;
    completion = std::move(completion_);
  }
  if (completion) completion(std::move(error));
  {
    MutexLock lock(stateMu_);
    executing_ = false;
    _finished = true;
    task_ = HttpTask();
  }
  // The operation is marked finished only after its completion has returned.
  didChangeState();
}

}  // namespace lum
