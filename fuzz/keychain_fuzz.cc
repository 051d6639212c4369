// The key store's sealed file, read as at launch. The first byte picks the
// form: odd, the rest is the file as it stands (the sealed-file header and
// authentication checks); even, the rest is the store's plaintext, which the
// target seals under the install's key so that the reader behind the seal is
// reached (bit 1 set: the target also writes the store's own header first).
// Items that read survive one change and a reread.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/platform/keychain.h"
#include "lum/platform/sealed_file.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "keychain_fuzz: %s\n", what);
    std::abort();
  }
}

const std::string& dataDir() {
  static const std::string dir = lum::fuzz::scratchDir() + "/data";
  return dir;
}

// The install's key, made once by sealing an empty file.
const std::string& installKey() {
  static const std::string key = [] {
    check(lum::SealedFile::write(dataDir() + "/probe.sealed", "", dataDir()), "cannot create the install key");
    std::ifstream in(lum::SealedFile::keyPath(dataDir()), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    check(bytes.size() == crypto_secretbox_KEYBYTES, "the key file does not hold a key");
    return bytes;
  }();
  return key;
}

// `plaintext` sealed as SealedFile::write does, with a fixed nonce so that
// every run sees the same bytes.
std::string sealed(std::string_view plaintext) {
  std::string out(lum::kSealedFileMagic, sizeof lum::kSealedFileMagic);
  out.push_back(static_cast<char>(lum::kSealedFileVersion));
  unsigned char nonce[crypto_secretbox_NONCEBYTES] = {};
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  std::string box(crypto_secretbox_MACBYTES + plaintext.size(), '\0');
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()),
                        reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(), nonce,
                        reinterpret_cast<const unsigned char*>(installKey().data()));
  return out + box;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  check(sodium_init() >= 0, "libsodium did not start");
  installKey();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = dataDir() + "/keychain.sealed";
  if (mode & 1) {
    lum::fuzz::writeFile(path, rest);
  } else {
    std::string plain;
    if (mode & 2) plain = std::string("LUMC") + '\x01';
    plain.append(rest);
    lum::fuzz::writeFile(path, sealed(plain));
  }
  lum::SealedFile::read(path, dataDir());

  std::vector<lum::KeychainAccount> before;
  {
    lum::Keychain keychain(path, dataDir());
    before = keychain.accountsForService("com.lumio.account");
    for (const lum::KeychainAccount& item : before) keychain.passwordForService(item.service, item.account);
    if (!keychain.setPassword("secret", "com.lumio.fuzz", "fuzz")) return 0;
  }
  lum::Keychain reread(path, dataDir());
  auto secret = reread.passwordForService("com.lumio.fuzz", "fuzz");
  check(secret && *secret == "secret", "a stored secret did not survive a reread");
  check(reread.accountsForService("com.lumio.account") == before, "a reread changed the items");
  return 0;
}
