/*
 * Generates the TLS material for the test servers with OpenSSL. generate() makes a trusted CA and
 * a server certificate it signs, plus a second, untrusted CA and its own server certificate, and
 * writes each certificate and key as PEM into a TempDir. testCertificates() holds both in function
 * statics, so generation runs once per process, on the first call. Any failed check throws
 * std::runtime_error.
 */
#include "support/test_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "support/temp_dir.h"

namespace lum::test {
namespace {

// Lets unique_ptr release keys and certificates through the OpenSSL free functions.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key generation failed");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context needs both issuer and subject so that "hash" and "keyid:always" can be computed;
  // nodb means values must be literal, with no config database.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `subjectKey`, signed by `issuerKey` (itself when
// `issuer` is null, making a self-signed CA).
Cert makeCertificate(const std::string& commonName, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey,
                     bool isCA, const std::string& altNames) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  // The serial is 16 random bytes; clearing the top bit keeps it positive as a DER integer.
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from one day ago to 30 days ahead, so small clock differences do not reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Lum test"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // A self-signed CA names itself as issuer.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), subjectKey);
  X509* issuerCert = issuer ? issuer : cert.get();
  if (isCA) {
    addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature");
    // Server certificates carry serverAuth and the SAN list that clients match host names against.
    addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), issuerCert, NID_subject_alt_name, altNames);
  }
  addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
  // The authority key identifier is added only for certificates signed by another one.
  if (issuer) addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing failed");
  return cert;
}

void writeCertificate(const std::string& path, X509* cert) {
  FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "cannot write a certificate file");
  PEM_write_X509(file, cert);
  std::fclose(file);
}

void writeKey(const std::string& path, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "cannot write a key file");
  // The key is written unencrypted (no cipher, no passphrase).
  PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

TestCertificates generate(const TempDir& dir) {
  std::string altNames;
  for (const auto& n : testServerNames()) altNames += (altNames.empty() ? "DNS:" : ",DNS:") + n;
  altNames += ",IP:127.0.0.1";

  TestCertificates out;
  Key caKey = newKey();
  Cert ca = makeCertificate("Lum Test CA", caKey.get(), nullptr, caKey.get(), true, "");
  Key serverKey = newKey();
  Cert server = makeCertificate("api.lumio.test", serverKey.get(), ca.get(), caKey.get(), false, altNames);
  out.caFile = dir.file("ca.pem");
  out.serverCertFile = dir.file("server.pem");
  out.serverKeyFile = dir.file("server-key.pem");
  writeCertificate(out.caFile, ca.get());
  writeCertificate(out.serverCertFile, server.get());
  writeKey(out.serverKeyFile, serverKey.get());

  // The same names and layout as above, but signed by a CA that no settings point to.
  Key otherKey = newKey();
  Cert other = makeCertificate("Lum Untrusted CA", otherKey.get(), nullptr, otherKey.get(), true, "");
  Key untrustedKey = newKey();
  Cert untrusted = makeCertificate("api.lumio.test", untrustedKey.get(), other.get(), otherKey.get(), false, altNames);
  out.untrustedCAFile = dir.file("untrusted-ca.pem");
  out.untrustedServerCertFile = dir.file("untrusted-server.pem");
  out.untrustedServerKeyFile = dir.file("untrusted-server-key.pem");
  writeCertificate(out.untrustedCAFile, other.get());
  writeCertificate(out.untrustedServerCertFile, untrusted.get());
  writeKey(out.untrustedServerKeyFile, untrustedKey.get());
  return out;
}

}  // namespace

const std::vector<std::string>& testServerNames() {
  static const std::vector<std::string> names = {"api.lumio.test", "www.lumio.test", "log.lumio.test",
                                                 "*.lumio.test",   "*.partner.test", "localhost"};
  return names;
}

const TestCertificates& testCertificates() {
  // `dir` is built before `certificates` and so is destroyed after them, at process exit.
  static TempDir dir;
  static const TestCertificates certificates = generate(dir);
  return certificates;
}

}  // namespace lum::test
