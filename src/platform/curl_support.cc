/*
 * Gives both libcurl transports their shared set-up: the process-wide libcurl initialisation, the
 * CONNECT_TO entry strings, and a CA store built once from the locations libcurl itself would use
 * plus an optional PEM file.
 */
#include "platform/curl_support.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <mutex>

#include "lum/platform/log.h"

namespace lum::curl_support {

// std::call_once runs the initialisation exactly once, even when sessions start on several threads
// at the same time.
void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An address holding ':' is taken as IPv6 and bracketed unless it already starts with '[': host
// example.test, port 443, address ::1 and toPort 8443 give "example.test:443:[::1]:8443". An empty
// address never reaches front(), because find fails first.
std::string connectToEntry(const ConnectToRule& rule) {
  std::string address = rule.address;
  if (address.find(':') != std::string::npos && address.front() != '[') address = "[" + address + "]";
  return rule.host + ":" + std::to_string(rule.port) + ":" + address + ":" + std::to_string(rule.toPort);
}

// A throwaway easy handle reports libcurl's built-in bundle and directory; when neither loads,
// OpenSSL's default paths are used instead. Returns null only when the store itself cannot be
// allocated.
X509_STORE* buildCAStore(const std::string& extraCAFile, std::string_view logPrefix) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  bool loaded = false;
  if (CURL* probe = curl_easy_init()) {
    char* bundle = nullptr;
    char* directory = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(probe, CURLINFO_CAPATH, &directory);
    if (bundle && *bundle) loaded = X509_STORE_load_file(store, bundle) == 1 || loaded;
    if (directory && *directory) loaded = X509_STORE_load_path(store, directory) == 1 || loaded;
    curl_easy_cleanup(probe);
  }
  if (!loaded) X509_STORE_set_default_paths(store);
  if (!extraCAFile.empty()) {
    FILE* file = std::fopen(extraCAFile.c_str(), "rb");
    if (!file) {
      Log::line(logPrefix, ": cannot read the CA file ", extraCAFile, "; only the system's CAs are trusted");
    } else {
      int added = 0;
      // The store takes its own reference to each certificate it adds, so the parsed copy is freed
      // on each pass.
      while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
        added += X509_STORE_add_cert(store, cert) == 1;
        X509_free(cert);
      }
      std::fclose(file);
      if (added == 0) Log::line(logPrefix, ": no certificate in the CA file ", extraCAFile);
    }
  }
  ERR_clear_error();  // reading ends on an expected "no start line"; duplicates are harmless
  return store;
}

}  // namespace lum::curl_support
