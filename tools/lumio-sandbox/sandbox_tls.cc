/*
 * Creates or reuses a self-signed P-256 CA and a leaf certificate signed by it in one directory,
 * storing each key and certificate as PEM through writePrivateFile. ensureTlsFiles first loads the
 * CA pair and rebuilds it only when a file is missing or unparsable, the key does not match, or
 * the certificate has expired. It then checks the leaf against the current CA, the alt-name text
 * saved in server.names and a one-month margin, and reissues the leaf pair when any check fails. A
 * new CA key therefore always forces a new leaf, because the old leaf's signature no longer
 * verifies.
 */
#include "sandbox_tls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace lum::sandbox {
namespace {

// Error domain shared by every failure tlsError builds.
constexpr const char* kDomain = "com.lumio.sandbox.tls";
// Lifetimes in days; makeCert turns them into seconds, so 397 days gives a notAfter 34,300,800
// seconds ahead.
constexpr long kCaDays = 3650;
constexpr long kLeafDays = 397;

// Wraps an OpenSSL free function as a stateless unique_ptr deleter, so each alias below releases
// its object on every return path.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

Error tlsError(const std::string& what) { return Error::make(kDomain, 1, what); }

// A missing or unreadable file yields an empty string, which the readers below treat as absent.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

PKey newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  return PKey(key);
}

// The BIO owns the buffer that BIO_get_mem_data points into, so the bytes are copied into the
// string before the BIO is freed.
std::string pemOf(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string pemOf(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

// Returns null both for a missing file and for text that does not parse as a certificate.
Cert readCert(const std::string& path) {
  const std::string pem = readFile(path);
  if (pem.empty()) return nullptr;
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

PKey readKey(const std::string& path) {
  const std::string pem = readFile(path);
  if (pem.empty()) return nullptr;
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return PKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// The context names the issuer so that key-identifier extensions can refer to the signer;
// X509_add_ext stores its own copy, which is why ext is freed here.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Clearing the top bit of the first of 16 random bytes keeps the DER integer positive.
void setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  bytes[0] &= 0x7f;  // positive
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
}

Cert makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, long days,
              bool isCa, const std::string& subjectAltName) {
  Cert cert(X509_new());
  // Version field is zero-based, so 2 marks an X.509 v3 certificate, which extensions require.
  X509_set_version(cert.get(), 2);
  setRandomSerial(cert.get());
  // Backdating notBefore by one hour keeps the certificate valid for clients whose clock runs
  // slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("lumio sandbox"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // With no issuer the certificate signs itself: its issuer name equals its subject and it is
  // signed with its own key.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (isCa) {
    // pathlen:0 lets this CA sign leaves but no further CAs.
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    ok = ok && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && addExtension(cert.get(), signer, NID_subject_alt_name, subjectAltName);
  }
  // Hash of the public key set above, so it must follow X509_set_pubkey.
  ok = ok && addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Any failed extension or signature returns null, and the unique_ptr frees the partial
  // certificate.
  if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

std::string altNamesFor(const std::vector<std::string>& hostNames) {
  std::string out;
  for (const auto& host : hostNames) out += "DNS:" + host + ",";
  out += "DNS:localhost,IP:127.0.0.1";
  return out;
}

// Does the leaf still fit: signed by this CA, valid for another month at
// least, and issued for exactly these names?
bool leafStillFits(X509* leaf, X509* ca, const std::string& altNamesFile, const std::string& wanted) {
  // The comparison is textual, so the same hosts in a different order still trigger a reissue.
  if (!leaf || readFile(altNamesFile) != wanted) return false;
  if (X509_verify(leaf, X509_get0_pubkey(ca)) != 1) return false;
  // Requires at least 30 days (2,592,000 seconds) of validity left.
  time_t inAMonth = time(nullptr) + 30L * 24 * 3600;
  return X509_cmp_time(X509_get0_notAfter(leaf), &inAMonth) > 0;
}

}  // namespace

std::optional<Error> writePrivateFile(const std::string& path, const std::string& bytes) {
  // Writing a sibling file and renaming it means the target holds either the old or the new bytes,
  // never a partial file.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return tlsError("cannot write " + tmp);
  ::fchmod(fd, 0600);
  size_t done = 0;
  // Loops over short writes; a zero-byte write counts as a failure so the loop cannot spin.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return tlsError("cannot write " + tmp);
    }
    done += static_cast<size_t>(n);
  }
  // Flushing before the rename keeps a crash from leaving a renamed but empty file.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return tlsError("cannot replace " + path);
  }
  return std::nullopt;
}

std::optional<Error> ensureTlsFiles(const std::string& dir, const std::vector<std::string>& hostNames,
                                    TlsFiles* out) {
  namespace fs = std::filesystem;
  const std::string caCertPath = (fs::path(dir) / "ca.pem").string();
  const std::string caKeyPath = (fs::path(dir) / "ca.key").string();
  const std::string leafCertPath = (fs::path(dir) / "server.pem").string();
  const std::string leafKeyPath = (fs::path(dir) / "server.key").string();
  const std::string namesPath = (fs::path(dir) / "server.names").string();

  Cert ca = readCert(caCertPath);
  PKey caKey = readKey(caKeyPath);
  // A key that does not match the certificate, or a notAfter already past, counts the same as a
  // missing file.
  if (!ca || !caKey || X509_check_private_key(ca.get(), caKey.get()) != 1 ||
      X509_cmp_current_time(X509_get0_notAfter(ca.get())) <= 0) {
    caKey = newKey();
    if (!caKey) return tlsError("cannot make a CA key");
    ca = makeCert(caKey.get(), "lumio sandbox CA", nullptr, nullptr, kCaDays, true, "");
    if (!ca) return tlsError("cannot make the CA certificate");
    // The key is written before the certificate; if the second write fails, the next start sees a
    // mismatched pair and rebuilds both.
    if (auto e = writePrivateFile(caKeyPath, pemOf(caKey.get()))) return e;
    if (auto e = writePrivateFile(caCertPath, pemOf(ca.get()))) return e;
    ::chmod(caCertPath.c_str(), 0644);
  }

  const std::string wanted = altNamesFor(hostNames);
  Cert leaf = readCert(leafCertPath);
  PKey leafKey = readKey(leafKeyPath);
  // A null leaf makes leafStillFits return false first, so X509_check_private_key never receives a
  // null certificate.
  if (!leafKey || !leafStillFits(leaf.get(), ca.get(), namesPath, wanted) ||
      X509_check_private_key(leaf.get(), leafKey.get()) != 1) {
    leafKey = newKey();
    if (!leafKey) return tlsError("cannot make a server key");
    const std::string cn = hostNames.empty() ? "localhost" : hostNames.front();
    leaf = makeCert(leafKey.get(), cn, ca.get(), caKey.get(), kLeafDays, false, wanted);
    if (!leaf) return tlsError("cannot make the server certificate");
    if (auto e = writePrivateFile(leafKeyPath, pemOf(leafKey.get()))) return e;
    if (auto e = writePrivateFile(leafCertPath, pemOf(leaf.get()))) return e;
    // The names file goes last, so an interrupted reissue leaves stale names and repeats on the
    // next start.
    if (auto e = writePrivateFile(namesPath, wanted)) return e;
  }
  // The output holds paths, not contents, and is filled only on success.
  out->caCert = caCertPath;
  out->serverCert = leafCertPath;
  out->serverKey = leafKeyPath;
  return std::nullopt;
}

}  // namespace lum::sandbox
