// One HTTP request as the caller describes it to HttpSession.
//
// `serviceOnlyHeaders` names fields that may only reach the service: they go
// out only while the request (or a redirect hop of it) is addressed to a host
// inside the session's cookie domain, and are dropped for any other host.
// Progress handlers run on the completion queue (see http_session.h).
//
// Thread safety: a value type; copies are independent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/clock.h"
#include "lum/platform/http_body.h"
#include "lum/platform/error.h"
#include "lum/platform/http_headers.h"
#include "lum/platform/http_response.h"
#include "lum/platform/queue.h"

namespace lum {

// Bytes moved so far and the expected total (-1 while it is not known).
using HttpProgressHandler = std::function<void(int64_t completed, int64_t total)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http or https URL, already percent-escaped
  HttpHeaders headers;
  std::string body;
  std::vector<std::string> serviceOnlyHeaders;

  // An IP address (v4 or v6 literal) to connect to for the URL's host, in
  // place of the system's name lookup (HTTP DNS). The URL keeps its host
  // name, so the Host header, TLS name verification and cookies all follow
  // the real host; the port stays the URL's. Applies to every hop addressed
  // to that host; a redirect to another host resolves normally. Anything
  // that is not an IP literal is ignored (and logged).
  std::optional<std::string> connectAddress;

  // Longest time without any byte moving (and longest time to connect)
  // before the request fails with -1001. Nothing: the session's default.
  std::optional<Duration> timeout;
  // When true, a final status outside 200..299 completes with -1011 as well
  // as the response; when false such a response is a plain result.
  bool failOnErrorStatus = false;

  HttpProgressHandler uploadProgress;
  HttpProgressHandler downloadProgress;
  // Where the completion and progress run; nothing: the session's queue.
  std::shared_ptr<Queue> completionQueue;
  // Library code that readies an ended exchange for its completion: it runs
  // on the session's worker thread, once, after the exchange has ended and
  // before the completion is queued, so the completion queue's thread (often
  // the main thread) is left only the finished value. It never runs for a
  // request that was cancelled, refused before it started or ended by the
  // session's shutdown. It must be quick (say, decode a small body), must
  // not block and must not call back into the session; it may consume the
  // response's body.
  std::function<void(HttpResponse& response, OptionalError& error)> finishOnWorker;

  // Sets the body and its Content-Type.
  void setBody(HttpBody built) {
    headers.set("Content-Type", std::move(built.contentType));
    body = std::move(built.bytes);
  }
};

}  // namespace lum
