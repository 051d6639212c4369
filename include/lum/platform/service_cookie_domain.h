// The service cookie domain: where the REST service's cookies ("auth_token",
// "csrftoken") belong, and so which hosts hear them and "X-CSRFToken".
// One rule for the HTTP session, the request runner, the account utility and
// sign-out, written with the leading dot (".lumio.test"):
//   - "/service/cookieDomain" when set: lower-cased, a missing leading dot
//     added;
//   - when absent or empty: the registrable domain of the REST host
//     ("/service/apiHost"), by the public suffix list (libpsl), with the dot;
//     a host without one (an address, "localhost") stands for itself;
//   - a configured value that does not contain the REST host, or that is a
//     public suffix (".com"), is refused with a reason, and the derived
//     domain is used instead.
// Without a REST host and without the setting there is no cookie domain
// (empty): no host gets the service's cookies.
//
// Thread safety: pure functions (the suffix list is loaded once, read-only).
#pragma once

#include <string>
#include <string_view>

#include "lum/platform/settings.h"

namespace lum {

// The service cookie domain of `settings`; `reason`, when given, receives why
// a configured value was not used (empty when it was).
std::string serviceCookieDomain(const Settings& settings, std::string* reason = nullptr);

// `domain` lower-cased with one leading dot (".lumio.test"); empty stays empty.
std::string normalisedCookieDomain(std::string_view domain);

// The registrable domain of `host` ("api.lumio.com.cn" -> "lumio.com.cn"),
// lower-cased; `host` itself when it has none.
std::string registrableDomain(std::string_view host);

}  // namespace lum
