/*
 * Chooses the cookie domain for the service host using the Public Suffix List from libpsl. A
 * configured domain is used only when it contains the REST host and is not a public suffix.
 * Otherwise the registrable domain of the host is derived. Both are returned in the ".example.com"
 * form.
 */
#include "lum/platform/service_cookie_domain.h"

#include <arpa/inet.h>
#include <libpsl.h>

namespace lum {
namespace {

const psl_ctx_t* suffixList() {
  // The newer of the built-in list and the system's; kept for the process.
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    // When psl_latest gives null the built-in list is used; callers still check the result for
    // null.
    return latest ? latest : psl_builtin();
  }();
  return list;
}

std::string lowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// IP literals have no registrable domain and are kept as they are.
bool isAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Whether `host` is `domain` (without its dot) or lies below it.
bool hostInside(const std::string& host, const std::string& domain) {
  // domain must start with a dot; the dot check below stops "badexample.com" from matching
  // ".example.com".
  const std::string_view bare = std::string_view(domain).substr(1);
  if (host == bare) return true;
  return host.size() > bare.size() && host.ends_with(bare) && host[host.size() - bare.size() - 1] == '.';
}

}  // namespace

// Lowercases ASCII letters, trims dots at both ends and adds one leading dot: "Example.COM."
// becomes ".example.com", while an empty or all-dot input gives "".
std::string normalisedCookieDomain(std::string_view domain) {
  std::string out = lowerASCII(domain);
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out.empty() ? out : "." + out;
}

std::string registrableDomain(std::string_view host) {
  std::string lower = lowerASCII(host);
  while (!lower.empty() && lower.back() == '.') lower.pop_back();
  if (lower.empty() || isAddress(lower)) return lower;
  const psl_ctx_t* list = suffixList();
  const char* registrable = list ? psl_registrable_domain(list, lower.c_str()) : nullptr;
  // When the host has no registrable part, such as a bare public suffix, the lowercased host
  // itself is used.
  return registrable ? std::string(registrable) : lower;
}

std::string serviceCookieDomain(const Settings& settings, std::string* reason) {
  if (reason) reason->clear();
  const std::string host = lowerASCII(settings.string("/service/apiHost"));
  const std::string derived = host.empty() ? std::string() : normalisedCookieDomain(registrableDomain(host));
  const std::string configured = normalisedCookieDomain(settings.string("/service/cookieDomain"));
  // With only one of host and configured present there is nothing to check, so whichever is set
  // wins; both empty gives "".
  if (configured.empty() || host.empty()) return configured.empty() ? derived : configured;

  std::string refusal;
  if (!hostInside(host, configured)) {
    refusal = "it does not contain the REST host " + host;
  } else if (configured.substr(1) != host) {
    const psl_ctx_t* list = suffixList();
    if (list && psl_is_public_suffix(list, configured.c_str() + 1)) refusal = "it is a public suffix";
  }
  if (refusal.empty()) return configured;
  if (reason) *reason = "\"/service/cookieDomain\" " + configured + " is not used: " + refusal + "; using " + derived;
  return derived;
}

}  // namespace lum
