/*
 * Parses, rebuilds and escapes URLs. parseURL() trims ASCII whitespace, then takes the scheme, the
 * authority (user info, host and port through splitHostPort), the fragment, the query and the
 * path, in that order, into a URLParts. Web schemes must have a host and get "/" for an empty
 * path. toString() and origin() rebuild text from those parts and bracket any host that holds a
 * colon. The escaping helpers differ in what they keep as is: percentEncodeComponent keeps only
 * unreserved bytes, percentEscapeURL keeps every byte allowed in a URL plus valid escapes, and
 * percentDecode undoes escapes.
 */
#include "lum/platform/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace lum {
namespace {

// Uppercase hex digits, indexed by a nibble from 0 to 15.
constexpr char kHex[] = "0123456789ABCDEF";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Bytes 0x00 to 0x20 and DEL; bytes from 0x80 up pass.
bool isControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// Callers check isHexDigit first; any other character falls through to the last line and gives a
// meaningless value.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// ASCII only: every byte outside A-Z, UTF-8 included, passes unchanged.
char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), toLowerAscii);
  return out;
}

bool isUnreserved(unsigned char c) {
  return isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// Characters that may stand in a URL as they are: unreserved, gen-delims and
// sub-delims of RFC 3986. "%" is handled separately.
constexpr std::array<bool, 128> makeAllowedInURL() {
  std::array<bool, 128> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  // The table covers 0 to 127 only, so a lookup must first check c < 128.
  for (char c : std::string_view("-._~:/?#[]@!$&'()*+,;=")) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr auto kAllowedInURL = makeAllowedInURL();

void appendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  // High nibble first, then low: a space (0x20) becomes "%20".
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0f]);
}

bool isIPv6Literal(std::string_view text) {
  // The size check leaves room for the terminating NUL that inet_pton needs, which is why the text
  // is copied into a buffer.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
  char buffer[INET6_ADDRSTRLEN];
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  in6_addr address;
  return ::inet_pton(AF_INET6, buffer, &address) == 1;
}

// Splits "host[:port]" (or "[v6]:port"); false on a malformed authority.
bool splitHostPort(std::string_view hostPort, URLParts& parts) {
  std::string_view portText;
  if (!hostPort.empty() && hostPort.front() == '[') {
    // The first ']' ends the literal; what follows must be nothing or ":port".
    size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    // Only an IPv6 address may stand in brackets.
    if (!isIPv6Literal(hostPort.substr(1, close - 1))) return false;
    parts.host = lowered(hostPort.substr(1, close - 1));
    std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      portText = rest.substr(1);
    }
    if (parts.host.empty()) return false;
  } else {
    // The last colon splits off the port, so "h:80" gives host "h" and port text "80"; a colon
    // left in the host is rejected below.
    size_t colon = hostPort.rfind(':');
    if (colon != std::string_view::npos) {
      portText = hostPort.substr(colon + 1);
      hostPort = hostPort.substr(0, colon);
    }
    // A colon left in the host would make toString() bracket it.
    if (hostPort.find_first_of("[]:") != std::string_view::npos) return false;
    parts.host = lowered(hostPort);
  }
  // Empty port text, as in "h:", leaves the port unset.
  if (!portText.empty()) {
    // Five digits at most keeps the sum far from int overflow before the range check: "99999"
    // parses to 99999 and is rejected.
    if (portText.size() > 5) return false;
    int port = 0;
    for (char c : portText) {
      if (!isDigit(c)) return false;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return false;
    parts.port = port;
  }
  return true;
}

}  // namespace

// An explicit port wins; otherwise the scheme's usual port, and -1 for any other scheme.
int URLParts::effectivePort() const {
  if (port >= 0) return port;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  return -1;
}

bool URLParts::isSecureScheme() const { return scheme == "https" || scheme == "wss"; }

namespace {

// Appends the host, in brackets when it is an IPv6 literal, and the explicit port.
void appendHostAndPort(std::string& out, const std::string& host, int port) {
  // splitHostPort() stores an IPv6 host without brackets, so a colon in the host is what marks it.
  const bool bracketed = host.find(':') != std::string::npos;
  if (bracketed) out += '[';
  out += host;
  if (bracketed) out += ']';
  // A negative port means none was given and is left out.
  if (port >= 0) {
    out += ':';
    out += std::to_string(port);
  }
}

}  // namespace

