// The request runner: every call to the REST service goes through it.
//
// It owns the REST session (created on the configuration's baseURL, with the
// shared cookie store as its jar) and the configuration, stamps the identity
// headers on every request, sends the request at once and unwraps the
// service's envelope {"status_code", "msg", "data"} into exactly one outcome:
//   - a JSON object: non-zero "status_code" gives the network error with that
//     code and "msg"; zero (or no "status_code") gives the value under "data"
//     (possibly nothing); a "status_code" that is not a code
//     (lum_envelope.h) gives -998;
//   - raw bytes: they are the payload;
//   - anything else (an array, a bare value, no body): error -998.
// A status outside 200..299 is always the transport's error -1011, never a
// network-domain error (see lum_http_session_manager.h); transport errors
// pass through unchanged.
//
// Threads: requests may be started from any thread; every completion runs on
// the main queue, exactly once. The runner holds no lock: its fields are
// written once at creation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lum/api/lum_api_config.h"
#include "lum/api/lum_http_session_manager.h"
#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/platform/promise.h"

namespace lum {

enum LumParameterEncodingType : int {
  LumParameterEncodingTypeForm = 0,
  LumParameterEncodingTypeJSON = 1,
};

// One response's outcome: at most one of the two is set. Raw bytes arrive as
// a JSON binary value.
struct LumNetworkingResult {
  std::optional<Json> data;
  OptionalError error;
};

using LumDataCompletion = std::function<void(const std::optional<Json>& data, const OptionalError& error)>;

class LumNetworking {
 public:
  static std::shared_ptr<LumNetworking> shared();

  LumNetworking(LumAPIConfig config, std::shared_ptr<HttpSession> session,
                std::shared_ptr<HTTPCookieStorage> cookies, std::string cookieDomain);
  LumNetworking(const LumNetworking&) = delete;
  LumNetworking& operator=(const LumNetworking&) = delete;

  LumHTTPSessionManager& sessionManager() { return *sessionManager_; }
  const LumAPIConfig& apiConfig() const { return apiConfig_; }

  // `url` is a path relative to the REST host (optionally with a query) or an
  // absolute URL; it is percent-escaped here without touching reserved
  // characters or existing %XX sequences. Encoding 1 sends JSON bodies, any
  // other value form bodies. `completion` may be empty.
  void dataWithHTTPMethod(const std::string& method, const std::string& url, int encoding, const Json& parameter,
                          LumDataCompletion completion);
  void dataWithHTTPMethod(const std::string& method, const std::string& url, const Json& parameter,
                          LumDataCompletion completion);

  // The same request as a promise: fulfilled with the payload, rejected with
  // the error, or with -998 when there is neither.
  Promise<Json> fetchWithMethod(const std::string& method, const std::string& url, int encoding,
                                const Json& parameter);
  Promise<Json> fetchWithMethod(const std::string& method, const std::string& url, const Json& parameter);

  // Unwraps one decoded answer (see above). `statusCode` is the HTTP status.
  static LumNetworkingResult inspectTask(int statusCode, const std::optional<Json>& response);
  // The same, taking the payload out of `response` rather than copying it.
  static LumNetworkingResult inspectTask(int statusCode, std::optional<Json>&& response);

 private:
  LumAPIConfig apiConfig_;
  std::unique_ptr<LumHTTPSessionManager> sessionManager_;
};

}  // namespace lum
