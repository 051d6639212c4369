/*
 * Turns URL parts back into text and splits a query string into percent-decoded key/value pairs;
 * appendQueryToPath adds the '?' only when the query is non-empty, so a path alone comes back
 * unchanged.
 */
#include "lum/router/url_convert.h"

namespace lum {

std::string appendQueryToPath(const URLParts& url) {
  std::string text = url.path;
  if (!url.query.empty()) {
    text += '?';
    text += url.query;
  }
  return text;
}

// An empty query gives nullopt, while a non-empty query with no usable pair gives an empty map.
// Keys repeat by overwrite: "a=1&b=2&a=3" yields {a: 3, b: 2}.
std::optional<std::map<std::string, std::string, std::less<>>> decodedParamters(std::string_view query) {
  if (query.empty()) return std::nullopt;
  std::map<std::string, std::string, std::less<>> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    const size_t eq = piece.find('=');
    // A piece with no '=' or with a second one, such as "x" or "x=1=2", is skipped, as is the
    // empty piece left by a trailing "&" or by "&&".
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
      out.insert_or_assign(percentDecode(piece.substr(0, eq)), percentDecode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace lum
