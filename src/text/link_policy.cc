/*
 * Decides whether a URL may become a link: parsesAsURL checks it character by character in one
 * pass, and hasUnsafeScheme lowercases what comes before the first colon and compares it with four
 * scheme names.
 */
#include "text/link_policy.h"

#include <cctype>
#include <string>

namespace lum::text_internal {

bool parsesAsURL(std::string_view url) {
  if (url.empty()) return false;
  int hashes = 0;
  for (size_t i = 0; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    // Rejects space, control bytes, DEL and every byte of a multi-byte UTF-8 sequence, leaving
    // printable ASCII only.
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
      case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return false;
      case '#':
        if (++hashes > 1) return false;
        break;
      case '%':
        // Both digits must lie inside the string: for a trailing "%4", i + 2 equals the size and
        // the URL fails.
        if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

bool hasUnsafeScheme(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < url.size(); ++i) {
    char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') break;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (i >= url.size()) return false;  // no scheme at all: a relative reference
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data" || scheme == "file";
}

}  // namespace lum::text_internal
