// TLS material of the sandbox: its own CA and a leaf certificate for every
// host name the library talks to (plus "localhost" and 127.0.0.1), kept in
// the data folder and reused across starts. The leaf is issued again when the
// host names change or it nears expiry; the CA stays so hosts keep trusting it.
// Private keys are written 0600.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lum/platform/error.h"

namespace lum::sandbox {

struct TlsFiles {
  std::string caCert;
  std::string serverCert;
  std::string serverKey;
};

// Creates or reuses the CA and leaf in `dir` for `hostNames`.
std::optional<Error> ensureTlsFiles(const std::string& dir, const std::vector<std::string>& hostNames,
                                    TlsFiles* out);

// Writes `bytes` to `path` with mode 0600 (temporary file, flush, rename).
std::optional<Error> writePrivateFile(const std::string& path, const std::string& bytes);

}  // namespace lum::sandbox