// Leaves out user info, path, query and fragment, and fills in no default port.
std::string URLParts::origin() const {
  std::string out = scheme;
  out += "://";
  appendHostAndPort(out, host, port);
  return out;
}

std::string URLParts::pathAndQuery() const {
  std::string out = path;
  if (hasQuery) {
    out += '?';
    out += query;
  }
  return out;
}

std::string URLParts::toString() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (hasAuthority) {
    out += "//";
    if (!userInfo.empty()) {
      out += userInfo;
      out += '@';
    }
    appendHostAndPort(out, host, port);
  }
  out += pathAndQuery();
  if (hasFragment) {
    out += '#';
    out += fragment;
  }
  return out;
}

std::optional<URLParts> parseURL(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);

  URLParts parts;
  std::string_view rest = text;

  // A scheme is letters, digits, "+", "-", "." starting with a letter and
  // ending at the first ":" that comes before any "/", "?" or "#".
  size_t colon = rest.find(':');
  size_t firstDelimiter = rest.find_first_of("/?#");
  if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter && isAlpha(rest.front())) {
    std::string_view scheme = rest.substr(0, colon);
    bool valid = std::all_of(scheme.begin(), scheme.end(),
                             [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
    // On a bad character the text stays whole and is read as a path: "a_b:c" becomes the path
    // "a_b:c".
    if (valid) {
      parts.scheme = lowered(scheme);
      rest.remove_prefix(colon + 1);
    }
  }

  if (rest.substr(0, 2) == "//") {
    parts.hasAuthority = true;
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    // The authority ends at the first "/", "?" or "#", and that delimiter stays in rest.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (std::any_of(authority.begin(), authority.end(),
                    [](char c) { return isControlOrSpace(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    // The last '@' splits, so "a@b@h" gives user info "a@b" and host "h".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      parts.userInfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    if (!splitHostPort(authority, parts)) return std::nullopt;
  }

  // The fragment is cut off before the query is looked for, so a '?' inside the fragment stays in
  // it.
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    parts.hasFragment = true;
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    parts.hasQuery = true;
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  parts.path = std::string(rest);

  bool isWeb = parts.scheme == "http" || parts.scheme == "https" || parts.scheme == "ws" || parts.scheme == "wss";
  if (isWeb) {
    if (!parts.hasAuthority || parts.host.empty()) return std::nullopt;
    if (parts.path.empty()) parts.path.push_back('/');
  }
  return parts;
}

bool isIPAddress(std::string_view host) {
  // A bracketed host, or any host with a colon, counts as IPv6 without further checks; otherwise
  // only a dotted quad counts.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return true;
  if (host.find(':') != std::string_view::npos) return true;
  // Dotted quad: four decimal groups of at most three digits, each <= 255.
  int groups = 0;
  size_t start = 0;
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    std::string_view group = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (group.empty() || group.size() > 3) return false;
    int value = 0;
    for (char c : group) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++groups;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return groups == 4;
}

std::string percentEncodeComponent(std::string_view text) {
  std::string out;
  // The worst case escapes every byte into three.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string percentEscapeURL(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // A valid escape keeps its '%', and its two hex digits are copied on the next rounds as
      // allowed characters; a bare '%' becomes "%25".
      if (i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
        out.push_back('%');
      } else {
        appendEscaped(out, c);
      }
    } else if (c < 128 && kAllowedInURL[c]) {
      out.push_back(static_cast<char>(c));
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string percentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      // "%2F" gives '/'; the decoded byte may be any value, NUL included.
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits on '&', skips empty items, splits each item at its first '=', and decodes both sides with
// '+' as space; order and duplicate keys are kept, so "a=1&&b" gives ("a","1") and ("b","").
std::vector<std::pair<std::string, std::string>> decodeFormURLEncoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    if (!item.empty()) {
      const size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(percentDecode(item, true), "");
      } else {
        out.emplace_back(percentDecode(item.substr(0, eq), true), percentDecode(item.substr(eq + 1), true));
      }
    }
    start = end + 1;
  }
  return out;
}

}  // namespace lum
