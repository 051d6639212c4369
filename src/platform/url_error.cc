/*
 * Builds URL-domain errors whose user info holds the description and, when one is given, the
 * failing URL. badServerResponseError gives nothing for any 2xx status, and otherwise adds the
 * status code and the response body.
 */
#include "lum/platform/url_error.h"

namespace lum {

Error urlError(int64_t code, const std::string& url, const std::string& description) {
  Json info = Json::object();
  info[kLocalizedDescriptionKey] = description;
  if (!url.empty()) info[kURLErrorFailingURLStringKey] = url;
  return Error(kURLErrorDomain, code, std::move(info));
}

std::optional<Error> badServerResponseError(const HttpResponse& response) {
  if (response.statusCode >= 200 && response.statusCode <= 299) return std::nullopt;
  Error error = urlError(kURLErrorBadServerResponse, response.url,
                         "Request failed with HTTP status " + std::to_string(response.statusCode));
  error.userInfo[kURLErrorStatusCodeKey] = response.statusCode;
  error.userInfo[kURLErrorResponseBodyKey] = response.body;
  return error;
}

}  // namespace lum
