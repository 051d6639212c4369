// The seam between the HTTP transport and whatever keeps cookies.
//
// The transport asks the jar for the Cookie header of every request it sends
// (and of every redirect hop) and hands it the Set-Cookie headers of every
// response. HTTPCookieStorage is the library's jar; tests may plug their own.
//
// Thread safety: implementations must accept calls from any thread.
#pragma once

#include <string>
#include <vector>

namespace lum {

class CookieJar {
 public:
  virtual ~CookieJar() = default;
  // The value of the "Cookie" header for a request to `url` ("a=1; b=2"),
  // or the empty string when no cookie matches.
  virtual std::string cookieHeaderForURL(const std::string& url) const = 0;
  // Stores the cookies of a response from `url`, one Set-Cookie header
  // value per element.
  virtual void setCookiesFromHeaders(const std::vector<std::string>& setCookieHeaders,
                                     const std::string& url) = 0;
};

}  // namespace lum
