// URL splitting and percent-encoding, shared by the cookie store, the HTTP
// transport and the router.
//
// parseURL() splits a URL or a relative reference into its parts without
// resolving or normalising anything beyond lowercasing the scheme and host;
// the path, query and fragment stay exactly as written (still percent-encoded).
//
// Thread safety: pure functions on values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lum {

struct URLParts {
  std::string scheme;    // lowercased; empty for a relative reference
  std::string userInfo;  // the part before "@" in the authority, as written
  std::string host;      // lowercased; IPv6 literals without their brackets
  int port = -1;         // the explicit port, or -1
  std::string path;      // as written; "/" for an http(s) URL with an empty path
  std::string query;     // after "?", without it
  std::string fragment;  // after "#", without it
  bool hasAuthority = false;  // "//" followed the scheme (or began the reference)
  bool hasQuery = false;      // a "?" was present, even with an empty query
  bool hasFragment = false;

  bool isAbsolute() const { return !scheme.empty(); }
  // The explicit port, else 443 for https/wss, 80 for http/ws, else -1.
  int effectivePort() const;
  // "https", "wss": cookies marked Secure travel only over these.
  bool isSecureScheme() const;
  // "scheme://host[:port]" with the port only when explicit; IPv6 hosts in brackets.
  std::string origin() const;
  // The path followed by "?" and the query when there is one.
  std::string pathAndQuery() const;
  // Reassembles the URL from its parts.
  std::string toString() const;
};

// Splits `text` (leading and trailing ASCII white space ignored). Nothing
// when the text cannot be a URL: a bad port, a control character or space in
// the authority, brackets around anything but an IPv6 address, a bracket or
// colon in any other host, or an http(s) URL without a host. toString() of
// the parts parses back to the same parts.
std::optional<URLParts> parseURL(std::string_view text);

// True when `host` is an IPv4 dotted quad or an IPv6 literal (with or without brackets).
bool isIPAddress(std::string_view host);

// Encodes one query component or path segment: every byte except the
// unreserved A-Z a-z 0-9 - . _ ~ becomes %XX (UTF-8 text stays UTF-8 bytes).
std::string percentEncodeComponent(std::string_view text);

// Escapes the characters that may not stand in a URL (space, quotation
// marks, angle brackets, braces, backslash, control bytes, non-ASCII bytes
// ...) and leaves the rest as it is: unreserved and reserved characters
// ("/", "?", "&", "=", "#", "+", ":", "@" ...) and every valid %XX sequence.
// A "%" that does not start a valid sequence becomes "%25". Applying it twice
// gives the same text as applying it once.
std::string percentEscapeURL(std::string_view text);

// Decodes %XX sequences (and "+" as a space when asked). Invalid sequences
// are kept as written.
std::string percentDecode(std::string_view text, bool plusAsSpace = false);

// Splits an application/x-www-form-urlencoded text ("a=1&b=x+y") into decoded
// name/value pairs in order, as a server reads a form or a query. Empty items
// are skipped; an item without "=" gives an empty value.
std::vector<std::pair<std::string, std::string>> decodeFormURLEncoded(std::string_view text);

}  // namespace lum
