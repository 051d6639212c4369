// The transport's error value: domain "com.lumio.error.url", with the codes
// the phone platform's URL loading system uses, so callers written against
// those codes (time-out, cancelled, no connection) read them unchanged.
//
//   code    constant                              raised when
//   -1      kURLErrorUnknown                      any other failure (a method name that is
//                                                 not an HTTP token, for one)
//   -999    kURLErrorCancelled                    the task was cancelled, or its session shut down
//   -1000   kURLErrorBadURL                       the URL cannot be parsed
//   -1001   kURLErrorTimedOut                     nothing moved for the request's time-out
//                                                 (connecting included)
//   -1002   kURLErrorUnsupportedURL               a scheme other than http or https
//   -1003   kURLErrorCannotFindHost               the host name does not resolve
//   -1004   kURLErrorCannotConnectToHost          the connection was refused or failed
//   -1005   kURLErrorNetworkConnectionLost        the connection broke during the exchange
//   -1007   kURLErrorHTTPTooManyRedirects         more than 10 redirects
//   -1009   kURLErrorNotConnectedToInternet       no route to the network
//   -1011   kURLErrorBadServerResponse            a status outside 200..299 (only when asked
//                                                 for; user info "statusCode" and "body")
//   -1015   kURLErrorCannotDecodeContentData      a compressed body that does not decode
//   -1017   kURLErrorCannotParseResponse          the answer is not HTTP
//   -1103   kURLErrorDataLengthExceedsMaximum     the answer is larger than allowed
//   -1200   kURLErrorSecureConnectionFailed       the TLS handshake failed
//   -1202   kURLErrorServerCertificateUntrusted   the certificate chain is not trusted, or it
//                                                 does not name the host
//
// User info: kLocalizedDescriptionKey (what went wrong, with the transport's
// own detail), kURLErrorFailingURLStringKey (the URL of the failing hop) and,
// for -1011, kURLErrorStatusCodeKey and kURLErrorResponseBodyKey.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/platform/error.h"
#include "lum/platform/http_response.h"

namespace lum {

inline constexpr const char* kURLErrorDomain = "com.lumio.error.url";
inline constexpr const char* kURLErrorFailingURLStringKey = "NSErrorFailingURLStringKey";
inline constexpr const char* kURLErrorStatusCodeKey = "statusCode";
inline constexpr const char* kURLErrorResponseBodyKey = "body";

enum URLErrorCode : int64_t {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorBadServerResponse = -1011,
  kURLErrorCannotDecodeContentData = -1015,
  kURLErrorCannotParseResponse = -1017,
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
};

// An error of the transport domain for `url`.
Error urlError(int64_t code, const std::string& url, const std::string& description);

// -1011 for a response whose status lies outside 200..299, carrying the
// status under "statusCode" and the body under "body"; nothing otherwise.
std::optional<Error> badServerResponseError(const HttpResponse& response);

}  // namespace lum
