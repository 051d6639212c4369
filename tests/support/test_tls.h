// Certificates for tests that speak real TLS over loopback.
//
// Made once per test process (EC P-256 keys) and written as PEM files to a
// temporary directory that is removed when the process exits:
//   - a test CA, trusted by sessions whose settings name caFile;
//   - a server certificate signed by it for every name in kTestServerNames;
//   - a second CA that nobody trusts, and a server certificate for the same
//     names signed by it (for tests of refused connections).
#pragma once

#include <string>
#include <vector>

namespace lum::test {

// The DNS names (and 127.0.0.1) the server certificates are issued for.
const std::vector<std::string>& testServerNames();

struct TestCertificates {
  std::string caFile;
  std::string serverCertFile;
  std::string serverKeyFile;
  std::string untrustedCAFile;
  std::string untrustedServerCertFile;
  std::string untrustedServerKeyFile;
};

const TestCertificates& testCertificates();

}  // namespace lum::test
