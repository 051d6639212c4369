// What a finished HTTP exchange produced: the last response of the redirect
// chain, with the URL it came from.
//
// Thread safety: a value type; copies are independent.
#pragma once

#include <string>

#include "lum/platform/http_headers.h"

namespace lum {

struct HttpResponse {
  int statusCode = 0;  // 0 when no response arrived
  HttpHeaders headers;
  std::string body;  // decoded of any Content-Encoding
  std::string url;   // the final URL, after redirects
};

}  // namespace lum
