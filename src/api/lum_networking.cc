/*
 * Wraps an HTTP session manager to send API requests and unwrap the server's JSON envelope into a
 * payload or an Error. dataWithHTTPMethod picks a JSON or form serializer, sends the request and
 * runs every decoded response through inspectTask before the callback sees it. fetchWithMethod
 * turns that callback into a Promise. A process-wide instance is built lazily from Settings and
 * the shared cookie storage.
 */
#include "lum/api/lum_networking.h"

#include "lum/api/lum_envelope.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"

namespace lum {
namespace {

// The same cookie storage goes into the session config and the manager, so requests and the
// manager share one jar.
std::shared_ptr<LumNetworking> makeShared() {
  auto settings = Settings::shared();
  HttpSessionConfig config = HttpSessionConfig::fromSettings(*settings);
  auto cookies = HTTPCookieStorage::shared();
  config.cookieJar = cookies;
  return std::make_shared<LumNetworking>(LumAPIConfig::defaultConfig(), std::make_shared<HttpSession>(config),
                                         cookies, config.cookieDomain);
}

}  // namespace

std::shared_ptr<LumNetworking> LumNetworking::shared() {
  // Allocated once and never destroyed, so the holder stays usable during static destruction.
  static auto* shared = new LazyShared<LumNetworking>(makeShared);
  return shared->get();
}

// Both serializers get the config's default headers, so requests carry them whichever encoding is
// chosen.
LumNetworking::LumNetworking(LumAPIConfig config, std::shared_ptr<HttpSession> session,
                             std::shared_ptr<HTTPCookieStorage> cookies, std::string cookieDomain)
    : apiConfig_(std::move(config)) {
  sessionManager_ = std::make_unique<LumHTTPSessionManager>(apiConfig_.baseURL(), std::move(session),
                                                            std::move(cookies), std::move(cookieDomain));
  // The JSON serializer first, then the form one, as both carry the same set.
  for (LumRequestSerializer* serializer :
       {&sessionManager_->JSONRequestSerializer(), &sessionManager_->requestSerializer()}) {
    for (const auto& [field, value] : apiConfig_.defaultHeaders()) serializer->setValueForHTTPHeaderField(value, field);
  }
}

void LumNetworking::dataWithHTTPMethod(const std::string& method, const std::string& url, int encoding,
                                       const Json& parameter, LumDataCompletion completion) {
  // Any encoding other than LumParameterEncodingTypeJSON falls back to the form serializer.
  const LumRequestSerializer* serializer = encoding == LumParameterEncodingTypeJSON
                                               ? &sessionManager_->JSONRequestSerializer()
                                               : &sessionManager_->requestSerializer();
  auto task = sessionManager_->dataTaskWithHTTPMethod(
      method, percentEscapeURL(url), serializer, parameter, nullptr, nullptr,
      [completion](const std::shared_ptr<LumURLSessionDataTask>&, std::optional<Json>& response) {
        // A null completion still lets the task run; the response is just not inspected.
        if (!completion) return;
        // The status is fixed at 200 here, so a binary body is always accepted as data on this
        // path.
        LumNetworkingResult result = inspectTask(200, std::move(response));
        completion(result.data, result.error);
        // Handed back, so the task frees it where it was decoded.
        response = std::move(result.data);
      },
      [completion](const std::shared_ptr<LumURLSessionDataTask>&, const Error& error) {
        if (completion) completion(std::nullopt, error);
      });
  // A null task means the request could not be built, and nothing is sent or reported.
  if (task) task->resume();
}

void LumNetworking::dataWithHTTPMethod(const std::string& method, const std::string& url, const Json& parameter,
                                       LumDataCompletion completion) {
  dataWithHTTPMethod(method, url, LumParameterEncodingTypeForm, parameter, std::move(completion));
}

Promise<Json> LumNetworking::fetchWithMethod(const std::string& method, const std::string& url, int encoding,
                                             const Json& parameter) {
  Promise<Json> promise;
  dataWithHTTPMethod(method, url, encoding, parameter,
                     [promise](const std::optional<Json>& data, const OptionalError& error) mutable {
                       if (error) {
                         promise.reject(*error);
                       } else if (data) {
                         promise.fulfil(*data);
                       } else {
                         // inspectTask can succeed with no payload (status 0 and no or null
                         // "data"); a promise caller gets that case as a malformed-response
                         // rejection.
                         promise.reject(LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
                       }
                     });
  return promise;
}

Promise<Json> LumNetworking::fetchWithMethod(const std::string& method, const std::string& url,
                                             const Json& parameter) {
  return fetchWithMethod(method, url, LumParameterEncodingTypeForm, parameter);
}

// Copies the response and forwards it to the rvalue overload, which may move pieces out of it.
LumNetworkingResult LumNetworking::inspectTask(int statusCode, const std::optional<Json>& response) {
  return inspectTask(statusCode, std::optional<Json>(response));
}

// Object responses are read as an envelope, binary bodies pass through when the status is 2xx or
// 3xx, and anything else, including no response or a JSON array, string or number, is a malformed
// response.
LumNetworkingResult LumNetworking::inspectTask(int statusCode, std::optional<Json>&& response) {
  LumNetworkingResult result;
  if (response && response->is_object()) {
    const LumEnvelopeStatus status = lumEnvelopeStatusCode(*response);
    if (status.isUnusable()) {
      result.error = LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse);
    } else if (status.code != 0) {
      result.error = LumNetworkError::networkErrorWithType(status.code, jsonString(*response, "msg"));
    } else if (auto data = response->find("data"); data != response->end() && !data->is_null()) {
      result.data = std::move(*data);  // the payload is handed on, not copied
    }
  } else if (response && response->is_binary()) {
    if (statusCode >= 200 && statusCode < 400) result.data = std::move(*response);
  } else {
    result.error = LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse);
  }
  return result;
}

}  // namespace lum
