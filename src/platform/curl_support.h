// libcurl set-up shared by the library's two transports (the HTTP session
// and the download session): the one-time global initialisation, the
// CONNECT_TO entries of the settings' loopback rules, and the CA store every
// connection verifies against.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <string_view>

#include "lum/platform/http_session_config.h"

namespace lum::curl_support {

// curl_global_init, once per process.
void ensureGlobalInit();

// "host:port:address:toPort", an IPv6 address in brackets.
std::string connectToEntry(const ConnectToRule& rule);

// The CAs a session's connections verify against: the system's, as libcurl
// would load them, plus `extraCAFile` (PEM). Built once per session: parsing
// the system bundle for each new connection costs tens of milliseconds. A
// file that cannot be read or holds no certificate is logged with
// `logPrefix` ("http", "download"). The caller owns the store.
X509_STORE* buildCAStore(const std::string& extraCAFile, std::string_view logPrefix);

}  // namespace lum::curl_support
